/*
 * Translates an entry mask into a Qt input mask and converts texts between editor and field. The
 * constructor parses the mask once into m_slots, one per text position with literals included, and
 * into m_qtMask; the text methods then walk the slots. fieldText goes from the editor to the field
 * and editorText the other way, both using accepts to decide whether a character fits a position.
 * Without slots both return their text unchanged.
 */
#include "framework/widgets/masked_text.h"

#include <QStringList>

namespace qrv::fw {

namespace {

// Characters that mean something in a Qt input mask and must be escaped as literals.
bool isQtMaskMeta(QChar c)
{
    static const QString meta = QStringLiteral("AaNnXx90Dd#HhBb><!;\\[]{}");
    return meta.contains(c);
}

// The editable mask letters and their QLineEdit input-mask counterparts.
char qtLetterFor(char kind)
{
    switch (kind) {
    case '0':
        return '9';
    case '9':
        return '0';
    case '#':
        return '#';
    case 'L':
        return 'A';
    case 'l':
        return 'a';
    case 'A':
        return 'N';
    case 'a':
        return 'n';
    case 'C':
        return 'X';
    case 'c':
        return 'x';
    default:
        // Zero tells the constructor that the character is no editable position, so it becomes a
        // literal.
        return 0;
    }
}

// Splits "mask;save;blank" at the unescaped semicolons.
QStringList splitMask(const QString& mask)
{
    QStringList parts;
    QString cur;
    for (int i = 0; i < mask.size(); ++i) {
        const QChar c = mask.at(i);
        if (c == QLatin1Char('\\') && i + 1 < mask.size()) {
            // An escaped pair keeps its backslash here, so a\;b stays one part and the constructor
            // still sees the escape when it builds the slots.
            cur += c;
            cur += mask.at(++i);
        } else if (c == QLatin1Char(';')) {
            parts << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    parts << cur;
    return parts;
}

} // namespace

MaskedText::MaskedText(const QString& mask) : m_mask(mask)
{
    if (mask.isEmpty())
        return;
    const QStringList parts = splitMask(mask);
    const QString body = parts.value(0);
    // A second part starting with anything but 0 keeps the literals; an absent or empty part
    // leaves the default, which keeps them too.
    if (parts.size() >= 2 && !parts.at(1).isEmpty())
        m_keepLiterals = parts.at(1).at(0) != QLatin1Char('0');
    if (parts.size() >= 3 && !parts.at(2).isEmpty())
        m_blank = parts.at(2).at(0);

    QString qt;
    for (int i = 0; i < body.size(); ++i) {
        const QChar c = body.at(i);
        const char l = c.toLatin1();
        if (l == '!')
            continue; // blanks stay in place anyway: every position is kept in the text
        // Must come before the single < test, which would otherwise take the pair as two case
        // switches; Qt's ! ends case conversion.
        if (l == '<' && i + 1 < body.size() && body.at(i + 1) == QLatin1Char('>')) {
            qt += QLatin1Char('!');
            ++i;
            continue;
        }
        if (l == '>' || l == '<') {
            qt += c;
            continue;
        }
        // Only from here on does a mask character take up a text position; the case marks above
        // went into the Qt mask without a slot.
        Slot s;
        if (l == '\\' && i + 1 < body.size()) {
            s.literal = body.at(++i);
        } else if (l == '_') {
            s.literal = QLatin1Char(' ');
        } else if (char q = qtLetterFor(l)) {
            s.kind = l;
            s.required = QChar(QLatin1Char(l)).isUpper() || l == '0';
            qt += QLatin1Char(q);
            m_slots.push_back(s);
            continue;
        } else {
            s.literal = c;
        }
        if (isQtMaskMeta(s.literal))
            qt += QLatin1Char('\\');
        qt += s.literal;
        m_slots.push_back(s);
    }
    // The body !99/99/0099 gives 10 slots and the Qt mask 00/00/9900, followed by the semicolon
    // and the blank. A mask of marks alone has no slots, so m_qtMask stays empty.
    if (!m_slots.empty())
        m_qtMask = qt + QLatin1Char(';') + m_blank;
}

QString MaskedText::inputMask() const
{
    return m_qtMask;
}

QString MaskedText::blankText() const
{
    QString s;
    for (const Slot& slot : m_slots) {
        if (!slot.literal.isNull()) {
            if (m_keepLiterals)
                s += slot.literal;
        } else {
            s += m_blank;
        }
    }
    return s;
}

QString MaskedText::fieldText(const QString& displayText) const
{
    if (isNull())
        return displayText;
    QString s;
    for (int i = 0; i < length(); ++i) {
        const Slot& slot = m_slots[size_t(i)];
        if (!slot.literal.isNull()) {
            if (m_keepLiterals)
                s += slot.literal;
            continue;
        }
        // An editor text shorter than the mask is read as blanks from its end on, so the result
        // keeps its full length.
        const QChar c = i < displayText.size() ? displayText.at(i) : m_blank;
        s += accepts(slot, c) ? c : m_blank;
    }
    return s;
}

bool MaskedText::accepts(const Slot& s, QChar c) const
{
    // The blank counts as unfilled even where the kind would admit it, as _ under C when _ is the
    // blank.
    if (c == m_blank || c.isNull())
        return false;
    switch (s.kind) {
    case '0':
    case '9':
        return c.isDigit();
    case '#':
        return c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('-');
    case 'L':
    case 'l':
        return c.isLetter();
    case 'A':
    case 'a':
        return c.isLetterOrNumber();
    case 'C':
    case 'c':
        return !c.isSpace();
    default:
        return false;
    }
}

// Literals are matched by character, not by position: with slashes in the mask, a / anywhere
// counts as nothing typed.
bool MaskedText::isBlank(const QString& text) const
{
    for (QChar c : text) {
        if (c == m_blank || c.isSpace())
            continue;
        bool literal = false;
        for (const Slot& s : m_slots)
            literal = literal || (!s.literal.isNull() && s.literal == c);
        if (!literal)
            return false;
    }
    return true;
}

// With !99/99/0099 only the two 0 positions are required, so a full-length text with 20 in the
// seventh and eighth positions is complete even if the others are blank.
bool MaskedText::isComplete(const QString& text) const
{
    if (isNull())
        return true;
    // The text may carry the literals (every position) or only the editable positions.
    const bool withLiterals = text.size() == length();
    int t = 0;
    for (const Slot& s : m_slots) {
        if (!s.literal.isNull()) {
            if (withLiterals)
                ++t;
            continue;
        }
        const QChar c = t < text.size() ? text.at(t) : m_blank;
        ++t;
        if (s.required && !accepts(s, c))
            return false;
    }
    return true;
}

QString MaskedText::editorText(const QString& fieldText) const
{
    if (isNull())
        return fieldText;
    QString out(length(), m_blank);
    if (fieldText.size() == length()) {
        // Same layout: position by position, so blanks stay where they are ("05/03/26  ").
        for (int i = 0; i < length(); ++i) {
            const Slot& s = m_slots[size_t(i)];
            out[i] =
                !s.literal.isNull() ? s.literal : (accepts(s, fieldText.at(i)) ? fieldText.at(i) : m_blank);
        }
        return out;
    }
    // Otherwise the typed characters fill the editable positions in order; literals are skipped.
    int t = 0;
    for (int i = 0; i < length(); ++i) {
        const Slot& s = m_slots[size_t(i)];
        if (!s.literal.isNull()) {
            out[i] = s.literal;
            if (t < fieldText.size() && fieldText.at(t) == s.literal)
                ++t;
            continue;
        }
        // A blank stops the skipping and uses up its position, leaving a gap there: 05032026
        // becomes 05/03/2026, and 0 032026 becomes 0 /03/2026.
        while (t < fieldText.size() && !accepts(s, fieldText.at(t)) && fieldText.at(t) != m_blank)
            ++t; // characters that fit nowhere (stray separators)
        if (t < fieldText.size()) {
            out[i] = accepts(s, fieldText.at(t)) ? fieldText.at(t) : m_blank;
            ++t;
        }
    }
    return out;
}

} // namespace qrv::fw

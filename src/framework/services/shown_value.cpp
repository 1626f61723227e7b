/*
 * Turns shown text back into a number or a UTC date and time by checking ASCII digits and fixed
 * positions, with nullopt for a text that does not fit.
 */
#include "framework/services/shown_value.h"

#include <QLocale>

namespace qrv::fw::shown_value {

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The value of `count` digits at `at`; -1 when one of them is not a digit.
int digits(QStringView text, qsizetype at, int count)
{
    int v = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text[at + i];
        if (!isDigit(c))
            return -1;
        v = v * 10 + (c.unicode() - u'0');
    }
    return v;
}

} // namespace

std::optional<double> number(QStringView text)
{
    qsizetype i = 0;
    if (i < text.size() && text[i] == u'-')
        ++i;
    const qsizetype intStart = i;
    while (i < text.size() && isDigit(text[i]))
        ++i;
    if (i == intStart || i - intStart > 15)
        return std::nullopt; // no digits, or more than a double keeps exactly
    // The number is rebuilt with a point because the C locale reads no decimal comma: "7,5" is
    // parsed as "7.5".
    QString c = text.left(i).toString();
    if (i < text.size()) {
        if (text[i] != u',' && text[i] != u'.')
            return std::nullopt;
        const qsizetype fracStart = ++i;
        while (i < text.size() && isDigit(text[i]))
            ++i;
        // A separator needs a digit after it, and nothing may follow the fraction: "7," and "7,5x"
        // are both refused.
        if (i == fracStart || i != text.size())
            return std::nullopt;
        c += u'.';
        c += text.mid(fracStart);
    }
    bool ok = false;
    const double v = QLocale::c().toDouble(c, &ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

std::optional<QDateTime> dateTime(QStringView text)
{
    // These are the lengths of the three accepted forms; testing them first keeps the fixed
    // indexes below inside the text.
    if (text.size() != 10 && text.size() != 16 && text.size() != 19)
        return std::nullopt;
    if (text[2] != u'/' || text[5] != u'/')
        return std::nullopt;
    const QDate date(digits(text, 6, 4), digits(text, 3, 2), digits(text, 0, 2));
    if (!date.isValid())
        return std::nullopt;
    QTime time(0, 0);
    if (text.size() > 10) {
        if (text[10] != u' ' || text[13] != u':' || (text.size() == 19 && text[16] != u':'))
            return std::nullopt;
        // A non-digit comes back as -1, which QTime holds invalid, just like 24:00.
        time = QTime(digits(text, 11, 2), digits(text, 14, 2), text.size() == 19 ? digits(text, 17, 2) : 0);
        if (!time.isValid())
            return std::nullopt;
    }
    return QDateTime(date, time, Qt::UTC); // as it reads: no time zone looked up for a text
}

} // namespace qrv::fw::shown_value

/*
 * Draws single-line texts from QStaticText layouts kept in a hash by text. draw() hands alignments
 * it does not cover to drawText, empties the cache when the font has changed, finds or makes the
 * entry, computes the position and draws with or without a clip. The entries belong to one font at
 * a time, so drawing in two fonts by turns through one cache rebuilds them at every switch.
 */
#include "framework/widgets/grid_text_cache.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

namespace qrv::fw {

void GridTextCache::draw(QPainter& p, const QRect& r, Qt::Alignment alignment, const QString& text)
{
    if (text.isEmpty())
        return;
    const Qt::Alignment horizontal = alignment & Qt::AlignHorizontal_Mask;
    const Qt::Alignment vertical = alignment & Qt::AlignVertical_Mask;
    const bool oneVertical =
        !vertical || vertical == Qt::AlignTop || vertical == Qt::AlignVCenter || vertical == Qt::AlignBottom;
    // The arithmetic below knows only left, right and centred text with at most one vertical flag;
    // justified text, for example, goes to drawText.
    if (!oneVertical || p.layoutDirection() != Qt::LeftToRight ||
        (horizontal & ~(Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter))) {
        p.drawText(r, int(alignment) | Qt::TextSingleLine, text);
        return;
    }
    if (m_lineHeight < 0 || p.font() != m_font) {
        m_entries.clear();
        m_font = p.font();
        m_lineHeight = QFontMetricsF(m_font).height();
    }
    auto it = m_entries.find(text);
    if (it == m_entries.end()) {
        // A full cache is emptied at once, before the insert, because clear() invalidates
        // iterators. Texts still in use come back at their next draw.
        if (m_entries.size() >= kMaxEntries)
            m_entries.clear();
        // The key is the text as given, the layout its one-line form. Entry reads the first
        // character, which exists because empty texts returned above.
        it = m_entries.insert(text, Entry(singleLine(text), m_font));
    }
    qreal x = r.x();
    if (horizontal & (Qt::AlignRight | Qt::AlignHCenter)) {
        const qreal advance = it->advance(m_font);
        // With r starting at 10, 100 wide, and an advance of 30, right-aligned text starts at 80
        // and centred text at 45.
        x = horizontal & Qt::AlignRight ? r.x() + r.width() - advance : r.x() + (r.width() - advance) / 2;
    }
    qreal y = r.y(); // top
    if (vertical == Qt::AlignVCenter)
        y += (r.height() - m_lineHeight) / 2;
    else if (vertical == Qt::AlignBottom)
        y += r.height() - m_lineHeight;
    const QPointF at(x, y);
    // drawText clips to its rectangle; a text well inside it needs no clip (the layout's size
    // is known once it has been drawn).
    if (it->drawn && y >= r.y() + 1 && y + m_lineHeight + 1 <= r.y() + r.height() &&
        x + it->inkLeft >= r.x() && x + it->layout.size().width() <= r.x() + r.width()) {
        p.drawStaticText(at, it->layout);
        return;
    }
    p.save();
    p.setClipRect(r, Qt::IntersectClip);
    p.drawStaticText(at, it->layout);
    p.restore();
    // QStaticText works out its layout when drawn, so an entry's first draw is clipped and only
    // later ones can take the short way above.
    it->drawn = true;
}

qreal GridTextCache::Entry::advance(const QFont& font)
{
    // Measured once, on first need; left-aligned text never asks for it.
    if (m_advance < 0) {
        QTextLayout l(layout.text(), font);
        QTextOption o;
        o.setWrapMode(QTextOption::NoWrap);
        l.setTextOption(o);
        l.beginLayout();
        QTextLine line = l.createLine();
        line.setLineWidth(1e6);
        l.endLayout();
        m_advance = line.horizontalAdvance();
    }
    return m_advance;
}

QString GridTextCache::singleLine(QString text)
{
    for (QChar& c : text)
        if (c == u'\n' || c == u'\r' || c == u'\t')
            c = u' ';
    return text;
}

} // namespace qrv::fw

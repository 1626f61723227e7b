#pragma once
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QStaticText>
#include <QString>

class QPainter;
class QRect;

namespace qrv::fw {

// Texts drawn in one line, as QPainter::drawText(rect, alignment | TextSingleLine) draws them, from
// a layout made once per text: shaping a text costs more than drawing it, and a grid draws the same
// texts over and over (the rows of a move, a reloaded detail list).
class GridTextCache {
public:
    // Draws text in one line within r, aligned, clipped only where it reaches r's edge.
    void draw(QPainter& p, const QRect& r, Qt::Alignment alignment, const QString& text);

private:
    static constexpr qsizetype kMaxEntries = 4096;

    struct Entry {
        Entry(const QString& line, const QFont& font)
            : layout(line), inkLeft(qMin(0.0, QFontMetricsF(font).leftBearing(line.at(0))))
        {
            layout.setTextFormat(Qt::PlainText);
        }
        // The advance the alignment is measured with: that of the laid-out line, trailing spaces
        // left out (the layout's size would count the last glyph's overhang).
        qreal advance(const QFont& font);
        QStaticText layout;
        qreal inkLeft;      // how far the first glyph reaches left of the origin (<= 0)
        bool drawn = false; // layout.size() is the drawn one
        qreal m_advance = -1;
    };

    // One line, as TextSingleLine draws it: line breaks, returns and tabs become spaces.
    static QString singleLine(QString text);

    QHash<QString, Entry> m_entries;
    QFont m_font;
    qreal m_lineHeight = -1; // none yet
};

} // namespace qrv::fw

/*
 * Paints small toolbar pictures in code, on a transparent square of kSize pixels, without reading
 * an image file. Each glyph function describes its shape to draw(), directly or through strokes()
 * and boxes(), and draw() supplies the pixmap and an antialiased painter. Coordinates are pixels
 * of that square, with y growing downwards. Each call paints afresh, and disabled() derives the
 * grey form from a finished pixmap.
 */
#include "framework/widgets/glyphs.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <functional>
#include <initializer_list>

namespace qrv::fw::glyphs {

namespace {

constexpr int kSize = 18;

QPixmap draw(const std::function<void(QPainter&)>& paint)
{
    // A QPixmap needs a QGuiApplication. With a plain QCoreApplication or no application the cast
    // gives null, and the null pixmap returned here passes through disabled() unchanged.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return {};
    QPixmap pm(kSize, kSize);
    // A new pixmap holds uninitialised pixels, so it is cleared before anything is painted.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    return pm;
}

QPen pen(const QColor& c, qreal w = 2.0)
{
    // Round caps reach half the width past the end points: a stroke from 3 to 15 of width 3 covers
    // about 1.5 to 16.5, still within 18 pixels.
    return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

const QColor kGreen(0, 128, 0);
const QColor kRed(192, 0, 0);
const QColor kBlue(0, 64, 160);
const QColor kDark(48, 48, 48);

// A glyph of straight strokes, all in one colour and width.
QPixmap strokes(const QColor& c, qreal width, std::initializer_list<QLine> lines)
{
    return draw([&](QPainter& p) {
        p.setPen(pen(c, width));
        for (const QLine& line : lines)
            p.drawLine(line);
    });
}

struct Box {
    QColor fill;
    QRectF rect;
};

// A glyph of filled boxes with a thin dark outline, drawn in order (later ones on top).
QPixmap boxes(std::initializer_list<Box> parts)
{
    return draw([&](QPainter& p) {
        p.setPen(pen(kDark, 1));
        for (const Box& box : parts) {
            p.setBrush(box.fill);
            p.drawRect(box.rect);
        }
    });
}

} // namespace

QPixmap insert()
{
    return strokes(kGreen, 3, {{9, 3, 9, 15}, {3, 9, 15, 9}});
}

QPixmap edit()
{
    return draw([](QPainter& p) {
        p.setPen(pen(kBlue, 2));
        p.drawLine(4, 14, 14, 4);
        p.setPen(pen(kDark, 1));
        // Two short lines form the tip at the lower left end of the slanted shaft.
        p.drawLine(3, 15, 5, 15);
        p.drawLine(3, 15, 3, 13);
    });
}

QPixmap remove()
{
    return strokes(kRed, 3, {{3, 9, 15, 9}});
}

QPixmap search()
{
    return draw([](QPainter& p) {
        p.setPen(pen(kDark, 2));
        p.drawEllipse(QRectF(3, 3, 9, 9));
        p.setPen(pen(kDark, 3));
        // The handle starts just outside the rim of the lens, which is centred on (7.5, 7.5) with
        // a radius of 4.5.
        p.drawLine(11, 11, 15, 15);
    });
}

QPixmap refresh()
{
    return draw([](QPainter& p) {
        p.setPen(pen(kGreen, 2));
        // Qt takes arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
        // arc starts at 30 degrees and runs 300, leaving a gap of 60 at the right; the arrow head
        // sits at the gap's upper end.
        p.drawArc(QRectF(3, 3, 12, 12), 30 * 16, 300 * 16);
        QPainterPath head;
        head.moveTo(15, 2);
        head.lineTo(15, 8);
        head.lineTo(10, 6);
        head.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(kGreen);
        p.drawPath(head);
    });
}

QPixmap confirm()
{
    // Both strokes share the point (7, 14), where their round caps join into the corner of the
    // tick.
    return strokes(kGreen, 3, {{3, 10, 7, 14}, {7, 14, 15, 4}});
}

QPixmap cancel()
{
    return strokes(kRed, 3, {{4, 4, 14, 14}, {14, 4, 4, 14}});
}

QPixmap print()
{
    // The order matters: the grey body spans y 7 to 13 and the last sheet y 11 to 16, so that
    // sheet lies over the body's lower edge.
    return boxes(
        {{Qt::white, {5, 2, 8, 5}}, {QColor(160, 160, 160), {2, 7, 14, 6}}, {Qt::white, {5, 11, 8, 5}}});
}

QPixmap help()
{
    return draw([](QPainter& p) {
        p.setPen(pen(kBlue, 1));
        QFont f = p.font();
        f.setBold(true);
        // A size in pixels, not points, keeps the mark in proportion to the square whatever the
        // screen's resolution.
        f.setPixelSize(15);
        p.setFont(f);
        p.drawText(QRect(0, 0, kSize, kSize), Qt::AlignCenter, QStringLiteral("?"));
    });
}

QPixmap close()
{
    return draw([](QPainter& p) {
        p.setPen(pen(kDark, 1));
        p.setBrush(QColor(150, 100, 50));
        p.drawRect(QRectF(4, 2, 10, 14));
        p.setBrush(Qt::yellow);
        p.drawEllipse(QRectF(10, 8, 2, 2));
    });
}

QPixmap filter()
{
    return draw([](QPainter& p) {
        QPainterPath funnel;
        funnel.moveTo(2, 3);
        funnel.lineTo(16, 3);
        funnel.lineTo(10, 10);
        funnel.lineTo(10, 15);
        funnel.lineTo(8, 16);
        funnel.lineTo(8, 10);
        funnel.closeSubpath();
        p.setPen(pen(kDark, 1));
        p.setBrush(QColor(80, 140, 220));
        p.drawPath(funnel);
    });
}

QPixmap save()
{
    return boxes({{kBlue, {2, 2, 14, 14}}, {Qt::white, {5, 2, 8, 5}}, {Qt::white, {4, 10, 10, 6}}});
}

QPixmap load()
{
    const QColor folder(230, 190, 80);
    // The tab comes last, so its lower outline at y 6 stays visible on the body, which starts at y
    // 5.
    return boxes({{folder, {2, 5, 14, 10}}, {folder, {2, 3, 6, 3}}});
}

QPixmap disabled(const QPixmap& glyph)
{
    if (glyph.isNull())
        return {};
    // This format is not premultiplied, so grey and alpha can be set independently below.
    QImage img = glyph.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb px = img.pixel(x, y);
            // Maps every colour into the light range 128 to 213: kGreen has a grey value of 64 and
            // becomes 149, white becomes 213. Halving the alpha turns 255 into 127 and leaves
            // transparent pixels transparent.
            const int g = 128 + qGray(px) / 3;
            img.setPixel(x, y, qRgba(g, g, g, qAlpha(px) / 2));
        }
    return QPixmap::fromImage(img);
}

} // namespace qrv::fw::glyphs

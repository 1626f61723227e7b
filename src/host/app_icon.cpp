/*
 * Draws the application icon as vector shapes and hands it to Qt. One paint routine serves every
 * size: drawIcon gives it a pixmap for each entry of kApplicationIconSizes, and the QIcon built
 * from them becomes the window icon.
 */
#include "app_icon.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace qrv::host {

namespace {

QPixmap drawIcon(int size)
{
    QPixmap pm(size, size);
    // A new QPixmap has undefined content, so the area outside the rounded tile must be cleared
    // first.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintApplicationIcon(p, size);
    return pm;
}

} // namespace

void paintApplicationIcon(QPainter& p, int size)
{
    p.setRenderHint(QPainter::Antialiasing);
    // At size 16 the factor is 0.25, so the 60-unit tile comes out 15 pixels wide. The scale stays
    // on the painter after the return.
    p.scale(size / 64.0, size / 64.0); // drawn on a 64 x 64 grid

    // The tile.
    QLinearGradient tile(0, 0, 0, 64);
    tile.setColorAt(0, QColor(0x2e, 0x75, 0xb6));
    tile.setColorAt(1, QColor(0x1f, 0x4e, 0x79));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);

    // The sheet with its clip.
    p.setBrush(QColor(0xfa, 0xfa, 0xfa));
    p.drawRoundedRect(QRectF(15, 12, 34, 42), 4, 4);
    p.setBrush(QColor(0xc9, 0xd6, 0xe3));
    p.drawRoundedRect(QRectF(24, 8, 16, 8), 3, 3);

    // Lines of text, left short of the check.
    p.setPen(QPen(QColor(0x9a, 0xa8, 0xb6), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(21, 24), QPointF(43, 24));
    p.drawLine(QPointF(21, 31), QPointF(37, 31));

    // The check mark: the evaluation done.
    QPainterPath check;
    check.moveTo(22, 41);
    check.lineTo(29, 48);
    check.lineTo(44, 33);
    p.setPen(QPen(QColor(0x2e, 0x9e, 0x4f), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // With the previous brush still set, drawPath would close the open tick and fill it as a
    // triangle.
    p.setBrush(Qt::NoBrush);
    p.drawPath(check);
}

QIcon applicationIcon()
{
    QIcon icon;
    for (int size : kApplicationIconSizes)
        icon.addPixmap(drawIcon(size));
    return icon;
}

void installApplicationIcon()
{
    QApplication::setWindowIcon(applicationIcon());
}

} // namespace qrv::host

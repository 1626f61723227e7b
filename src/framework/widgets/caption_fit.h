#pragma once
#include "framework/fw_export.h"

#include <QFont>
#include <QList>
#include <QString>

class QWidget;

// Screens laid out in fixed pixels for one classic screen font must still show every caption whole
// where that font is missing: the fonts are chosen, and shrunk if need be, from what is installed.
namespace qrv::fw {

class DBGrid;

// A text that must be drawn whole within a width, in a font.
struct Caption {
    QFont font;
    QString text;
    int width = 0;
};

// "MS Sans Serif" at 8 points where it exists; else an Arial-metric family at 7.5 points, whose
// text runs as wide; else DejaVu Sans or whatever sans-serif family is installed, at 7.5 points
// (shrinkToFit then makes the captions fit).
QRV_FW_EXPORT QFont classicFont(QFont base);

// Each column title of the grid with the width its column leaves for it (3 pixels clear each side).
QRV_FW_EXPORT QList<Caption> titleCaptions(const DBGrid& grid);

// Whether every caption fits its width.
QRV_FW_EXPORT bool captionsFit(const QList<Caption>& captions);

// The largest point size for root's font, from its own down in quarter points to `minimum`, at which
// every caption fits once its font is scaled in the same ratio.
QRV_FW_EXPORT qreal fittingPointSize(qreal pointSize, const QList<Caption>& captions, qreal minimum = 5.0);

// When a caption does not fit: scales root's font, the font of every descendant that has its own
// and the grids' title fonts, in one ratio, to the fitting size. Returns whether fonts changed.
QRV_FW_EXPORT bool shrinkToFit(QWidget* root, const QList<Caption>& captions);

} // namespace qrv::fw

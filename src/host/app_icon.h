#pragma once
#include <QIcon>

#include <array>

class QPainter;

namespace qrv::host {

inline constexpr std::array kApplicationIconSizes{16, 24, 32, 48, 64, 128, 256};

// Paints the icon on a square of size x size from the painter's origin (a pixmap, or the SVG file
// that the packages install).
void paintApplicationIcon(QPainter& painter, int size);

// The application's own icon, drawn in code (no artwork files): an evaluation sheet with a check
// mark on a blue tile, at the usual sizes from 16 to 256 pixels.
QIcon applicationIcon();

// Makes it the icon of the application, and so of every window that sets none of its own (the
// main window, the screens' sub-windows, the dialogs).
void installApplicationIcon();

} // namespace qrv::host

#pragma once
#include <QIcon>

namespace qrv::host {

// The application's own icon, drawn in code (no artwork files): an evaluation sheet with a check
// mark on a blue tile, at the usual sizes from 16 to 256 pixels.
QIcon applicationIcon();

// Makes it the icon of the application, and so of every window that sets none of its own (the
// main window, the screens' sub-windows, the dialogs).
void installApplicationIcon();

} // namespace qrv::host

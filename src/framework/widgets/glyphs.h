#pragma once
#include "framework/fw_export.h"

#include <QPixmap>

// The framework's toolbar glyphs, drawn once (18 x 18): a normal and a greyed form of each.
namespace qrv::fw::glyphs {

QRV_FW_EXPORT QPixmap insert();
QRV_FW_EXPORT QPixmap edit();
QRV_FW_EXPORT QPixmap remove();
QRV_FW_EXPORT QPixmap search();
QRV_FW_EXPORT QPixmap refresh();
QRV_FW_EXPORT QPixmap confirm();
QRV_FW_EXPORT QPixmap cancel();
QRV_FW_EXPORT QPixmap print();
QRV_FW_EXPORT QPixmap help();
QRV_FW_EXPORT QPixmap close();
QRV_FW_EXPORT QPixmap filter();
QRV_FW_EXPORT QPixmap save();
QRV_FW_EXPORT QPixmap load();
// The same glyph in grey, for a button's disabled look.
QRV_FW_EXPORT QPixmap disabled(const QPixmap& glyph);

} // namespace qrv::fw::glyphs

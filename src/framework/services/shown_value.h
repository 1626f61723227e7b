#pragma once
#include "framework/fw_export.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace qrv::fw {

// Reads a text as a list shows it back into the value it shows, for the export's typed cells.
// Strict on purpose: a text that is not exactly a number or a date stays a text, so nothing typed
// (a score "7/10", a note) is ever lost or changed on the way into a file.
namespace shown_value {

// "7", "-3", "7,5" or "7.5" (one decimal separator, no grouping, no blanks); nullopt otherwise.
QRV_FW_EXPORT std::optional<double> number(QStringView text);
// "dd/mm/yyyy" or "dd/mm/yyyy hh:mm" / "dd/mm/yyyy hh:mm:ss" naming a real day and time, as a
// UTC date and time (the wall time read, never shifted: a million local-time look-ups are slow).
QRV_FW_EXPORT std::optional<QDateTime> dateTime(QStringView text);

} // namespace shown_value
} // namespace qrv::fw

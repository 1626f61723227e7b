#pragma once
// The small routines every screen calls: stopping with an error, checking a server result, blank
// texts, codes brought to width and the last day of a month.
#include "framework/fw_export.h"

#include "core/value.h"
#include "rpc/result.h"

#include <QDate>
#include <QString>

namespace qrv::fw {

// Shows the text as an error (message hook, else a critical QMessageBox). With stop true it then
// throws Abort, so the operation stops silently; with false it returns.
QRV_FW_EXPORT void MensErro(const QString& text, bool stop = true);

// Checks a server result. A failed result (ok false): with raise true throws core::Error with the
// server's text; with raise false shows the text through the error display and returns an empty
// value. Otherwise returns the result's data (the packet, or an empty value for null).
// helpContext is accepted so module calls keep their three arguments; it is not used.
QRV_FW_EXPORT core::Value CheckResultServ(const rpc::Result& result, bool raise = true, int helpContext = 0);

// True when the text holds no value: empty, only blanks, or only blanks and the literals of a
// date or time entry mask ("  /  /    ", "  :  ").
QRV_FW_EXPORT bool EmptyString(const QString& text);

// The code brought to the width with leading zeros ("7", 3 -> "007"); surrounding blanks are
// dropped first. A blank code stays empty; a code longer than the width is returned unchanged
// (never cut).
QRV_FW_EXPORT QString Ajusta(const QString& code, int width);

// Last day of the date's month; an invalid date gives an invalid date.
QRV_FW_EXPORT QDate UltimoDiaMes(const QDate& date);

} // namespace qrv::fw

#pragma once
#include "core_export.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>
#include <string_view>

namespace qrv::core::dates {

// Date-times in this system are wall-clock values without a zone (as OLE dates are): every
// QDateTime made here is Qt::UTC, so that no local daylight-saving gap can shift a midnight;
// every QDateTime taken in is read by its own date() and time(), whatever its time zone.

// OLE automation date: days since 30 December 1899, the time of day as the fraction. Before the
// epoch the integer part is negative and the fraction still counts forward from midnight, so
// -1.25 is 29/12/1899 06:00. toOle gives NaN for an invalid date-time; fromOle gives an invalid
// QDateTime for NaN, infinities and days outside the years 1 to 9999. Times are kept to the
// millisecond.
QRV_CORE_EXPORT double toOle(const QDateTime& dt);
QRV_CORE_EXPORT QDateTime fromOle(double ole);

// Short-date text dd/mm/yyyy. parseShortDate accepts "dd/mm/yyyy" and "dd/mm/yy" (also with the
// last two year positions blank, as the entry mask "!99/99/0099;1; " hands them over: "05/03/26  ");
// a two-digit year gets its century from the window below. Returns nullopt for anything else or
// for an impossible date.
QRV_CORE_EXPORT QString formatShortDate(const QDate& d);
QRV_CORE_EXPORT std::optional<QDate> parseShortDate(const QString& text);

// Eight digits DDMMYYYY, as the filter period travels.
QRV_CORE_EXPORT QString formatDdMmYyyy(const QDate& d);
QRV_CORE_EXPORT std::optional<QDate> parseDdMmYyyy(const QString& text);

// Century window for two-digit years: a two-digit year yy becomes the year in
// [current year - 80, current year + 19] that ends in yy. A yy outside 0..99 is returned as it is.
QRV_CORE_EXPORT int expandTwoDigitYear(int yy, int currentYear = QDate::currentDate().year());

// ISO 8601 YYYY-MM-DDTHH:MM:SS, as dates travel inside packets. formatIso appends .zzz only when
// the time has milliseconds; parseIso accepts that fraction (1 to 3 digits) too.
QRV_CORE_EXPORT QString formatIso(const QDateTime& dt);
QRV_CORE_EXPORT std::optional<QDateTime> parseIso(std::string_view text);

// The packet decoder's fast path: ISO text straight to an OLE date, without building a QDateTime.
// False for a malformed or impossible date.
QRV_CORE_EXPORT bool isoToOle(std::string_view text, double& ole);

} // namespace qrv::core::dates

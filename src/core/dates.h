#pragma once
#include "core_export.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

namespace qrv::core::dates {

// OLE automation date: days since 30 December 1899, the time of day as the fraction.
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
// [current year - 80, current year + 19] that ends in yy.
QRV_CORE_EXPORT int expandTwoDigitYear(int yy, int currentYear = QDate::currentDate().year());

// ISO 8601 YYYY-MM-DDTHH:MM:SS, as dates travel inside packets.
QRV_CORE_EXPORT QString formatIso(const QDateTime& dt);
QRV_CORE_EXPORT std::optional<QDateTime> parseIso(std::string_view text);

} // namespace qrv::core::dates

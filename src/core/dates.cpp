/*
 * Converts date-times between QDateTime, OLE day numbers, day-first text and ISO text. Both ISO
 * readers check their input through splitIso(), and both ways to an OLE number end in
 * composeOle(), so isoToOle() and toOle() agree on the same moment. Bad input gives nullopt,
 * false, NaN or an empty result and never an exception. The arithmetic stays in whole days and
 * whole milliseconds; fractions appear only where an OLE number is made or taken apart.
 */
#include "dates.h"

#include <cmath>
#include <cstdio>

namespace qrv::core::dates {

namespace {

constexpr qint64 kMsPerDay = 86'400'000;

// Days from 1970-01-01 to a proleptic Gregorian date (H. Hinnant's days_from_civil).
constexpr qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls at the very end of a year.
    y -= m <= 2;
    // An era is 400 years, or 146097 days. Subtracting 399 makes the division round down for
    // negative years, which keeps yoe within 0 to 399.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year, from 0. For 30 December the shifted month is 9, so (153 * 9 +
    // 2) / 5 = 275, and adding 29 gives 304.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<qint64>(doe) - 719468;
}

// Comes to -25569, the epoch's distance from 1970-01-01. Subtracting it turns a 1970-based day
// count into an OLE one.
constexpr qint64 kOleEpochDays = daysFromCivil(1899, 12, 30);
constexpr qint64 kMinOleDays = daysFromCivil(1, 1, 1) - kOleEpochDays;
constexpr qint64 kMaxOleDays = daysFromCivil(9999, 12, 31) - kOleEpochDays;

constexpr bool isLeap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

constexpr int daysInMonth(int y, int m)
{
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must already be known to be 1 to 12, since it indexes the table; callers test it
    // first in the same condition.
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

QDate oleEpoch()
{
    return QDate(1899, 12, 30);
}

double composeOle(qint64 days, qint64 msOfDay)
{
    const double frac = static_cast<double>(msOfDay) / kMsPerDay;
    // Before the epoch the time of day moves the number away from zero. Day -2 at 18:00 is -2.75;
    // adding the fraction would give -1.25, which reads back as day -1 at 06:00.
    return days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
}

// Reads n ASCII digits; -1 when any is not a digit.
int readDigits(const char* s, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const char c = s[i];
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

struct IsoParts {
    int year, month, day, hour, minute, second, msec;
};

std::optional<IsoParts> splitIso(std::string_view t)
{
    // YYYY-MM-DDTHH:MM:SS[.f[f[f]]]
    if (t.size() < 19 || t.size() == 20 || t.size() > 23)
        return std::nullopt;
    // The length is now 19 or 21 to 23, so the fixed positions below exist. Length 20 was refused
    // because it would be a point with no digits after it.
    const char* s = t.data();
    if (s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':')
        return std::nullopt;
    IsoParts p{readDigits(s, 4),
               readDigits(s + 5, 2),
               readDigits(s + 8, 2),
               readDigits(s + 11, 2),
               readDigits(s + 14, 2),
               readDigits(s + 17, 2),
               0};
    if (t.size() > 19) {
        if (s[19] != '.')
            return std::nullopt;
        const int n = static_cast<int>(t.size()) - 20;
        p.msec = readDigits(s + 20, n);
        if (p.msec < 0)
            return std::nullopt;
        // Scales a short fraction to milliseconds: ".5" is read as 5 and becomes 500, ".25"
        // becomes 250.
        for (int i = n; i < 3; ++i)
            p.msec *= 10;
    }
    // A part with a non-digit arrives as -1 and fails these same range tests. The month is tested
    // before daysInMonth() uses it as an index.
    if (p.year < 1 || p.month < 1 || p.month > 12 || p.day < 1 || p.day > daysInMonth(p.year, p.month) ||
        p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59 || p.second < 0 || p.second > 59)
        return std::nullopt;
    return p;
}

// Reads count ASCII digits of a QString from at; -1 when any is not a digit.
int readDigits(const QString& s, qsizetype at, int count)
{
    int v = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = s.at(i).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}

QString twoDigits(int v)
{
    return QString::number(v).rightJustified(2, QLatin1Char('0'));
}

} // namespace

double toOle(const QDateTime& dt)
{
    if (!dt.isValid())
        return std::nan("");
    return composeOle(oleEpoch().daysTo(dt.date()), dt.time().msecsSinceStartOfDay());
}

QDateTime fromOle(double ole)
{
    if (!std::isfinite(ole))
        return {};
    double whole = 0;
    // modf() gives both parts the sign of the number, so the fraction is made positive to count
    // forward from midnight: -2.75 becomes day -2 and 0.75. Numbers between -1 and 0 land on day
    // 0, like their positive twins.
    const double frac = std::fabs(std::modf(ole, &whole));
    if (whole < kMinOleDays || whole > kMaxOleDays)
        return {};
    qint64 days = static_cast<qint64>(whole);
    qint64 ms = std::llround(frac * kMsPerDay);
    // 1.999999999999 gives 86399999.9999 ms, which rounds to a full day. QTime has no such time,
    // so it becomes midnight of day 2. The upper limit is tested again because the extra day may
    // pass it.
    if (ms >= kMsPerDay) { // rounded up to the next midnight
        ms -= kMsPerDay;
        ++days;
        if (days > kMaxOleDays)
            return {};
    }
    return QDateTime(oleEpoch().addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)),
                     Qt::UTC);
}

QString formatShortDate(const QDate& d)
{
    if (!d.isValid() || d.year() < 1 || d.year() > 9999)
        return {};
    return twoDigits(d.day()) + QLatin1Char('/') + twoDigits(d.month()) + QLatin1Char('/') +
           QString::number(d.year()).rightJustified(4, QLatin1Char('0'));
}

std::optional<QDate> parseShortDate(const QString& text)
{
    // The mask leaves blanks where the last two year digits were not typed.
    qsizetype n = text.size();
    while (n > 0 && text.at(n - 1) == QLatin1Char(' '))
        --n;
    if (n != 8 && n != 10)
        return std::nullopt;
    if (text.at(2) != QLatin1Char('/') || text.at(5) != QLatin1Char('/'))
        return std::nullopt;
    const int day = readDigits(text, 0, 2);
    const int month = readDigits(text, 3, 2);
    // The year takes the 2 or 4 digits that are left. Only the short form is expanded below, so
    // "0026" stays the year 26.
    int year = readDigits(text, 6, static_cast<int>(n) - 6);
    if (day < 1 || month < 1 || month > 12 || year < 0)
        return std::nullopt;
    if (n == 8)
        year = expandTwoDigitYear(year);
    if (year < 1 || day > daysInMonth(year, month))
        return std::nullopt;
    return QDate(year, month, day);
}

QString formatDdMmYyyy(const QDate& d)
{
    const QString s = formatShortDate(d);
    if (s.isEmpty())
        return {};
    return s.mid(0, 2) + s.mid(3, 2) + s.mid(6, 4);
}

std::optional<QDate> parseDdMmYyyy(const QString& text)
{
    if (text.size() != 8)
        return std::nullopt;
    const int day = readDigits(text, 0, 2);
    const int month = readDigits(text, 2, 2);
    const int year = readDigits(text, 4, 4);
    if (day < 1 || month < 1 || month > 12 || year < 1 || day > daysInMonth(year, month))
        return std::nullopt;
    return QDate(year, month, day);
}

int expandTwoDigitYear(int yy, int currentYear)
{
    if (yy < 0 || yy > 99)
        return yy;
    const int low = currentYear - 80;
    // The double remainder keeps the offset within 0 to 99 when yy - low is negative. With current
    // year 2026, low is 1946: yy 45 gives -1901, remainder -1, offset 99 and the year 2045, while
    // yy 46 gives offset 0 and 1946.
    const int offset = ((yy - low) % 100 + 100) % 100;
    return low + offset;
}

QString formatIso(const QDateTime& dt)
{
    if (!dt.isValid())
        return {};
    const QDate d = dt.date();
    const QTime t = dt.time();
    if (d.year() < 1 || d.year() > 9999)
        return {};
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", d.year(), d.month(), d.day(),
                          t.hour(), t.minute(), t.second());
    // The result is 19 or 23 characters long, both lengths that splitIso() accepts, so formatted
    // text can be read back.
    if (t.msec() != 0)
        n += std::snprintf(buf + n, sizeof buf - n, ".%03d", t.msec());
    return QString::fromLatin1(buf, n);
}

std::optional<QDateTime> parseIso(std::string_view text)
{
    const auto p = splitIso(text);
    if (!p)
        return std::nullopt;
    return QDateTime(QDate(p->year, p->month, p->day), QTime(p->hour, p->minute, p->second, p->msec),
                     Qt::UTC);
}

bool isoToOle(std::string_view text, double& ole)
{
    const auto p = splitIso(text);
    if (!p)
        return false;
    const qint64 days = daysFromCivil(p->year, p->month, p->day) - kOleEpochDays;
    const qint64 ms = ((p->hour * 60 + p->minute) * 60 + p->second) * qint64(1000) + p->msec;
    ole = composeOle(days, ms);
    return true;
}

} // namespace qrv::core::dates

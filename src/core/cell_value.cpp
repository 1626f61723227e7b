#include "cell_value.h"

#include "dates.h"

#include <QLocale>
#include <cmath>
#include <limits>

namespace qrv::core::cells {

namespace {

// Quotes a text for an error message, cut to its first 40 characters plus "..." so that a huge
// cell cannot flood the message.
QString quoted(const QString& s)
{
    return QStringLiteral("'%1'").arg(s.size() > 40 ? s.left(40) + QStringLiteral("...") : s);
}

bool isText(const QVariant& v)
{
    const int id = v.typeId();
    return id == QMetaType::QString || id == QMetaType::QByteArray || id == QMetaType::QChar;
}

bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Keeps the clock reading and relabels it as UTC, with no conversion: 14:30 in a UTC-3 zone
// becomes 14:30 UTC, not 17:30.
QDateTime wallClock(const QDateTime& dt)
{
    return QDateTime(dt.date(), dt.time(), Qt::UTC);
}

// Commas become points before the C-locale parse, so "3,5" gives 3.5. Infinities and NaN count as
// failures even where the parse accepts them.
bool toDouble(const QString& text, double& out)
{
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    out = QLocale::c().toDouble(t, &ok);
    return ok && std::isfinite(out);
}

} // namespace

std::optional<QDateTime> parseDateText(const QString& text)
{
    // An ISO text needs its seconds: "2024-03-05T10:20:30" is exactly 19 characters, with the T at
    // index 10.
    if (text.size() >= 19 && text.at(10) == QLatin1Char('T')) {
        const QByteArray latin = text.toLatin1();
        return dates::parseIso(std::string_view(latin.constData(), static_cast<size_t>(latin.size())));
    }
    // The date part must fill ten characters here, as in "05/03/2024 14:30": left(10) is the date
    // and the text from index 11 is the time, tried with seconds first and then without.
    if (text.size() > 11 && text.at(10) == QLatin1Char(' ') && text.at(11) != QLatin1Char(' ')) {
        const auto d = dates::parseShortDate(text.left(10));
        if (!d)
            return std::nullopt;
        const QString timeText = text.mid(11).trimmed();
        QTime t = QTime::fromString(timeText, QStringLiteral("HH:mm:ss"));
        if (!t.isValid())
            t = QTime::fromString(timeText, QStringLiteral("HH:mm"));
        if (!t.isValid())
            return std::nullopt;
        return QDateTime(*d, t, Qt::UTC);
    }
    const auto d = dates::parseShortDate(text);
    if (!d)
        return std::nullopt;
    return QDateTime(*d, QTime(0, 0), Qt::UTC);
}

QString formatDateText(const QDateTime& dt, bool withTime)
{
    if (!dt.isValid())
        return {};
    QString s = dates::formatShortDate(dt.date());
    const QTime t = dt.time();
    if (withTime && t.msecsSinceStartOfDay() != 0)
        s += QLatin1Char(' ') + t.toString(QStringLiteral("HH:mm:ss"));
    return s;
}

bool normalize(const FieldDef& def, const CellValue& v, bool emptyTextIsNull, CellValue& out, QString& error)
{
    // Clearing the output first makes the early returns of true hand back null and keeps a failure
    // from leaving an old value behind. It also means v and out must not be the same object.
    out = CellValue();
    if (!v.isValid() || v.isNull())
        return true;
    const bool text = isText(v);
    const QString s = text ? v.toString() : QString();
    // An empty text has no meaning as a date or a number, so for those fields it becomes null
    // whatever emptyTextIsNull says.
    if (text && s.isEmpty() && (emptyTextIsNull || def.type != FieldType::String))
        return true;
    switch (def.type) {
    case FieldType::String: {
        QString value;
        if (text)
            value = s;
        else if (isNumber(v))
            value = v.toString();
        else {
            error = QStringLiteral("valor do tipo %1 não é um texto").arg(QString::fromLatin1(v.typeName()));
            return false;
        }
        // The length is counted in UTF-16 units, as QString::size does, and a text that is too
        // long is refused, not cut.
        if (value.size() > def.size) {
            error =
                QStringLiteral("texto com %1 caracteres excede o tamanho %2").arg(value.size()).arg(def.size);
            return false;
        }
        if (value.isNull())
            value = QString(QLatin1String(""));
        out = value;
        return true;
    }
    case FieldType::DateTime: {
        if (v.typeId() == QMetaType::QDateTime) {
            const QDateTime dt = v.toDateTime();
            // An invalid date is taken as null, not as an error.
            if (!dt.isValid())
                return true;
            if (dt.date().year() < 1 || dt.date().year() > 9999) {
                error = QStringLiteral("data fora do intervalo");
                return false;
            }
            out = wallClock(dt);
            return true;
        }
        if (v.typeId() == QMetaType::QDate) {
            const QDate d = v.toDate();
            if (!d.isValid())
                return true;
            if (d.year() < 1 || d.year() > 9999) {
                error = QStringLiteral("data fora do intervalo");
                return false;
            }
            out = QDateTime(d, QTime(0, 0), Qt::UTC);
            return true;
        }
        if (text) {
            const auto dt = parseDateText(s);
            if (!dt) {
                error = QStringLiteral("%1 não é uma data válida").arg(quoted(s));
                return false;
            }
            out = *dt;
            return true;
        }
        error = QStringLiteral("valor do tipo %1 não é uma data").arg(QString::fromLatin1(v.typeName()));
        return false;
    }
    case FieldType::Integer: {
        double d = 0;
        if (text) {
            bool ok = false;
            const qlonglong n = s.trimmed().toLongLong(&ok);
            if (!ok) {
                error = QStringLiteral("%1 não é um número inteiro").arg(quoted(s));
                return false;
            }
            d = static_cast<double>(n);
        } else if (isNumber(v)) {
            d = v.toDouble();
            // 64-bit values above the 32-bit maximum are forced to infinity so that the range
            // check below refuses them. The sign is tested first because toULongLong would turn -5
            // into a huge positive number.
            if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::ULongLong) {
                const bool neg = v.typeId() == QMetaType::LongLong && v.toLongLong() < 0;
                if (!neg && v.toULongLong() > static_cast<qulonglong>(std::numeric_limits<qint32>::max()))
                    d = std::numeric_limits<double>::infinity();
            }
        } else {
            error = QStringLiteral("valor do tipo %1 não é um número inteiro")
                        .arg(QString::fromLatin1(v.typeName()));
            return false;
        }
        // One check serves both sources: a double of 2.5 fails the trunc test, and the text
        // "3000000000" parses as 64-bit but exceeds 2147483647.
        if (!std::isfinite(d) || d != std::trunc(d) || d < std::numeric_limits<qint32>::min() ||
            d > std::numeric_limits<qint32>::max()) {
            error =
                QStringLiteral("%1 não é um número inteiro de 32 bits").arg(quoted(text ? s : v.toString()));
            return false;
        }
        out = static_cast<qint32>(d);
        return true;
    }
    case FieldType::Float: {
        double d = 0;
        if (text) {
            if (!toDouble(s, d)) {
                error = QStringLiteral("%1 não é um número").arg(quoted(s));
                return false;
            }
        } else if (isNumber(v)) {
            d = v.toDouble();
            if (!std::isfinite(d)) {
                error = QStringLiteral("número não finito");
                return false;
            }
        } else {
            error = QStringLiteral("valor do tipo %1 não é um número").arg(QString::fromLatin1(v.typeName()));
            return false;
        }
        out = d;
        return true;
    }
    }
    return true;
}

} // namespace qrv::core::cells

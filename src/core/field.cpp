/*
 * Gives typed and textual access to one column of the data set's active record. A field holds no
 * value itself: reads go through value() to the owner's storage, and the setters end in the
 * owner's write(), where the checks are made. The text methods add the screen's handlers on top of
 * these conversions.
 */
#include "field.h"

#include "cell_value.h"
#include "client_data_set.h"
#include "client_data_set_p.h"
#include "dates.h"

#include <QLocale>

namespace qrv::core {

Field::Field(ClientDataSet& owner, int index, FieldDef def)
    : m_owner(owner), m_index(index), m_def(std::move(def))
{
}

bool Field::isNull() const
{
    return m_owner.impl().activeIsNull(m_index);
}

CellValue Field::value() const
{
    return m_owner.impl().activeValue(m_index);
}

QString Field::asString() const
{
    const CellValue v = value();
    if (!v.isValid() || v.isNull())
        return {};
    switch (m_def.type) {
    case FieldType::String:
        return v.toString();
    case FieldType::DateTime:
        return cells::formatDateText(v.toDateTime(), true);
    case FieldType::Integer:
        return QString::number(v.toInt());
    case FieldType::Float:
        // The shortest digits that read back as the same number, with a decimal point whatever the
        // user's locale.
        return QLocale::c().toString(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    return {};
}

QDateTime Field::asDateTime() const
{
    if (m_def.type == FieldType::DateTime)
        return value().toDateTime();
    if (m_def.type == FieldType::String)
        return cells::parseDateText(asString()).value_or(QDateTime());
    return {};
}

qint32 Field::asInteger() const
{
    const CellValue v = value();
    // Text that is not a whole number gives 0, the same as a null value.
    if (m_def.type == FieldType::String)
        return v.toString().trimmed().toInt();
    return v.toInt();
}

double Field::asFloat() const
{
    const CellValue v = value();
    if (m_def.type == FieldType::String)
        return QLocale::c().toDouble(v.toString().trimmed());
    return v.toDouble();
}

void Field::setValue(const CellValue& v)
{
    m_owner.impl().write(*this, v);
}

void Field::setAsString(const QString& s)
{
    // The text is passed on as a string whatever the field's type; converting it is left to the
    // data set's write().
    setValue(s);
}

void Field::setAsDateTime(const QDateTime& dt)
{
    // An invalid date-time is stored as null, so it clears the field.
    setValue(dt.isValid() ? CellValue(dt) : CellValue());
}

void Field::setAsInteger(qint32 v)
{
    setValue(v);
}

void Field::setAsFloat(double v)
{
    setValue(v);
}

void Field::clear()
{
    setValue(CellValue());
}

CellValue Field::oldValue() const
{
    return m_owner.impl().storedActiveValue(m_index);
}

QString Field::text() const
{
    QString t = asString();
    // The handler starts from the default text and may leave it alone. It must read the value with
    // asString(), as calling text() would bring it back here without end.
    if (OnGetText)
        OnGetText(const_cast<Field&>(*this), t, false);
    return t;
}

QString Field::displayText() const
{
    QString t = m_def.type == FieldType::DateTime ? dates::formatShortDate(asDateTime().date()) : asString();
    if (OnGetText)
        OnGetText(const_cast<Field&>(*this), t, true);
    return t;
}

void Field::setText(const QString& text)
{
    // The handler replaces the whole default path, including the empty mask test. It must not call
    // setText() itself, which would recurse.
    if (OnSetText) {
        OnSetText(*this, text);
        return;
    }
    // An unfilled date mask ("  /  /    ") is an empty entry, not a bad date.
    if (m_def.type == FieldType::DateTime && QString(text).remove(QLatin1Char('/')).trimmed().isEmpty()) {
        clear();
        return;
    }
    setAsString(text);
}

} // namespace qrv::core

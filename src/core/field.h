#pragma once
#include "core_export.h"
#include "packet.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <functional>

namespace qrv::core {

class ClientDataSet;

// A persistent field of a client data set: its definition, its client settings and access to
// its value in the data set's active record (the current record, or the record being edited or
// inserted; during grid painting, the record being drawn - see ClientDataSet::ActiveRecordScope).
class QRV_CORE_EXPORT Field {
public:
    Field(ClientDataSet& owner, int index, FieldDef def);

    // Definition.
    const QString& fieldName() const { return m_def.name; }
    FieldType dataType() const { return m_def.type; }
    int size() const { return m_def.size; }
    const FieldDef& def() const { return m_def; }
    int index() const { return m_index; }
    ClientDataSet& dataSet() const { return m_owner; }

    // Client settings (they travel nowhere).
    QString displayLabel; // empty: the field name is the label
    bool visible = true;
    int displayWidth = 0; // characters; 0: the field's own size
    QString editMask;     // e.g. "!99/99/0099;1; "
    bool readOnly = false;
    bool required = false;

    QString label() const { return displayLabel.isEmpty() ? m_def.name : displayLabel; }

    // Handlers. OnSetText receives the entry text written through setText(); it is expected to call
    // setAsString / setAsDateTime / clear itself (or nothing, to keep the value). OnGetText fills
    // the text shown (displayText true) or edited (false).
    std::function<void(Field& sender, const QString& text)> OnSetText;
    std::function<void(Field& sender, QString& text, bool displayText)> OnGetText;

    // Value of the active record.
    bool isNull() const;
    CellValue value() const;      // null QVariant when empty
    QString asString() const;     // "" when null; dates as dd/mm/yyyy (with " hh:mm:ss" when a time is set)
    QDateTime asDateTime() const; // invalid when null
    qint32 asInteger() const;     // 0 when null
    double asFloat() const;       // 0 when null

    // Writing needs the data set in edit or insert state (DataSetError otherwise) and checks the
    // value against the definition: a text longer than the field, or a text that is not a date for
    // a date field, is refused with DataSetError naming the field. readOnly is honoured by the
    // data-aware controls only; code may always write.
    void setValue(const CellValue& v);
    void setAsString(const QString& s); // dates accept dd/mm/yyyy and ISO; "" clears
    void setAsDateTime(const QDateTime& dt);
    void setAsInteger(qint32 v);
    void setAsFloat(double v);
    void clear();

    // The value before the current edit: the stored value of the record (null in a new record).
    CellValue oldValue() const;

    // Text of the value for editing and for display; OnGetText when set, else asString()
    // (display text of a date field: dd/mm/yyyy).
    QString text() const;
    QString displayText() const;
    // Entry text, as a data-aware control writes it: OnSetText when set, else the default
    // conversion (setAsString; an empty text, or an unfilled date mask, clears the value).
    void setText(const QString& text);

private:
    ClientDataSet& m_owner;
    int m_index;
    FieldDef m_def;
};

} // namespace qrv::core

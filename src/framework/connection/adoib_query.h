#pragma once
#include "framework/fw_export.h"

#include "core/packet.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

namespace qrv::core {
class ClientDataSet;
class Field;
} // namespace qrv::core

namespace qrv::fw {

// A read-only query on the shared database dtmDBGeral. SQL is the PostgreSQL text, SQL_IB the
// SQLite text (SQL is used when SQL_IB is empty). Parameters are written ":NAME" in the text and
// always bound as values, never pasted into the SQL. Open fills the data set Query() - a
// client data set that can stand behind a data source - with the declared fields (addField) or,
// when none are declared, with fields taken from the result's columns. Column names are matched
// without regard to case (PostgreSQL folds unquoted names to lower case).
class QRV_FW_EXPORT TADOIBQuery : public QObject {
    Q_OBJECT
public:
    explicit TADOIBQuery(QObject* parent = nullptr, const QString& name = {});
    ~TADOIBQuery() override;

    QString SQL;
    QString SQL_IB;

    // A parameter's value, set as text (or typed); an empty text binds NULL.
    class QRV_FW_EXPORT Param {
    public:
        explicit Param(QString name) : m_name(std::move(name)) {}
        const QString& name() const { return m_name; }
        void setAsString(const QString& v) { m_value = v.isEmpty() ? QVariant() : QVariant(v); }
        void setAsInteger(qint32 v) { m_value = v; }
        void setAsFloat(double v) { m_value = v; }
        void setAsDateTime(const QDateTime& v);
        void clear() { m_value = QVariant(); }
        const QVariant& value() const { return m_value; }

    private:
        QString m_name;
        QVariant m_value;
    };

    // Declares a persistent field (before the first Open).
    core::Field& addField(const QString& name, core::FieldType type, int size = 0, const QString& label = {},
                          int displayWidth = 0);

    void Open();  // runs the text of the connection's dialect; throws core::Error on failure
    void Close(); // the data set becomes inactive; parameters keep their values
    bool active() const;
    bool IsEmpty() const; // true also when closed
    int RecordCount() const;

    // Parameter by name (letter case ignored); unknown names throw core::Error.
    Param& ParamByName(const QString& name);
    // Field of the data set by name; unknown names throw core::DataSetError.
    core::Field& FieldByName(const QString& name) const;

    // The data set holding the rows (read-only fields), named after the query.
    core::ClientDataSet& Query() const { return *m_dataSet; }

    // The SQL text that Open runs on the current connection.
    QString activeSql() const;

private:
    void syncParams(const QString& sql);
    core::ClientDataSet* m_dataSet = nullptr; // child of the query
    std::vector<std::unique_ptr<Param>> m_params;
    bool m_declared = false;
};

} // namespace qrv::fw

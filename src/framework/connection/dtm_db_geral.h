#pragma once
#include "framework/fw_export.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>

namespace qrv::fw {

// The shared read-only database connection dtmDBGeral (Qt Sql), opened by the host (and by tests)
// before any screen: "sqlite:PATH" (opened read-only) or "postgresql://user@host:port/db" (every
// transaction read-only). Lives on the UI thread.
class QRV_FW_EXPORT DtmDBGeral : public QObject {
    Q_OBJECT
public:
    enum class Dialect { None, SQLite, PostgreSQL };

    static DtmDBGeral& instance();

    // Opens (or re-opens) the connection; a bad URL or a failed open throws core::Error in
    // Portuguese (the password is never part of the text).
    static void open(const QString& url);
    static void close();
    static bool isOpen();
    static Dialect dialect();
    // The connection, named "dtbGeral". Throws core::Error when it is not open.
    static QSqlDatabase database();

private:
    DtmDBGeral();
    Dialect m_dialect = Dialect::None;
};

} // namespace qrv::fw

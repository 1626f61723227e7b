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
    // The connection, named "dtbGeral". Once opened, a connection found closed is opened again
    // (once per ask); one that cannot be throws core::Error with lostText(). Throws core::Error
    // when it was never opened.
    static QSqlDatabase database();

    // After a failed statement: true when the connection had been lost and is open again (the
    // statement may run once more); false when it is alive (the failure was the statement's own).
    // Lost and not to be reopened now: throws core::Error with lostText(), the driver's text to
    // the log only.
    static bool reopenIfLost();
    static QString lostText();

private:
    DtmDBGeral();
    static void dropConnection();
    static void reopen();
    Dialect m_dialect = Dialect::None;
    QString m_url; // of the last successful open, for reopening; cleared by close()
};

} // namespace qrv::fw

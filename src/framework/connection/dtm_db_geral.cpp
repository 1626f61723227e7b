/*
 * Opens, checks and restores one shared read-only connection to SQLite or PostgreSQL, registered
 * with Qt under a fixed name. open() picks the driver from the address prefix and records dialect
 * and address only after the driver has opened. With that address, database() can reopen a closed
 * connection by itself, while reopenIfLost() is for use after a failed statement and tests the
 * connection first. Both go through reopen(), which keeps the address when the attempt fails, so a
 * later one can still succeed.
 */
#include "framework/connection/dtm_db_geral.h"

#include "core/errors.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>

namespace qrv::fw {

namespace {

const QString kConnection = QStringLiteral("dtbGeral");

[[noreturn]] void fail(const QString& text)
{
    throw core::Error(text);
}

void openSqlite(const QString& path)
{
    if (path.isEmpty())
        fail(QStringLiteral("O caminho do banco de dados SQLite não foi informado."));
    if (!QFileInfo::exists(path))
        fail(QStringLiteral("Banco de dados não encontrado: %1").arg(path));
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        fail(QStringLiteral("O driver SQLite do Qt não está instalado."));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
    db.setDatabaseName(path);
    // The client only reads: the file is opened read-only, and a writer holding a lock is waited for.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open())
        fail(QStringLiteral("Não foi possível abrir o banco de dados %1: %2")
                 .arg(path, db.lastError().text()));
}

void openPostgres(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        fail(QStringLiteral("Endereço do banco de dados PostgreSQL inválido."));
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        fail(QStringLiteral("O driver PostgreSQL do Qt não está instalado."));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), kConnection);
    db.setHostName(url.host());
    db.setPort(url.port(5432));
    // The path of the address starts with a slash: /geral gives the database name geral.
    db.setDatabaseName(url.path().mid(1));
    db.setUserName(url.userName());
    if (!url.password().isEmpty())
        db.setPassword(url.password());
    // Every transaction of this session is read-only. Only known libpq settings travel from the URL.
    QStringList options{QStringLiteral("options='-c default_transaction_read_only=on'")};
    const QUrlQuery query(url);
    // Other settings in the address are ignored. One of these four is left out without an error
    // when its value holds a semicolon, which separates options here, or a quote.
    for (const char* key : {"sslmode", "connect_timeout", "application_name", "sslrootcert"}) {
        const QString k = QString::fromLatin1(key);
        const QString v = query.queryItemValue(k);
        if (!v.isEmpty() && !v.contains(QLatin1Char(';')) && !v.contains(QLatin1Char('\'')))
            options << k + QLatin1Char('=') + v;
    }
    db.setConnectOptions(options.join(QLatin1Char(';')));
    if (!db.open())
        fail(QStringLiteral("Não foi possível abrir o banco de dados em %1: %2")
                 .arg(url.host(), db.lastError().databaseText().trimmed()));
    QSqlQuery q(db);
    q.exec(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"));
}

} // namespace

DtmDBGeral::DtmDBGeral()
{
    setObjectName(QStringLiteral("dtmDBGeral"));
}

DtmDBGeral& DtmDBGeral::instance()
{
    // Created on first use and never deleted, so it is not torn down with the other statics at
    // exit.
    static DtmDBGeral* module = new DtmDBGeral();
    return *module;
}

void DtmDBGeral::open(const QString& url)
{
    // Comes before the address is checked, so even a rejected address ends the connection that was
    // open until now.
    dropConnection();
    DtmDBGeral& self = instance();
    self.m_url.clear();
    const bool sqlite = url.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive);
    const bool postgres = url.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
                          url.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
    if (!sqlite && !postgres)
        fail(QStringLiteral(
            "Endereço do banco de dados não reconhecido: use sqlite:CAMINHO ou postgresql://..."));
    try {
        // Drops the seven characters of the prefix: sqlite:/tmp/a.db opens /tmp/a.db.
        if (sqlite)
            openSqlite(url.mid(7));
        else
            openPostgres(url);
    } catch (...) {
        // The name is registered before the driver opens, so a failed open leaves it behind. The
        // helper's own handle is already destroyed when this runs, as removeDatabase() needs.
        if (QSqlDatabase::contains(kConnection))
            QSqlDatabase::removeDatabase(kConnection);
        throw;
    }
    self.m_dialect = sqlite ? Dialect::SQLite : Dialect::PostgreSQL;
    self.m_url = url;
}

void DtmDBGeral::close()
{
    dropConnection();
    instance().m_url.clear();
}

// Leaves m_url alone: close() clears it to end reopening, and reopen() still needs it after a
// failure.
void DtmDBGeral::dropConnection()
{
    instance().m_dialect = Dialect::None;
    if (!QSqlDatabase::contains(kConnection))
        return;
    {
        // With false the lookup does not open a closed connection. The inner block destroys this
        // handle before removeDatabase(), which warns about a connection still in use otherwise.
        QSqlDatabase db = QSqlDatabase::database(kConnection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(kConnection);
}

bool DtmDBGeral::isOpen()
{
    return instance().m_dialect != Dialect::None && QSqlDatabase::contains(kConnection) &&
           QSqlDatabase::database(kConnection, false).isOpen();
}

DtmDBGeral::Dialect DtmDBGeral::dialect()
{
    return instance().m_dialect;
}

QSqlDatabase DtmDBGeral::database()
{
    if (!isOpen()) {
        if (instance().m_url.isEmpty())
            fail(QStringLiteral("O banco de dados geral não está aberto."));
        reopen();
    }
    return QSqlDatabase::database(kConnection, false);
}

QString DtmDBGeral::lostText()
{
    return QStringLiteral("O banco de dados geral está indisponível no momento: a conexão foi perdida e "
                          "ainda não pôde ser refeita. O que foi digitado foi mantido; tente novamente "
                          "em instantes.");
}

void DtmDBGeral::reopen()
{
    // A copy is needed: open() takes a reference and clears m_url before it reads the address, so
    // passing m_url itself would hand it an empty text.
    const QString url = instance().m_url;
    try {
        open(url);
    } catch (const core::Error& e) {
        instance().m_url = url; // still the one to come back to
        qWarning("qrv: o banco de dados geral não pôde ser reaberto: %s", qUtf8Printable(e.text()));
        fail(lostText());
    }
}

bool DtmDBGeral::reopenIfLost()
{
    if (instance().m_url.isEmpty())
        return false;
    // The probe lives only inside this block, so no query holds the connection when reopen()
    // removes it. A connection already known to be closed skips the probe.
    if (isOpen()) {
        // A statement that fails on a live connection fails on its own: a trivial one tells.
        QSqlQuery probe(QSqlDatabase::database(kConnection, false));
        if (probe.exec(QStringLiteral("SELECT 1")))
            return false;
        qWarning("qrv: conexão com o banco de dados geral perdida: %s",
                 qUtf8Printable(probe.lastError().text().trimmed()));
    }
    reopen();
    return true;
}

} // namespace qrv::fw

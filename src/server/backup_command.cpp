#include "server/backup_command.h"

#include "core/errors.h"
#include "server/db/db.h"
#include "server/db/pg_backup.h"
#include "server/db/sqlite_backup.h"
#include "server/schema.h"

#include <QTextStream>

namespace qrv::server {
namespace {

[[noreturn]] void refuse(const QString& text)
{
    throw core::Error(text);
}

bool isSqlite(const std::string& url)
{
    return url.starts_with("sqlite:");
}

bool isPostgres(const std::string& url)
{
    return url.starts_with("postgresql://") || url.starts_with("postgres://");
}

QString shown(const std::string& url)
{
    return QString::fromStdString(redactedUrl(url));
}

void checkUrl(const std::string& url)
{
    if (!isSqlite(url) && !isPostgres(url))
        refuse(QStringLiteral(
                   "Endereço de banco de dados não reconhecido (use sqlite:CAMINHO ou postgresql://...): %1")
                   .arg(shown(url)));
}

// A version this server can serve, at once or after the upgrade that serve and init make.
void checkVersion(const QString& file, int version)
{
    if (version <= 0)
        refuse(QStringLiteral("%1 não tem o esquema do qrv-server.").arg(file));
    if (version > Schema::latestVersion())
        refuse(QStringLiteral("%1 está na versão %2 do esquema, mais nova que a deste servidor (%3).")
                   .arg(file)
                   .arg(version)
                   .arg(Schema::latestVersion()));
}

// Sessions of other clients on the PostgreSQL database: servers, hosts, an admin's psql.
std::int64_t otherSessions(DbConnection& db)
{
    return db.scalarInt("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() AND pid <> "
                        "pg_backend_pid()");
}

QString contents(const std::string& url)
{
    const auto db = openDatabase(url, OpenMode::ExistingOnly);
    const auto n = [&](const char* table) {
        return QString::number(db->scalarInt(std::string("SELECT COUNT(*) FROM ") + table));
    };
    return QStringLiteral(
               "empresas: %1, operadores: %2, candidatos: %3, resultados de testes: %4, avaliações: %5")
        .arg(n("EMPRESA"), n("OPERADOR"), n("CANDIDATO"), n("TESTCAND"), n("AVALCAND"));
}

} // namespace

void BackupCommand::backup(const BackupOptions& o, QTextStream& out)
{
    checkUrl(o.dbUrl);
    if (o.file.isEmpty())
        refuse(QStringLiteral("Falta o arquivo da cópia."));
    if (isSqlite(o.dbUrl)) {
        SqliteBackup::copy(o.dbUrl.substr(7), o.file.toStdString());
        const int version = SqliteBackup::check(o.file.toStdString());
        out << QStringLiteral("Cópia de %1 gravada em %2 (versão %3 do esquema, integridade verificada).")
                   .arg(shown(o.dbUrl), o.file)
                   .arg(version)
            << Qt::endl;
        return;
    }
    PgBackup::dump(o.dbUrl, o.file);
    const int version = PgBackup::check(o.file);
    out << QStringLiteral(
               "Cópia de %1 gravada em %2 pelo pg_dump (versão %3 do esquema, arquivo lido por inteiro).")
               .arg(shown(o.dbUrl), o.file)
               .arg(version)
        << Qt::endl;
}

void BackupCommand::restore(const BackupOptions& o, QTextStream& out)
{
    checkUrl(o.dbUrl);
    if (o.file.isEmpty())
        refuse(QStringLiteral("Falta o arquivo da cópia."));
    int version = 0;
    if (isSqlite(o.dbUrl)) {
        version = SqliteBackup::check(o.file.toStdString());
        checkVersion(o.file, version);
        SqliteBackup::restore(o.file.toStdString(), o.dbUrl.substr(7));
    } else {
        version = PgBackup::check(o.file);
        checkVersion(o.file, version);
        if (const auto others = otherSessions(*openDatabase(o.dbUrl)); others > 0)
            refuse(QStringLiteral(
                       "O banco %1 está em uso (%2 outras conexões abertas): pare os servidores antes "
                       "de restaurar.")
                       .arg(shown(o.dbUrl))
                       .arg(others));
        PgBackup::restore(o.file, o.dbUrl);
    }
    out << QStringLiteral("Restaurado %1 em %2 (versão %3 do esquema); %4.")
               .arg(o.file, shown(o.dbUrl))
               .arg(version)
               .arg(contents(o.dbUrl))
        << Qt::endl;
    if (version < Schema::latestVersion())
        out << QStringLiteral("O esquema será atualizado para a versão %1 por qrv-server serve ou init.")
                   .arg(Schema::latestVersion())
            << Qt::endl;
}

} // namespace qrv::server

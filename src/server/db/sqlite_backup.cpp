#include "server/db/sqlite_backup.h"

#include "core/errors.h"

#include <QString>
#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace qrv::server {
namespace {

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

[[noreturn]] void refuse(const QString& text)
{
    throw core::Error(text);
}

// One connection, closed on every way out.
class Handle {
public:
    Handle(const std::string& path, int flags)
    {
        if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
            const QString why =
                m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("sem memória");
            sqlite3_close(m_db);
            m_db = nullptr;
            refuse(QStringLiteral("Não foi possível abrir %1: %2.").arg(q(path), why));
        }
        sqlite3_extended_result_codes(m_db, 1);
    }
    ~Handle() { sqlite3_close_v2(m_db); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    sqlite3* get() const { return m_db; }
    QString error() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

    // The first column of every row; the statement's result code in *rc (SQLITE_DONE when it ran).
    std::vector<std::string> column(const char* sql, int* rc = nullptr)
    {
        std::vector<std::string> out;
        sqlite3_stmt* st = nullptr;
        int r = sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr);
        while (r == SQLITE_OK || r == SQLITE_ROW) {
            r = sqlite3_step(st);
            if (r == SQLITE_ROW) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
                out.emplace_back(text ? text : "");
            }
        }
        sqlite3_finalize(st);
        if (rc)
            *rc = r;
        else if (r != SQLITE_DONE)
            refuse(QStringLiteral("Falha no banco SQLite: %1.").arg(error()));
        return out;
    }

private:
    sqlite3* m_db = nullptr;
};

// Copies every page of `from` into `to` in one step: one read transaction of the source, one write
// transaction of the target. A lock held for a moment by another connection is waited for.
void copyPages(Handle& from, Handle& to)
{
    sqlite3_backup* b = sqlite3_backup_init(to.get(), "main", from.get(), "main");
    if (!b)
        refuse(QStringLiteral("Não foi possível iniciar a cópia: %1.").arg(to.error()));
    int rc = SQLITE_OK;
    for (int tries = 0; tries < 200; ++tries) {
        rc = sqlite3_backup_step(b, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE)
        refuse(QStringLiteral("A cópia falhou: %1.").arg(QString::fromUtf8(sqlite3_errstr(rc))));
}

// The system's reason, in the admin's language for the usual ones.
QString reason(int error)
{
    switch (error) {
    case ENOENT:
        return QStringLiteral("o arquivo não existe");
    case EACCES:
    case EPERM:
        return QStringLiteral("sem permissão");
    case ENOSPC:
        return QStringLiteral("o disco está cheio");
    case EROFS:
        return QStringLiteral("o disco é somente leitura");
    default:
        return QString::fromLocal8Bit(strerror(error));
    }
}

void createOwnerOnly(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        refuse(QStringLiteral("Não foi possível criar %1: %2.").arg(q(path), reason(errno)));
    ::close(fd);
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".")
           : slash == 0               ? std::string("/")
                                      : path.substr(0, slash);
}

// The file's bytes and its name in the folder on the disk before a rename is trusted.
void syncFileAndFolder(const std::string& file)
{
    for (const std::string& p : {file, folderOf(file)}) {
        const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
}

void checkIntegrity(Handle& db, const std::string& file)
{
    int rc = 0;
    const auto problems = db.column("PRAGMA integrity_check", &rc);
    if ((rc & 0xff) == SQLITE_NOTADB)
        refuse(QStringLiteral("%1 não é um banco SQLite.").arg(q(file)));
    if ((rc & 0xff) == SQLITE_CORRUPT)
        refuse(QStringLiteral("%1 está danificado: %2.").arg(q(file), db.error()));
    if (rc != SQLITE_DONE)
        refuse(QStringLiteral("Não foi possível ler %1: %2.").arg(q(file), db.error()));
    if (problems.size() != 1 || problems.front() != "ok")
        refuse(QStringLiteral("%1 está danificado: %2")
                   .arg(q(file), problems.empty() ? QString() : q(problems.front())));
    if (!db.column("PRAGMA foreign_key_check").empty())
        refuse(QStringLiteral("%1 tem linhas que se referem a outras que não existem.").arg(q(file)));
}

} // namespace

void SqliteBackup::copy(const std::string& source, const std::string& target)
{
    if (::access(source.c_str(), F_OK) != 0)
        refuse(QStringLiteral("O banco sqlite:%1 não existe.").arg(q(source)));
    Handle from(source, SQLITE_OPEN_READWRITE);
    sqlite3_busy_timeout(from.get(), 10000);
    const std::string part = target + ".part";
    ::unlink(part.c_str());
    createOwnerOnly(part);
    try {
        {
            Handle to(part, SQLITE_OPEN_READWRITE);
            copyPages(from, to);
            // The copy stands alone: its header names the rollback journal, so it opens without a
            // -wal file and can be read in place.
            to.column("PRAGMA journal_mode=DELETE");
            checkIntegrity(to, part);
        }
        syncFileAndFolder(part);
        if (::rename(part.c_str(), target.c_str()) != 0)
            refuse(QStringLiteral("Não foi possível gravar %1: %2.").arg(q(target), reason(errno)));
        syncFileAndFolder(target);
    } catch (...) {
        ::unlink(part.c_str());
        throw;
    }
}

int SqliteBackup::check(const std::string& file)
{
    if (::access(file.c_str(), R_OK) != 0)
        refuse(QStringLiteral("Não foi possível ler %1: %2.").arg(q(file), reason(errno)));
    Handle db(file, SQLITE_OPEN_READONLY);
    checkIntegrity(db, file);
    const auto hasVersion =
        db.column("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'QRV_VERSAO'");
    if (hasVersion.empty() || hasVersion.front() == "0")
        refuse(QStringLiteral("%1 não é uma cópia de um banco do qrv-server.").arg(q(file)));
    const auto version = db.column("SELECT COALESCE(MAX(NRVERSAO), 0) FROM QRV_VERSAO");
    return version.empty() ? 0 : std::stoi(version.front());
}

void SqliteBackup::restore(const std::string& file, const std::string& target)
{
    Handle from(file, SQLITE_OPEN_READONLY);
    const bool existed = ::access(target.c_str(), F_OK) == 0;
    if (!existed) {
        createOwnerOnly(target);
        // Made by root for the service: the file belongs to whoever owns its folder.
        struct stat folder {};
        if (::geteuid() == 0 && ::stat(folderOf(target).c_str(), &folder) == 0)
            (void)::chown(target.c_str(), folder.st_uid, folder.st_gid);
    }
    Handle to(target, SQLITE_OPEN_READWRITE);
    // A server keeps its connections open in WAL mode; leaving WAL mode needs every other connection
    // closed, so it fails at once (no busy timeout here) while one is open. From here on the target
    // stays locked by this connection alone until the copy is in.
    int rc = 0;
    const auto mode = to.column("PRAGMA journal_mode=DELETE", &rc);
    const int primary = rc & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED ||
        (rc == SQLITE_DONE && mode != std::vector<std::string>{"delete"}))
        refuse(
            QStringLiteral("O banco sqlite:%1 está em uso (um servidor o serve?): pare-o antes de restaurar.")
                .arg(q(target)));
    if (rc != SQLITE_DONE)
        refuse(QStringLiteral("Não foi possível abrir o banco sqlite:%1: %2.").arg(q(target), to.error()));
    to.column("PRAGMA locking_mode=EXCLUSIVE");
    if (to.column("BEGIN EXCLUSIVE", &rc), rc != SQLITE_DONE)
        refuse(QStringLiteral("O banco sqlite:%1 está em uso: pare o servidor antes de restaurar.")
                   .arg(q(target)));
    to.column("COMMIT");
    copyPages(from, to);
    syncFileAndFolder(target);
}

} // namespace qrv::server

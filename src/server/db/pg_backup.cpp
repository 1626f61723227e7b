/*
 * Backs up, checks and restores a PostgreSQL database by running pg_dump, pg_restore and psql as
 * child processes. Commands take the database from dbArgument, which drops the password that
 * splitPassword found; it reaches the child through PGPASSWORD instead. Single tools go through
 * run, which waits for the end and turns a failure into core::Error, while restore pipes two
 * processes together itself.
 */
#include "server/db/pg_backup.h"

#include "core/errors.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>

namespace qrv::server {
namespace {

[[noreturn]] void refuse(const QString& text)
{
    throw core::Error(text);
}

QString tool(const QString& name, const QStringList& arguments)
{
    const QString path = QStandardPaths::findExecutable(name);
    // The two-string arg fills both places in one pass, so a "%1" inside an argument, such as a
    // percent-encoded URL, is not replaced in turn.
    if (path.isEmpty())
        refuse(QStringLiteral("%1 não está instalado (pacote postgresql-client). O comando é:\n  %1 %2")
                   .arg(name, arguments.join(QLatin1Char(' '))));
    return path;
}

struct Outcome {
    QByteArray out, err;
};

// Runs a PostgreSQL tool to its end; throws with its own message when it fails.
Outcome run(const QString& name, const QStringList& arguments, const std::string& password)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With an empty password the variable is not touched, so a PGPASSWORD inherited from the
    // server's environment still reaches the tool.
    if (!password.empty())
        env.insert(QStringLiteral("PGPASSWORD"), QString::fromStdString(password));
    p.setProcessEnvironment(env);
    p.setProgram(tool(name, arguments));
    p.setArguments(arguments);
    p.start();
    // Nothing is sent to the tool: closing its input gives it end of file if it reads, where it
    // could otherwise wait forever.
    p.closeWriteChannel();
    // -1 means no time limit, since a large database may take long; the calling thread blocks
    // until the tool ends.
    if (!p.waitForStarted(-1) || !p.waitForFinished(-1))
        refuse(QStringLiteral("Não foi possível executar %1: %2.").arg(name, p.errorString()));
    Outcome o{p.readAllStandardOutput(), p.readAllStandardError()};
    // The exit code means something only after a normal exit, so a crash is tested for first.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        refuse(QStringLiteral("%1 falhou: %2").arg(name, QString::fromLocal8Bit(o.err).trimmed()));
    return o;
}

QString dbArgument(const std::string& url)
{
    return QStringLiteral("--dbname=") + QString::fromStdString(PgBackup::splitPassword(url).first);
}

} // namespace

std::pair<std::string, std::string> PgBackup::splitPassword(const std::string& url)
{
    std::string out = url, password;
    const auto scheme = out.find("://");
    if (scheme != std::string::npos) {
        const auto at = out.find('@', scheme + 3);
        const auto colon = out.find(':', scheme + 3);
        // A colon after the "@" belongs to the port, as in "ana@host:5432", and is left alone.
        if (at != std::string::npos && colon != std::string::npos && colon < at) {
            password =
                QUrl::fromPercentEncoding(QByteArray::fromStdString(out.substr(colon + 1, at - colon - 1)))
                    .toStdString();
            out.erase(colon, at - colon);
        }
    }
    // The match also takes the "&" that follows, and the separator before it is put back:
    // "?password=x&a=b" becomes "?a=b". When the parameter was last, the separator is left
    // dangling and is cut off below. A password found here replaces one found before the host.
    static const QRegularExpression param(QStringLiteral("([?&])password=([^&]*)&?"));
    QString text = QString::fromStdString(out);
    const auto m = param.match(text);
    if (m.hasMatch()) {
        password = QUrl::fromPercentEncoding(m.captured(2).toUtf8()).toStdString();
        text.replace(m.capturedStart(), m.capturedLength(), m.captured(1));
        if (text.endsWith(QLatin1Char('?')) || text.endsWith(QLatin1Char('&')))
            text.chop(1);
    }
    return {text.toStdString(), password};
}

QStringList PgBackup::dumpArguments(const std::string& url, const QString& file)
{
    return {QStringLiteral("--format=custom"), QStringLiteral("--no-owner"),
            QStringLiteral("--no-privileges"), QStringLiteral("--file=") + file, dbArgument(url)};
}

void PgBackup::dump(const std::string& url, const QString& file)
{
    tool(QStringLiteral("pg_dump"),
         dumpArguments(url, file)); // missing: the command, as the admin would type it
    // Dumping beside the target keeps an earlier copy under the final name until the new dump has
    // succeeded.
    const QString part = file + QStringLiteral(".part");
    QFile::remove(part);
    try {
        run(QStringLiteral("pg_dump"), dumpArguments(url, part), splitPassword(url).second);
        QFile(part).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        // QFile::rename does not overwrite, so an existing copy has to go first.
        QFile::remove(file);
        if (!QFile::rename(part, file))
            refuse(QStringLiteral("Não foi possível gravar %1.").arg(file));
    } catch (...) {
        QFile::remove(part);
        throw;
    }
}

int PgBackup::check(const QString& file)
{
    if (!QFile::exists(file))
        refuse(QStringLiteral("Não foi possível ler %1: o arquivo não existe.").arg(file));
    try {
        // Listing reads the archive's table of contents and needs no database, hence the empty
        // password.
        run(QStringLiteral("pg_restore"), {QStringLiteral("--list"), file}, {});
    } catch (const core::Error& e) {
        refuse(QStringLiteral("%1 não é uma cópia do pg_dump (formato custom) ou está danificada (%2).")
                   .arg(file, e.text()));
    }
    // Every block read and decompressed: a damaged archive fails here, before the database is touched.
    run(QStringLiteral("pg_restore"), {QStringLiteral("--file=/dev/null"), file}, {});
    const Outcome versions = run(QStringLiteral("pg_restore"),
                                 {QStringLiteral("--data-only"), QStringLiteral("--table=qrv_versao"),
                                  QStringLiteral("--file=-"), file},
                                 {});
    // COPY ... qrv_versao (nrversao) FROM stdin; then one number a line, then "\.".
    int version = 0;
    bool inCopy = false, found = false;
    // Takes the highest number between the COPY line and "\.": rows 3 and 7 give 7. A table
    // without rows gives 0, which differs from no COPY line at all, refused below.
    for (const QByteArray& line : versions.out.split('\n')) {
        if (line.startsWith("COPY ") && line.contains("qrv_versao")) {
            inCopy = found = true;
        } else if (inCopy && line == "\\.") {
            inCopy = false;
        } else if (inCopy) {
            version = std::max(version, line.trimmed().toInt());
        }
    }
    if (!found)
        refuse(QStringLiteral("%1 não é uma cópia de um banco do qrv-server.").arg(file));
    return version;
}

void PgBackup::restore(const QString& file, const std::string& url)
{
    // The archive's SQL goes to psql in one transaction, behind a first statement that drops every
    // table of the database's schema: the result holds what the copy holds and nothing else (a table
    // of a later schema version left behind would stop the upgrade). A failure rolls all of it back.
    const QString preamble = QStringLiteral(
        "DO $$ DECLARE t record; BEGIN FOR t IN SELECT tablename FROM pg_tables WHERE schemaname = "
        "current_schema() LOOP EXECUTE format('DROP TABLE IF EXISTS %I CASCADE', t.tablename); END LOOP; END "
        "$$");
    const QStringList readArgs{QStringLiteral("--no-owner"), QStringLiteral("--no-privileges"),
                               QStringLiteral("--file=-"), file};
    // psql runs --command and --file in the order given, so the drops come before the archive's
    // SQL. ON_ERROR_STOP makes it stop at the first error with a failing exit code, and
    // --no-psqlrc keeps a personal startup file from changing these settings.
    const QStringList writeArgs{QStringLiteral("--no-psqlrc"),
                                QStringLiteral("--quiet"),
                                QStringLiteral("--single-transaction"),
                                QStringLiteral("--set=ON_ERROR_STOP=1"),
                                QStringLiteral("--command=") + preamble,
                                QStringLiteral("--file=-"),
                                dbArgument(url)};
    QProcess reader, writer;
    // Both tools are looked up before either starts, so a missing psql is refused with the
    // database untouched.
    reader.setProgram(tool(QStringLiteral("pg_restore"), readArgs));
    reader.setArguments(readArgs);
    writer.setProgram(tool(QStringLiteral("psql"), writeArgs));
    writer.setArguments(writeArgs);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (const std::string password = splitPassword(url).second; !password.empty())
        env.insert(QStringLiteral("PGPASSWORD"), QString::fromStdString(password));
    writer.setProcessEnvironment(env);
    // Joins the reader's output to psql's input, so the SQL is not held in the server's memory. Qt
    // needs this set before the processes start.
    reader.setStandardOutputProcess(&writer);
    writer.start();
    reader.start();
    reader.waitForFinished(-1);
    writer.waitForFinished(-1);
    const auto failed = [](QProcess& p) {
        return p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0;
    };
    if (failed(reader) || failed(writer))
        refuse(QStringLiteral("A restauração falhou e o banco ficou como estava: %1")
                   .arg(QString::fromLocal8Bit(reader.readAllStandardError() + writer.readAllStandardError())
                            .trimmed()));
}

} // namespace qrv::server

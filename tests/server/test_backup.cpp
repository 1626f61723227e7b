// qrv-server backup and restore on SQLite and PostgreSQL: a copy taken under 16 writers restores to a
// sound database holding every change acknowledged before the copy began; a database in use and a
// bad copy are refused, and the refused restore leaves the database as it was.
#include "core/errors.h"
#include "server/backup_command.h"
#include "server/db/db.h"
#include "server/init_command.h"
#include "server/schema.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace qrv::server;

namespace {

// A database of its own: a file, or a PostgreSQL database of its own (a copy holds a whole
// database) in the cluster of QRV_TEST_PG_URL. Not ok (with why) when there is none here.
class OwnDb {
public:
    OwnDb(const QString& backend, QString* why)
    {
        if (backend == QLatin1String("sqlite")) {
            url = "sqlite:" + m_dir.filePath(QStringLiteral("own.db")).toStdString();
            return;
        }
        m_admin = qgetenv("QRV_TEST_PG_URL").toStdString();
        if (m_admin.empty()) {
            *why = QStringLiteral("QRV_TEST_PG_URL is not set: no PostgreSQL here");
            return;
        }
        static int n = 0;
        m_name = "qrv_bk" + std::to_string(QCoreApplication::applicationPid()) + "_" + std::to_string(++n);
        auto admin = openDatabase(m_admin);
        admin->execScript("DROP DATABASE IF EXISTS " + m_name);
        admin->execScript("CREATE DATABASE " + m_name);
        const auto query = m_admin.find('?');
        const auto slash = m_admin.rfind('/', query);
        url =
            m_admin.substr(0, slash + 1) + m_name + (query == std::string::npos ? "" : m_admin.substr(query));
    }
    ~OwnDb()
    {
        try {
            if (!m_name.empty())
                openDatabase(m_admin)->execScript("DROP DATABASE IF EXISTS " + m_name + " WITH (FORCE)");
        } catch (const std::exception& e) {
            qWarning("%s", e.what());
        }
    }
    bool ok() const { return !url.empty(); }
    bool sqlite() const { return url.starts_with("sqlite:"); }
    std::string url;

private:
    QTemporaryDir m_dir;
    std::string m_admin, m_name;
};

#define OWN_DB(var, backend)                                                                                 \
    QString var##Why;                                                                                        \
    OwnDb var(backend, &var##Why);                                                                           \
    if (!var.ok())                                                                                           \
    QSKIP(qPrintable(var##Why))

void initWithCandidates(const std::string& url, int candidates)
{
    QString out;
    QTextStream ts(&out);
    InitOptions o;
    o.dbUrl = url;
    o.operatorCode = QStringLiteral("TESTE");
    o.companies = QStringList{QStringLiteral("01")};
    o.password = QStringLiteral("x");
    InitCommand::run(o, ts);
    auto db = openDatabase(url);
    for (int i = 0; i < candidates; ++i) {
        const std::string code = QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0')).toStdString();
        const DbParam p[] = {std::string_view(code)};
        db->exec("INSERT INTO CANDIDATO (CDCAND, NMCANDI) VALUES ($1, 'Candidato')", p);
    }
}

QString backup(const std::string& url, const QString& file)
{
    QString out;
    QTextStream ts(&out);
    BackupCommand::backup({url, file}, ts);
    return out;
}

QString restore(const QString& file, const std::string& url)
{
    QString out;
    QTextStream ts(&out);
    BackupCommand::restore({url, file}, ts);
    return out;
}

QString refusalOf(const QString& file, const std::string& url)
{
    try {
        restore(file, url);
    } catch (const qrv::core::Error& e) {
        return e.text();
    }
    return {};
}

// Writer w's k-th change: an evaluation of candidate w on day k (2020-01-01 + k).
std::string dayOf(int k)
{
    return QDate(2020, 1, 1).addDays(k).toString(Qt::ISODate).toStdString();
}

void backendRows()
{
    QTest::addColumn<QString>("backend");
    QTest::newRow("sqlite") << "sqlite";
    QTest::newRow("postgresql") << "postgresql";
}

} // namespace

class TestBackup : public QObject {
    Q_OBJECT
private slots:
    void aCopyUnderSixteenWritersHoldsEveryAcknowledgedChange_data() { backendRows(); }
    void aCopyUnderSixteenWritersHoldsEveryAcknowledgedChange()
    {
        QFETCH(QString, backend);
        OWN_DB(source, backend);
        OWN_DB(target, backend);
        constexpr int kWriters = 16;
        initWithCandidates(source.url, kWriters);

        // Each writer commits its changes one after another on a connection of its own, as the
        // server's workers do; acked[w] counts those whose commit has returned.
        std::atomic<bool> stop{false};
        std::atomic<int> acked[kWriters] = {};
        std::vector<std::thread> writers;
        std::atomic<int> failures{0};
        for (int w = 0; w < kWriters; ++w)
            writers.emplace_back([&, w] {
                try {
                    auto db = openDatabase(source.url);
                    const std::string cand =
                        QStringLiteral("%1").arg(w, 6, 10, QLatin1Char('0')).toStdString();
                    for (int k = 0; !stop && k < 20000; ++k) {
                        const std::string day = dayOf(k);
                        const DbParam p[] = {std::string_view(cand), std::string_view(day)};
                        Transaction tx(*db, true);
                        db->exec("INSERT INTO AVALCAND (CDEMPRESA, CDCAND, DTAVALCAND, DSGRAUQUACAN) "
                                 "VALUES ('01', $1, $2, 'Apto')",
                                 p);
                        tx.commit();
                        acked[w].store(k + 1);
                    }
                } catch (const std::exception& e) {
                    qWarning("writer %d: %s", w, e.what());
                    ++failures;
                }
            });
        const auto allHaveWritten = [&] {
            for (auto& a : acked)
                if (a.load() < 20)
                    return false;
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(allHaveWritten(), 60000);

        int before[kWriters];
        for (int w = 0; w < kWriters; ++w)
            before[w] = acked[w].load();
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("copia"));
        const QString said = backup(source.url, file);
        int during = 0;
        for (int w = 0; w < kWriters; ++w)
            during += acked[w].load() - before[w];
        stop = true;
        for (auto& t : writers)
            t.join();
        QCOMPARE(failures.load(), 0);
        QVERIFY2(said.startsWith(QStringLiteral("Cópia de ")), qPrintable(said));
        QVERIFY2(during > 0, "no writer committed while the copy was made: the case shows nothing");
        QVERIFY(!QFile::exists(file + QStringLiteral(".part")));
        QCOMPARE(QFile::permissions(file) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

        const QString restored = restore(file, target.url);
        QVERIFY2(restored.startsWith(QStringLiteral("Restaurado ")), qPrintable(restored));
        auto db = openDatabase(target.url);
        if (target.sqlite())
            QCOMPARE(db->scalarText("PRAGMA integrity_check"), std::string("ok"));
        QCOMPARE(Schema::currentVersion(*db), Schema::latestVersion());
        // Each writer's changes in the copy are a run from its first: all acknowledged before the
        // copy began, maybe some after, and no change missing between two that are there.
        for (int w = 0; w < kWriters; ++w) {
            const std::string cand = QStringLiteral("%1").arg(w, 6, 10, QLatin1Char('0')).toStdString();
            const DbParam p[] = {std::string_view(cand)};
            const auto n = db->scalarInt("SELECT COUNT(*) FROM AVALCAND WHERE CDCAND = $1", p);
            const std::string last =
                db->scalarText("SELECT MAX(DTAVALCAND) FROM AVALCAND WHERE CDCAND = $1", p);
            QVERIFY2(n >= before[w],
                     qPrintable(QStringLiteral("writer %1: %2 of %3").arg(w).arg(n).arg(before[w])));
            QCOMPARE(last, dayOf(static_cast<int>(n) - 1));
        }
        QCOMPARE(db->scalarInt("SELECT COUNT(*) FROM CANDIDATO"), kWriters);
    }

    void aDatabaseInUseIsNotOverwritten_data() { backendRows(); }
    void aDatabaseInUseIsNotOverwritten()
    {
        QFETCH(QString, backend);
        OWN_DB(source, backend);
        OWN_DB(target, backend);
        initWithCandidates(source.url, 3);
        initWithCandidates(target.url, 7);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("copia"));
        backup(source.url, file);
        {
            auto serving = openDatabase(target.url); // a server's connection
            QCOMPARE(serving->scalarInt("SELECT COUNT(*) FROM CANDIDATO"), 7);
            QVERIFY2(refusalOf(file, target.url).contains(QStringLiteral("está em uso")),
                     qPrintable(refusalOf(file, target.url)));
            QCOMPARE(serving->scalarInt("SELECT COUNT(*) FROM CANDIDATO"), 7);
        }
        QVERIFY(restore(file, target.url).contains(QStringLiteral("candidatos: 3,")));
        QCOMPARE(openDatabase(target.url)->scalarInt("SELECT COUNT(*) FROM CANDIDATO"), 3);
    }

    // Without pg_dump the admin gets the command to run, its password left out (libpq takes it from
    // PGPASSWORD or ~/.pgpass); nothing is written.
    void withoutPgDumpTheCommandIsPrinted()
    {
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", "/nonexistent");
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("copia"));
        QString said;
        try {
            backup("postgresql://qrv:segredo@db.office.lan/qrv", file);
        } catch (const qrv::core::Error& e) {
            said = e.text();
        }
        qputenv("PATH", path);
        QVERIFY2(said.contains(QStringLiteral("pg_dump não está instalado")), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("pg_dump --format=custom --no-owner --no-privileges --file=%1 "
                                              "--dbname=postgresql://qrv@db.office.lan/qrv")
                                   .arg(file)),
                 qPrintable(said));
        QVERIFY(!said.contains(QStringLiteral("segredo")));
        QVERIFY(!QFile::exists(file));
    }

    void aBadCopyIsRefused_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("said");
        for (const char* b : {"sqlite", "postgresql"}) {
            const auto row = [&](const char* fault, const char* said) {
                QTest::newRow(
                    qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(b), QLatin1String(fault))))
                    << b << fault << QString::fromUtf8(said);
            };
            row("missing", "o arquivo não existe");
            row("text", b == std::string("sqlite") ? "não é um banco SQLite" : "não é uma cópia do pg_dump");
            row("newer", "mais nova que a deste servidor");
            row("cut short", b == std::string("sqlite") ? "danificado" : "ou está danificada");
        }
        QTest::newRow("sqlite: not ours") << "sqlite"
                                          << "not ours"
                                          << "não é uma cópia de um banco do qrv-server";
        QTest::newRow("sqlite: damaged") << "sqlite"
                                         << "damaged"
                                         << "danificado";
    }
    void aBadCopyIsRefused()
    {
        QFETCH(QString, backend);
        QFETCH(QString, fault);
        QFETCH(QString, said);
        OWN_DB(source, backend);
        OWN_DB(target, backend);
        initWithCandidates(source.url, 300);
        initWithCandidates(target.url, 7);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("copia"));
        if (fault == QLatin1String("newer"))
            openDatabase(source.url)->execScript("INSERT INTO QRV_VERSAO (NRVERSAO) VALUES (99)");
        if (fault == QLatin1String("not ours"))
            openDatabase("sqlite:" + file.toStdString())
                ->execScript("PRAGMA journal_mode=DELETE; CREATE TABLE NOTAS (NOME TEXT, NOTA INTEGER)");
        else if (fault != QLatin1String("missing"))
            backup(source.url, file);
        QFile f(file);
        if (fault == QLatin1String("text")) {
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("nome;nota\nAna;8\n");
        } else if (fault == QLatin1String("cut short")) {
            QVERIFY(f.resize(f.size() / 2));
        } else if (fault == QLatin1String("damaged")) {
            // Pages 1 and 2 hold the header, the schema and the version: every page after them, the
            // tables' own, becomes garbage.
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(2 * 4096));
            f.write(QByteArray(int(f.size()) - 2 * 4096, '\x5a'));
        }
        f.close();
        const QString refused = refusalOf(file, target.url);
        QVERIFY2(refused.contains(said), qPrintable(refused));
        QCOMPARE(openDatabase(target.url)->scalarInt("SELECT COUNT(*) FROM CANDIDATO"), 7);
    }
};

QTEST_GUILESS_MAIN(TestBackup)
#include "test_backup.moc"

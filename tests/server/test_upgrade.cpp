// Upgrades keep the data: a database made by each earlier schema version, as that version was
// released (tests/server/schemas, frozen), is brought to the current version by init and by serve,
// on SQLite and PostgreSQL, keeps every row, and ends with the same tables, columns and indexes as a
// database created at the current version. A failed upgrade leaves the database as it was.
#include "server/app_server.h"
#include "server/db/db.h"
#include "server/init_command.h"
#include "server/schema.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <set>

using namespace qrv::server;

namespace {

// A fresh, empty database of the kind asked for: a file, or a schema of its own in the PostgreSQL
// of QRV_TEST_PG_URL. Not ok (with why) when there is none here.
class FreshDb {
public:
    FreshDb(const QString& backend, QString* why)
    {
        if (backend == QLatin1String("sqlite")) {
            url = "sqlite:" + m_dir.filePath(QStringLiteral("up.db")).toStdString();
            return;
        }
        m_admin = qgetenv("QRV_TEST_PG_URL").toStdString();
        if (m_admin.empty()) {
            *why = QStringLiteral("QRV_TEST_PG_URL is not set: no PostgreSQL here");
            return;
        }
        static int n = 0;
        m_schema = "qrv_up" + std::to_string(QCoreApplication::applicationPid()) + "_" + std::to_string(++n);
        openDatabase(m_admin)->execScript("DROP SCHEMA IF EXISTS " + m_schema + " CASCADE; CREATE SCHEMA " +
                                          m_schema);
        url = m_admin + (m_admin.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" +
              m_schema;
    }
    ~FreshDb()
    {
        if (!m_schema.empty())
            openDatabase(m_admin)->execScript("DROP SCHEMA IF EXISTS " + m_schema + " CASCADE");
    }
    bool ok() const { return !url.empty(); }
    std::string url;

private:
    QTemporaryDir m_dir;
    std::string m_admin, m_schema;
};

std::string script(const QString& name)
{
    QFile f(QStringLiteral(QRV_SCHEMAS_DIR "/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(f.fileName()));
    return f.readAll().toStdString();
}

// The database as an earlier version left it, with a row in every table.
void makeEarlier(const std::string& url, const QString& schemaFile)
{
    auto db = openDatabase(url);
    db->execScript(script(schemaFile));
    db->execScript(script(QStringLiteral("upgrade-data.sql")));
}

// Tables with their columns (name, type, nullability, place in the key) and the indexes: what the
// server's statements rely on.
std::set<std::string> shapeOf(const std::string& url)
{
    auto db = openDatabase(url);
    std::set<std::string> shape;
    const auto collect = [&](const char* sql) {
        auto rows = db->query(sql);
        while (rows->next()) {
            std::string line;
            for (int c = 0; c < rows->columnCount(); ++c)
                line += std::string(rows->text(c)) + "|";
            shape.insert(line);
        }
    };
    if (db->dialect() == Dialect::Sqlite) {
        collect("SELECT m.name, p.name, upper(p.type), p.\"notnull\", p.pk FROM sqlite_master m, "
                "pragma_table_info(m.name) p WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%'");
        collect("SELECT 'index', name, tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL");
    } else {
        collect(
            "SELECT table_name, column_name, data_type, COALESCE(character_maximum_length, 0), is_nullable "
            "FROM information_schema.columns WHERE table_schema = current_schema()");
        collect("SELECT 'index', indexname, tablename FROM pg_indexes WHERE schemaname = current_schema()");
    }
    return shape;
}

// Every row of upgrade-data.sql, as one text.
std::string rowsOf(const std::string& url)
{
    auto db = openDatabase(url);
    std::string all;
    for (const char* sql :
         {"SELECT CDEMPRESA || NMEMPRESA FROM EMPRESA ORDER BY 1",
          "SELECT CDOPERADOR || NMOPERADOR || DSSENHA FROM OPERADOR ORDER BY 1",
          "SELECT CDOPERADOR || CDEMPRESA FROM OPEREMPRESA ORDER BY 1",
          "SELECT CDCAND || NMCANDI FROM CANDIDATO ORDER BY 1",
          "SELECT CDTESTE || NMTESTE FROM TESTESELEC ORDER BY 1",
          "SELECT CDSITUCAND || NMSITUCAND FROM SITUCAND ORDER BY 1",
          "SELECT CDEMPRESA || CDCAND || CDSITUCAND FROM SITUACAOCAND ORDER BY 1",
          "SELECT CDEMPRESA || CDCAND || CDTESTE || DTTESTCAND || NRNTTESTCAND || DSOBTESTCAND || CDSITUCAND "
          "|| "
          "CDOPERADOR || DSGRAUQUALIFIC FROM TESTCAND ORDER BY 1",
          "SELECT CDEMPRESA || CDCAND || DTAVALCAND || DSGRAUQUACAN || DSOBSAVACAND FROM AVALCAND ORDER BY 1",
          "SELECT CDEMPRESA || CDCAND || DTAVALCAND || DTADMISSAO FROM ADMISSAO ORDER BY 1",
          "SELECT DSTOKENHASH || CDOPERADOR FROM SESSAO ORDER BY 1",
          "SELECT CDOPERADOR || NMTABELA || TPOPERACAO || DSCHAVE || DSVALORNOVO FROM AUDITORIA ORDER BY "
          "NRAUDITORIA"}) {
        auto rows = db->query(sql);
        while (rows->next())
            all += std::string(rows->text(0)) + "\n";
    }
    return all;
}

QString initQuietly(const std::string& url)
{
    QString out;
    QTextStream ts(&out);
    InitOptions o;
    o.dbUrl = url;
    InitCommand::run(o, ts);
    return out;
}

void serveOnce(const std::string& url)
{
    ServeOptions o;
    o.dbUrl = url;
    o.port = 0;
    o.log = nullptr;
    AppServer server(o);
    server.bind();
}

std::string column(const std::string& url, const std::string& sql)
{
    return openDatabase(url)->scalarText(sql);
}

} // namespace

#define FRESH_DB(var, backend)                                                                               \
    QString var##Why;                                                                                        \
    FreshDb var(backend, &var##Why);                                                                         \
    if (!var.ok())                                                                                           \
    QSKIP(qPrintable(var##Why))

class TestUpgrade : public QObject {
    Q_OBJECT
private slots:
    void everyEarlierVersionIsBroughtToTheCurrentOne_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("schema");
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("by"); // init or serve
        const struct {
            const char* backend;
            const char* file;
            int version;
        } earlier[] = {{"sqlite", "v1-rowid.sqlite.sql", 1},
                       {"sqlite", "v1.sqlite.sql", 1},
                       {"sqlite", "v2.sqlite.sql", 2},
                       {"postgresql", "v1.postgresql.sql", 1},
                       {"postgresql", "v2.postgresql.sql", 2}};
        for (const auto& e : earlier)
            for (const char* by : {"init", "serve"})
                QTest::newRow(
                    qPrintable(QStringLiteral("%1 by %2").arg(QLatin1String(e.file), QLatin1String(by))))
                    << e.backend << e.file << e.version << by;
    }
    void everyEarlierVersionIsBroughtToTheCurrentOne()
    {
        QFETCH(QString, backend);
        QFETCH(QString, schema);
        QFETCH(int, version);
        QFETCH(QString, by);
        FRESH_DB(old, backend);
        FRESH_DB(fresh, backend);
        makeEarlier(old.url, schema);
        QCOMPARE(Schema::currentVersion(*openDatabase(old.url)), version);
        const std::string before = rowsOf(old.url);

        if (by == QLatin1String("init"))
            QCOMPARE(initQuietly(old.url), QStringLiteral("Esquema atualizado da versão %1 para a %2.\n")
                                               .arg(version)
                                               .arg(Schema::latestVersion()));
        else
            serveOnce(old.url);

        QCOMPARE(Schema::currentVersion(*openDatabase(old.url)), Schema::latestVersion());
        QCOMPARE(rowsOf(old.url), before);
        initQuietly(fresh.url);
        QCOMPARE(shapeOf(old.url), shapeOf(fresh.url));
        // Rows written before version 2 now name their company and candidate.
        if (version < 2)
            QCOMPARE(column(old.url,
                            "SELECT COUNT(*) FROM AUDITORIA WHERE CDEMPRESA = '01' AND CDCAND = '000001'"),
                     std::string("2"));
        // Once more changes nothing.
        QCOMPARE(initQuietly(old.url),
                 QStringLiteral("Esquema já na versão %1.\n").arg(Schema::latestVersion()));
    }

    // A step that fails (here: the table the last step makes is in the way) rolls back every step of
    // that upgrade, the ones that had worked included.
    void aFailedUpgradeLeavesTheDatabaseAsItWas_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("schema");
        QTest::newRow("sqlite") << "sqlite"
                                << "v1.sqlite.sql";
        QTest::newRow("postgresql") << "postgresql"
                                    << "v1.postgresql.sql";
    }
    void aFailedUpgradeLeavesTheDatabaseAsItWas()
    {
        QFETCH(QString, backend);
        QFETCH(QString, schema);
        FRESH_DB(db, backend);
        makeEarlier(db.url, schema);
        openDatabase(db.url)->execScript("CREATE TABLE IDEMPOTENCIA (X INTEGER)");
        const auto shape = shapeOf(db.url);
        const std::string rows = rowsOf(db.url);
        QVERIFY_THROWS_EXCEPTION(std::exception, initQuietly(db.url));
        QVERIFY_THROWS_EXCEPTION(std::exception, serveOnce(db.url));
        QCOMPARE(Schema::currentVersion(*openDatabase(db.url)), 1);
        QCOMPARE(shapeOf(db.url), shape); // version 2's columns and index are not there
        QCOMPARE(rowsOf(db.url), rows);
    }

    // serve brings an earlier database up, but never creates one nor serves a later one.
    void serveRefusesANewerOrEmptyDatabase_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("postgresql") << "postgresql";
    }
    void serveRefusesANewerOrEmptyDatabase()
    {
        QFETCH(QString, backend);
        FRESH_DB(db, backend);
        if (backend == QLatin1String("postgresql"))
            QVERIFY_THROWS_EXCEPTION(std::exception, serveOnce(db.url));
        initQuietly(db.url);
        openDatabase(db.url)->execScript("INSERT INTO QRV_VERSAO (NRVERSAO) VALUES (99)");
        QVERIFY_THROWS_EXCEPTION(std::exception, serveOnce(db.url));
        QCOMPARE(Schema::currentVersion(*openDatabase(db.url)), 99);
    }
};

QTEST_GUILESS_MAIN(TestUpgrade)
#include "test_upgrade.moc"

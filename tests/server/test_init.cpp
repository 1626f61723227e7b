// qrv-server init on SQLite and PostgreSQL: the versioned schema, operators and grants, idempotence,
// the demo data set, and refusals that leave the database as it was.
#include "server_fixture.h"

#include "core/column_widths.h"
#include "core/errors.h"
#include "server/auth/password_hash.h"
#include "server/db/db.h"
#include "server/demo_data.h"
#include "server/init_command.h"
#include "server/schema.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

using namespace qrv::server;
using qrv::test::backendRows;

namespace {

// A fresh, empty database of the kind asked for; null (with why) when there is none here.
class FreshDb {
public:
    // Sets url only once the database can be used, so an empty url is what ok() reads as "none
    // here". For SQLite only a path is put together, inside a temporary directory of this object,
    // so no two objects share a file.
    FreshDb(const QString& backend, QString* why)
    {
        if (backend == QLatin1String("sqlite")) {
            url = "sqlite:" + m_dir.filePath(QStringLiteral("init.db")).toStdString();
            return;
        }
        // Kept beyond the constructor because the destructor needs the same URL, without the
        // search path, to drop the schema.
        m_admin = qgetenv("QRV_TEST_PG_URL").toStdString();
        if (m_admin.empty()) {
            *why = QStringLiteral("QRV_TEST_PG_URL is not set: no PostgreSQL here");
            return;
        }
        // The process id keeps test programs running side by side apart, and the counter keeps the
        // rows of one run apart: process 4242 makes qrv_init4242_1, then qrv_init4242_2.
        static int n = 0;
        m_schema =
            "qrv_init" + std::to_string(QCoreApplication::applicationPid()) + "_" + std::to_string(++n);
        // The drop comes first because process ids are reused: a run that died before its
        // destructor may have left a schema of this very name, and CREATE SCHEMA would then fail.
        openDatabase(m_admin)->execScript("DROP SCHEMA IF EXISTS " + m_schema + " CASCADE; CREATE SCHEMA " +
                                          m_schema);
        // The search path travels in the URL, so each connection opened from it, by the init
        // command or by a check, works in this schema without naming it. %3D is an encoded "=",
        // needed inside a parameter's value. With no "?" in the URL yet, the end becomes
        // "?options=-csearch_path%3Dqrv_init4242_1"; otherwise it is joined with "&".
        url = m_admin + (m_admin.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" +
              m_schema;
    }
    // m_schema is empty for SQLite and for a skipped PostgreSQL row, so nothing is dropped there.
    // CASCADE is needed because the schema still holds the tables init made.
    ~FreshDb()
    {
        if (!m_schema.empty())
            openDatabase(m_admin)->execScript("DROP SCHEMA IF EXISTS " + m_schema + " CASCADE");
    }
    bool ok() const { return !url.empty(); }
    std::string url;

private:
    // Removes its directory, and the SQLite file in it, when the FreshDb goes, so the url must not
    // be used after that.
    QTemporaryDir m_dir;
    std::string m_admin, m_schema;
};

// A null password leaves the field as InitOptions starts it, which is how the tests say "no
// password given". The operator's name is derived from the code: TESTE becomes "Operador TESTE".
InitOptions options(const std::string& url, const char* op, const QStringList& companies,
                    const char* password)
{
    InitOptions o;
    o.dbUrl = url;
    o.operatorCode = QString::fromLatin1(op);
    o.operatorName = QStringLiteral("Operador %1").arg(QLatin1String(op));
    o.companies = companies;
    if (password)
        o.password = QString::fromLatin1(password);
    return o;
}

// Returns what the command printed. An error is not caught here, so a test that expects success
// fails by the exception; refusal() is the wrapper for the other case.
QString run(const InitOptions& o)
{
    QString out;
    QTextStream ts(&out);
    InitCommand::run(o, ts);
    return out;
}

// Gives the message of the error, or an empty string when the command went through, so comparing
// with an expected message also fails on a command that was wrongly accepted. Other kinds of
// exception pass on to the test.
QString refusal(const InitOptions& o)
{
    try {
        run(o);
    } catch (const qrv::core::Error& e) {
        return e.text();
    }
    return {};
}

// Opens a connection for this one query, so a check reads what the command left in the database
// and nothing held by the command's own connection.
std::int64_t count(const std::string& url, const std::string& sql)
{
    return openDatabase(url)->scalarInt(sql);
}

std::string text(const std::string& url, const std::string& sql)
{
    return openDatabase(url)->scalarText(sql);
}

// Every row of the demo tables, as one text, to compare two loads.
std::string digest(const std::string& url)
{
    auto db = openDatabase(url);
    std::string all;
    // Each query is ordered because SQL promises no order without it, and two equal loads could
    // then differ as text. The columns that may be NULL go through COALESCE, since one NULL
    // operand of || makes the whole row NULL.
    for (const char* sql :
         {"SELECT CDCAND || '|' || NMCANDI FROM CANDIDATO ORDER BY CDCAND",
          "SELECT CDEMPRESA || CDCAND || CDTESTE || DTTESTCAND || COALESCE(NRNTTESTCAND, '') || "
          "COALESCE(CDSITUCAND, '') FROM TESTCAND ORDER BY 1",
          "SELECT CDEMPRESA || CDCAND || DTAVALCAND || COALESCE(DSGRAUQUACAN, '') FROM AVALCAND ORDER BY 1",
          "SELECT CDEMPRESA || CDCAND || CDSITUCAND FROM SITUACAOCAND ORDER BY 1",
          "SELECT CDEMPRESA || CDCAND || DTAVALCAND || DTADMISSAO FROM ADMISSAO ORDER BY 1"}) {
        auto rows = db->query(sql);
        while (rows->next())
            all += std::string(rows->text(0)) + "\n";
    }
    return all;
}

} // namespace

// A macro and not a function because QFETCH declares `backend` in the calling test, where later
// lines may use it, and QSKIP has to return from that test. FRESH_DB(db) declares db and dbWhy; db
// lives to the end of the test, and its database with it.
#define FRESH_DB(var)                                                                                        \
    QFETCH(QString, backend);                                                                                \
    QString var##Why;                                                                                        \
    FreshDb var(backend, &var##Why);                                                                         \
    if (!var.ok())                                                                                           \
    QSKIP(qPrintable(var##Why))

// Qt Test calls each slot once per row of the slot with the same name and "_data". As FRESH_DB is
// run in each call, no row sees tables or operators left by another, and the order of the tests
// does not matter.
class TestInit : public QObject {
    Q_OBJECT
private slots:
    void createsSchemaOperatorAndGrants_data() { backendRows(); }
    void createsSchemaOperatorAndGrants()
    {
        FRESH_DB(db);
        // Compares the whole output, so the wording, the line order and the order of the companies
        // are all fixed here. The version comes from Schema, and a new schema version needs no
        // edit of this text.
        QCOMPARE(
            run(options(db.url, "TESTE", {"01", "02"}, "s3nha")),
            QStringLiteral("Esquema criado na versão %1.\nOperador TESTE gravado com acesso a: 01, 02.\n")
                .arg(Schema::latestVersion()));
        QCOMPARE(Schema::currentVersion(*openDatabase(db.url)), Schema::latestVersion());
        const std::string hash = text(db.url, "SELECT DSSENHA FROM OPERADOR WHERE CDOPERADOR = 'TESTE'");
        QVERIFY(hash.starts_with("$argon2id$")); // memory-hard, salted, never the password itself
        // The hash is salted and differs from run to run, so it cannot be compared with a fixed
        // text; verifying the password against it is the check that works.
        QVERIFY(PasswordHash::verify(hash, "s3nha"));
        QCOMPARE(count(db.url, "SELECT COUNT(*) FROM OPEREMPRESA WHERE CDOPERADOR = 'TESTE'"), 2);
        // The options carry company codes only, so a company made by init is named after its code:
        // 02 becomes "Empresa 02".
        QCOMPARE(text(db.url, "SELECT NMEMPRESA FROM EMPRESA WHERE CDEMPRESA = '02'"),
                 std::string("Empresa 02"));
        // Checks two things at once: a missing table makes the query fail, and a row in one of
        // them means init wrote data nobody asked for.
        for (const char* table : {"AUDITORIA", "SESSAO", "CANDIDATO", "TESTCAND", "AVALCAND", "ADMISSAO"})
            QCOMPARE(count(db.url, std::string("SELECT COUNT(*) FROM ") + table), 0);
    }

    // The widths the packets and the client take from core/column_widths.h are the ones the
    // schema declares, column by column.
    void columnWidthsAsDeclared_data()
    {
        namespace width = qrv::core::width;
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<int>("width");
        // A code column is listed once for each table checked for it, CDCAND for four of them,
        // because each table declares its own width and one of them could drift from the shared
        // constant. A new width constant is checked only if it gets a row here.
        const struct {
            const char* table;
            const char* column;
            int width;
        } columns[] = {{"EMPRESA", "CDEMPRESA", width::CDEMPRESA},
                       {"CANDIDATO", "CDCAND", width::CDCAND},
                       {"CANDIDATO", "NMCANDI", width::NMCANDI},
                       {"TESTESELEC", "CDTESTE", width::CDTESTE},
                       {"TESTESELEC", "NMTESTE", width::NMTESTE},
                       {"SITUCAND", "CDSITUCAND", width::CDSITUCAND},
                       {"SITUCAND", "NMSITUCAND", width::NMSITUCAND},
                       {"OPERADOR", "CDOPERADOR", width::CDOPERADOR},
                       {"OPERADOR", "NMOPERADOR", width::NMOPERADOR},
                       {"TESTCAND", "CDEMPRESA", width::CDEMPRESA},
                       {"TESTCAND", "CDCAND", width::CDCAND},
                       {"TESTCAND", "CDTESTE", width::CDTESTE},
                       {"TESTCAND", "NRNTTESTCAND", width::NRNTTESTCAND},
                       {"TESTCAND", "DSOBTESTCAND", width::DSOBTESTCAND},
                       {"TESTCAND", "CDSITUCAND", width::CDSITUCAND},
                       {"TESTCAND", "CDOPERADOR", width::CDOPERADOR},
                       {"TESTCAND", "DSGRAUQUALIFIC", width::DSGRAUQUALIFIC},
                       {"AVALCAND", "CDCAND", width::CDCAND},
                       {"AVALCAND", "DSGRAUQUACAN", width::DSGRAUQUACAN},
                       {"AVALCAND", "DSOBSAVACAND", width::DSOBSAVACAND},
                       {"SITUACAOCAND", "CDCAND", width::CDCAND},
                       {"SITUACAOCAND", "CDSITUCAND", width::CDSITUCAND}};
        // Crosses the 22 columns with both backends, giving 44 rows named like "sqlite:
        // CANDIDATO.CDCAND". The backend column is filled here, as backendRows() would add rows
        // without a table or a width.
        for (const char* backend : {"sqlite", "postgresql"})
            for (const auto& c : columns)
                QTest::addRow("%s: %s.%s", backend, c.table, c.column)
                    << QString::fromLatin1(backend) << QString::fromLatin1(c.table)
                    << QString::fromLatin1(c.column) << c.width;
    }
    void columnWidthsAsDeclared()
    {
        FRESH_DB(db);
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(int, width);
        run(options(db.url, "TESTE", {"01"}, "s3nha"));
        auto conn = openDatabase(db.url);
        // Named copies, because the parameters below are string views that own nothing: a view of
        // a temporary toStdString() would dangle before the query ran.
        const std::string t = table.toStdString(), c = column.toStdString();
        const DbParam p[] = {std::string_view(t), std::string_view(c)};
        // SQLite keeps the declared type as text and does not enforce the length, so the
        // declaration itself is compared: a width of 12 must read "VARCHAR(12)".
        if (conn->dialect() == Dialect::Sqlite) {
            QCOMPARE(QString::fromStdString(
                         conn->scalarText("SELECT type FROM pragma_table_info($1) WHERE name = $2", p)),
                     QStringLiteral("VARCHAR(%1)").arg(width));
        } else {
            // PostgreSQL folds unquoted names to lower case, and its catalogue is searched by
            // exact text, so CDCAND has to be asked for as cdcand.
            const std::string lt = table.toLower().toStdString(), lc = column.toLower().toStdString();
            const DbParam lp[] = {std::string_view(lt), std::string_view(lc)};
            // current_schema() limits the search to the schema of this FreshDb. Other schemas of
            // the same database may hold tables of the same names.
            QCOMPARE(conn->scalarInt(
                         "SELECT character_maximum_length FROM information_schema.columns"
                         " WHERE table_schema = current_schema() AND table_name = $1 AND column_name = $2",
                         lp),
                     static_cast<std::int64_t>(width));
        }
    }

    void runningAgainTouchesNothingElse_data() { backendRows(); }
    void runningAgainTouchesNothingElse()
    {
        FRESH_DB(db);
        run(options(db.url, "TESTE", {"01"}, "primeira"));
        // One row that init never makes and one company name changed from what init gave it: both
        // would show if a later run emptied or rewrote the tables.
        openDatabase(db.url)->execScript("INSERT INTO CANDIDATO (CDCAND, NMCANDI) VALUES ('000001', 'Ana');"
                                         "UPDATE EMPRESA SET NMEMPRESA = 'Matriz' WHERE CDEMPRESA = '01'");
        // The stored hash and not the password is remembered. Hashing the same password again
        // would take a new salt, so an equal text later shows that the hash was not written anew.
        const std::string before = text(db.url, "SELECT DSSENHA FROM OPERADOR WHERE CDOPERADOR = 'TESTE'");

        // Another operator: added, granted; everything else as it was.
        const QString out = run(options(db.url, "OUTRO", {"01", "03"}, "outra"));
        QVERIFY(out.startsWith(QStringLiteral("Esquema já na versão")));
        QCOMPARE(count(db.url, "SELECT COUNT(*) FROM CANDIDATO"), 1);
        // Company 01 was named in the second run too; as it already existed, its changed name must
        // survive and not return to "Empresa 01".
        QCOMPARE(text(db.url, "SELECT NMEMPRESA FROM EMPRESA WHERE CDEMPRESA = '01'"), std::string("Matriz"));
        QCOMPARE(text(db.url, "SELECT DSSENHA FROM OPERADOR WHERE CDOPERADOR = 'TESTE'"), before);
        // One grant from the first run, TESTE on 01, and two from the second, OUTRO on 01 and 03.
        QCOMPARE(count(db.url, "SELECT COUNT(*) FROM OPEREMPRESA"), 3);

        // The same operator again, no password: keeps its password, gets the new grant.
        InitOptions again = options(db.url, "TESTE", {"02"}, nullptr);
        // options() would give "Operador TESTE" again, the name already stored, and an update
        // could not be told from no update.
        again.operatorName = QStringLiteral("Novo Nome");
        run(again);
        QCOMPARE(text(db.url, "SELECT DSSENHA FROM OPERADOR WHERE CDOPERADOR = 'TESTE'"), before);
        QCOMPARE(text(db.url, "SELECT NMOPERADOR FROM OPERADOR WHERE CDOPERADOR = 'TESTE'"),
                 std::string("Novo Nome"));
        // Grants add up: 01 from the first run stays and 02 joins it. A run that replaced the list
        // would leave 1.
        QCOMPARE(count(db.url, "SELECT COUNT(*) FROM OPEREMPRESA WHERE CDOPERADOR = 'TESTE'"), 2);

        // With a password: the password changes.
        run(options(db.url, "TESTE", {}, "segunda"));
        // This run named no company, which is accepted for an operator that exists. The check is
        // by verification because the new salt is unknown.
        QVERIFY(PasswordHash::verify(text(db.url, "SELECT DSSENHA FROM OPERADOR WHERE CDOPERADOR = 'TESTE'"),
                                     "segunda"));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QStringList>("companies");
        QTest::addColumn<bool>("withPassword");
        QTest::addColumn<QString>("error");
        for (const char* b : {"sqlite", "postgresql"}) {
            // The array returned lives until the end of the statement that uses it, long enough
            // for newRow() to take the name from it.
            const auto name = [&](const char* what) { return QByteArray(b) + ": " + what; };
            // The only row without a password. The others give one, so that the code under test is
            // the sole reason to refuse.
            QTest::newRow(name("a new operator without a password"))
                << b << "NOVO" << QStringList{"01"} << false
                << "Defina a senha do operador NOVO na variável de ambiente QRV_PASSWORD.";
            // The code has 14 characters against a limit of 12. The message states the limit, so a
            // change of that width must be followed here.
            QTest::newRow(name("an operator code too long"))
                << b << "OPERADOR_LONGO" << QStringList{"01"} << true
                << "O código de operador \"OPERADOR_LONGO\" tem mais de 12 caracteres.";
            QTest::newRow(name("a company code too long"))
                << b << "NOVO" << QStringList{"001"} << true
                << "O código de empresa \"001\" tem mais de 2 caracteres.";
            QTest::newRow(name("an empty company code"))
                << b << "NOVO" << QStringList{""} << true << "Código de empresa vazio em --company.";
        }
    }
    void refusals()
    {
        FRESH_DB(db);
        QFETCH(QString, op);
        QFETCH(QStringList, companies);
        QFETCH(bool, withPassword);
        QFETCH(QString, error);
        // options() takes the operator as a plain C string while the row holds a QString, so the
        // code is set afterwards. The operator name stays "Operador " in all rows.
        InitOptions o = options(db.url, "", companies, withPassword ? "x" : nullptr);
        o.operatorCode = op;
        QCOMPARE(refusal(o), error);
        // Refused before any change: not even the schema was made.
        QCOMPARE(Schema::currentVersion(*openDatabase(db.url)), 0);
    }

    void refusesASchemaNewerThanItself_data() { backendRows(); }
    void refusesASchemaNewerThanItself()
    {
        FRESH_DB(db);
        run(options(db.url, "TESTE", {"01"}, "x"));
        // The row is added beside those init wrote, and the database then counts as being at
        // version 99.
        openDatabase(db.url)->execScript("INSERT INTO QRV_VERSAO (NRVERSAO) VALUES (99)");
        // TESTE exists already, so leaving out the password is no reason to refuse, and the
        // version is what remains. Only the start is compared, as the rest of the message is not
        // fixed here.
        QVERIFY(refusal(options(db.url, "TESTE", {}, nullptr))
                    .startsWith(QStringLiteral("O banco está na versão 99")));
    }

    // Version 2 gives audit rows their company and candidate codes, read from the key where it is
    // a JSON object holding both as texts of their widths; every other key leaves both empty.
    void auditRowsGetTheirCodesOnUpgrade_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("codes"); // "company/candidate", "" when left empty
        for (const char* b : {"sqlite", "postgresql"}) {
            const auto name = [&](const char* what) { return QByteArray(b) + ": " + what; };
            // Members besides the two codes, here the test and its date, must not get in the way.
            QTest::newRow(name("a test result's key"))
                << b << R"({"CDEMPRESA":"01","CDCAND":"000001","CDTESTE":"001","DTTESTCAND":"2025-03-10"})"
                << "01/000001";
            // Widths count characters, not bytes: "0é" takes three bytes in UTF-8 but is two
            // characters, and so still fits the company's width of 2.
            QTest::newRow(name("a situation's key, accents")) << b << R"({"CDEMPRESA":"0é","CDCAND":"ção"})"
                                                              << "0é/ção";
            QTest::newRow(name("a candidate code of 12"))
                << b << R"({"CDEMPRESA":"02","CDCAND":"123456789012"})"
                << "02/123456789012";
            // One character over the limit that the row before just meets. The company code alone
            // would fit, yet it is left empty too.
            QTest::newRow(name("a candidate code of 13"))
                << b << R"({"CDEMPRESA":"02","CDCAND":"1234567890123"})"
                << "";
            QTest::newRow(name("no candidate")) << b << R"({"CDEMPRESA":"01"})"
                                                << "";
            // A JSON number is not turned into text, so 1 does not become the candidate code "1".
            QTest::newRow(name("a number for a code")) << b << R"({"CDEMPRESA":"01","CDCAND":1})"
                                                       << "";
            QTest::newRow(name("a null code")) << b << R"({"CDEMPRESA":"01","CDCAND":null})"
                                               << "";
            QTest::newRow(name("an array")) << b << R"(["01","000001"])"
                                            << "";
            QTest::newRow(name("free text")) << b << "empresa 01, candidato 000001"
                                             << "";
            // The closing brace is missing. Such a key must be passed over and not stop the
            // upgrade, since the other checks expect the command to finish.
            QTest::newRow(name("broken JSON")) << b << R"({"CDEMPRESA":"01","CDCAND":"000001")"
                                               << "";
        }
    }
    void auditRowsGetTheirCodesOnUpgrade()
    {
        FRESH_DB(db);
        QFETCH(QString, key);
        QFETCH(QString, codes);
        {
            // Opened in a block of its own so that it is closed before the init command opens its
            // connection to the same database.
            auto conn = openDatabase(db.url);
            // Returns the version found before the upgrade, 0 for an empty database. Stopping at 1
            // lets the audit row be written as it was before the codes had columns.
            QCOMPARE(Schema::upgradeTo(*conn, 1), 0);
            const std::string k = key.toStdString();
            const DbParam p[] = {std::string_view(k)};
            // Names only the columns of version 1, so whatever the codes hold later was put there
            // by the upgrade.
            conn->exec("INSERT INTO AUDITORIA (DTAUDITORIA, CDOPERADOR, NMTABELA, TPOPERACAO, DSCHAVE)"
                       " VALUES ('2025-01-02 03:04:05', 'TESTE', 'TESTCAND', 'I', $1)",
                       p);
        }
        QCOMPARE(run(options(db.url, "TESTE", {"01"}, "x")),
                 QStringLiteral(
                     "Esquema atualizado da versão 1 para a %1.\nOperador TESTE gravado com acesso a: 01.\n")
                     .arg(Schema::latestVersion()));
        // The table has a single row, so one scalar is the whole result. With either code NULL the
        // joined text is NULL and reads as "", which does not tell one empty code from two; the
        // next check does.
        QCOMPARE(QString::fromStdString(
                     text(db.url, "SELECT COALESCE(CDEMPRESA || '/' || CDCAND, '') FROM AUDITORIA")),
                 codes);
        QCOMPARE(
            count(db.url, "SELECT COUNT(*) FROM AUDITORIA WHERE (CDEMPRESA IS NULL) <> (CDCAND IS NULL)"), 0);
        // The lookup by company and candidate has its index.
        QCOMPARE(
            count(db.url, backend == QLatin1String("sqlite")
                              ? "SELECT COUNT(*) FROM sqlite_master WHERE name = 'AUDITORIA_CAND'"
                              : "SELECT CASE WHEN to_regclass('auditoria_cand') IS NULL THEN 0 ELSE 1 END"),
            1);
    }

    void demoDataSet_data() { backendRows(); }
    void demoDataSet()
    {
        FRESH_DB(db);
        InitOptions o;
        o.dbUrl = db.url;
        o.demoCandidates = 300;
        // No operator was named, so the demo operator DEMO is meant, and as a new operator it
        // needs a password. The same options then go through once the password is set.
        QCOMPARE(refusal(o),
                 QStringLiteral("Defina a senha do operador DEMO na variável de ambiente QRV_PASSWORD."));
        o.password = QStringLiteral("demo");
        run(o);
        QCOMPARE(count(db.url, "SELECT COUNT(*) FROM EMPRESA"), 3);
        QCOMPARE(count(db.url, "SELECT COUNT(*) FROM TESTESELEC"), 15);
        QCOMPARE(count(db.url, "SELECT COUNT(*) FROM SITUCAND"), 8);
        QCOMPARE(count(db.url, "SELECT COUNT(*) FROM CANDIDATO"), 300);
        QVERIFY(count(db.url, "SELECT COUNT(*) FROM TESTCAND") > 300);
        QVERIFY(count(db.url, "SELECT COUNT(*) FROM AVALCAND") > 300);
        QVERIFY(count(db.url, "SELECT COUNT(*) FROM ADMISSAO") > 0);
        // Two grants for three companies, and the next check shows that 03 is the one left out, so
        // the demo data holds a company its operator may not open.
        QCOMPARE(count(db.url, "SELECT COUNT(*) FROM OPEREMPRESA WHERE CDOPERADOR = 'DEMO'"), 2);
        QCOMPARE(
            count(db.url, "SELECT COUNT(*) FROM OPEREMPRESA WHERE CDOPERADOR = 'DEMO' AND CDEMPRESA = '03'"),
            0);
        QCOMPARE(text(db.url, "SELECT NMEMPRESA FROM EMPRESA WHERE CDEMPRESA = '01'"),
                 std::string("Matriz São Paulo"));
        // Three years back from today, no later than today.
        const QDate today = QDate::currentDate();
        const std::string oldest = text(db.url, "SELECT MIN(DTTESTCAND) FROM TESTCAND");
        const std::string newest = text(db.url, "SELECT MAX(DTAVALCAND) FROM AVALCAND");
        // Dates are stored as yyyy-MM-dd text, whose alphabetical order is the order in time, so
        // plain string comparison is enough. The bound is 1095 days back.
        QVERIFY(oldest >= today.addDays(-3 * 365).toString(QStringLiteral("yyyy-MM-dd")).toStdString());
        QVERIFY(newest <= today.toString(QStringLiteral("yyyy-MM-dd")).toStdString());
        // Every hiring refers to an evaluation of its candidate.
        QCOMPARE(count(db.url,
                       "SELECT COUNT(*) FROM ADMISSAO a WHERE NOT EXISTS (SELECT 1 FROM AVALCAND v WHERE "
                       "v.CDEMPRESA = a.CDEMPRESA AND v.CDCAND = a.CDCAND AND v.DTAVALCAND = a.DTAVALCAND)"),
                 0);

        // Loading again changes nothing; the same count and day give the same rows anywhere.
        const std::string first = digest(db.url);
        run(o);
        QCOMPARE(digest(db.url), first);
        QTemporaryDir other;
        const std::string otherUrl = "sqlite:" + other.filePath(QStringLiteral("o.db")).toStdString();
        // The fields are given by position, so reordering InitOptions changes what this line says.
        // The second database is SQLite for both rows, which makes the PostgreSQL row a comparison
        // between the two engines.
        run(InitOptions{otherUrl, 300, {}, {}, {}, QStringLiteral("demo")});
        QCOMPARE(digest(otherUrl), first);
    }
};

QTEST_GUILESS_MAIN(TestInit)
#include "test_init.moc"

// TADOIBQuery on the shared read-only connection dtmDBGeral: SQLite file, and PostgreSQL when
// QRV_TEST_PG_URL is set.
#include "framework/connection/adoib_query.h"
#include "framework/connection/dtm_db_geral.h"
#include "gui_test.h"

#include "core/client_data_set.h"
#include "core/data_source.h"
#include "core/errors.h"
#include "core/field.h"

#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

using namespace qrv::fw;
using qrv::core::FieldType;

namespace {

// Run one by one, in order, by prepare on both databases. The tests count on these values: five
// TESTESELEC rows, a doubled quote that is stored as a single one, and a second MEDIDA row that is
// null in all but its code.
const QStringList kSchema{
    QStringLiteral("CREATE TABLE TESTESELEC (CDTESTE CHAR(3) PRIMARY KEY, NMTESTE VARCHAR(20))"),
    QStringLiteral("CREATE TABLE MEDIDA (CDMEDIDA INTEGER, VLMEDIDA DOUBLE PRECISION, DTMEDIDA DATE, "
                   "DSMEDIDA VARCHAR(30))"),
    QStringLiteral("INSERT INTO TESTESELEC VALUES ('001', 'Português')"),
    QStringLiteral("INSERT INTO TESTESELEC VALUES ('002', 'Matemática')"),
    QStringLiteral("INSERT INTO TESTESELEC VALUES ('003', 'Raciocínio Lógico')"),
    QStringLiteral("INSERT INTO TESTESELEC VALUES ('004', 'Inglês')"),
    QStringLiteral("INSERT INTO TESTESELEC VALUES ('005', 'Redação')"),
    QStringLiteral("INSERT INTO MEDIDA VALUES (7, 8.5, '2026-03-05', 'com '' aspas')"),
    QStringLiteral("INSERT INTO MEDIDA VALUES (9, NULL, NULL, NULL)"),
};

// Creates the tables over a writable connection of its own, then closes it.
QString prepare(const QString& driver, const std::function<void(QSqlDatabase&)>& configure)
{
    // Stays empty on success, which is what callers check.
    QString error;
    {
        // The inner block makes db and q go out of scope before removeDatabase; Qt warns and
        // breaks open queries when a connection is removed while still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, QStringLiteral("setup"));
        configure(db);
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            // Dropping first lets the setup run again on a database that already has the tables.
            q.exec(QStringLiteral("DROP TABLE IF EXISTS TESTESELEC"));
            q.exec(QStringLiteral("DROP TABLE IF EXISTS MEDIDA"));
            // A failing statement does not stop the loop, so with several failures the last one is
            // reported.
            for (const QString& sql : kSchema)
                if (!q.exec(sql))
                    error = q.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("setup"));
    return error;
}

// Declares the persistent fields for TESTESELEC queries. Opening then requires both columns in the
// result, which failuresAreClearErrors uses by selecting only one.
void declareTests(TADOIBQuery& q)
{
    q.addField(QStringLiteral("CDTESTE"), FieldType::String, 3, QStringLiteral("Código"));
    q.addField(QStringLiteral("NMTESTE"), FieldType::String, 20, QStringLiteral("Nome"));
}

} // namespace

// The SQLite file is made once, before the first test; init and cleanup then open and close the
// shared connection around every test. Since that connection only reads, the tests can share the
// one file without affecting each other.
class TestAdoibQuery : public qrv::test::GuiTest {
    Q_OBJECT
    QTemporaryDir m_dir;

    // Lives in the temporary directory, so it is removed together with m_dir.
    QString sqlitePath() const { return m_dir.filePath(QStringLiteral("geral.db")); }

private slots:
    void initTestCase()
    {
        // Must come before init first runs, because DtmDBGeral refuses a SQLite file that does not
        // exist.
        const QString error = prepare(QStringLiteral("QSQLITE"),
                                      [this](QSqlDatabase& db) { db.setDatabaseName(sqlitePath()); });
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    void init() { DtmDBGeral::open(QStringLiteral("sqlite:") + sqlitePath()); }
    // Also runs after tests that have closed the connection themselves, so close must accept being
    // called twice.
    void cleanup() { DtmDBGeral::close(); }

    void declaredFieldsBehindADataSource()
    {
        QCOMPARE(DtmDBGeral::dialect(), DtmDBGeral::Dialect::SQLite);
        TADOIBQuery qry(nullptr, QStringLiteral("qryPesqTest"));
        qry.SQL = QStringLiteral("SELECT CDTESTE, NMTESTE FROM TESTESELEC ORDER BY CDTESTE");
        qry.SQL_IB = qry.SQL;
        declareTests(qry);
        qrv::core::DataSource dts(nullptr, QStringLiteral("dtsPesqTest"));
        // Attached while the query is still closed; the source has to cope with the data set
        // opening, closing and opening again behind it.
        dts.setDataSet(&qry.Query());
        // A query that was never opened counts as empty and does not throw; the same holds after
        // Close.
        QVERIFY(qry.IsEmpty());
        qry.Open();
        QVERIFY(!qry.IsEmpty());
        QCOMPARE(qry.RecordCount(), 5);
        QCOMPARE(qry.Query().recNo(), 1);
        QCOMPARE(qry.FieldByName(QStringLiteral("NMTESTE")).asString(), QStringLiteral("Português"));
        QCOMPARE(qry.FieldByName(QStringLiteral("CDTESTE")).label(), QStringLiteral("Código"));
        QVERIFY(qry.FieldByName(QStringLiteral("CDTESTE")).readOnly);
        // Moves away from the first row, so that finding 001 after the second Open shows the
        // cursor really starts over.
        qry.Query().last();
        QCOMPARE(qry.FieldByName(QStringLiteral("CDTESTE")).asString(), QStringLiteral("005"));
        qry.Close();
        QVERIFY(qry.IsEmpty());
        QVERIFY(!qry.active());
        qry.Open(); // every open reads the table afresh, on the first row
        QCOMPARE(qry.FieldByName(QStringLiteral("CDTESTE")).asString(), QStringLiteral("001"));
        QVERIFY_THROWS_EXCEPTION(qrv::core::DataSetError, qry.FieldByName(QStringLiteral("XX")));
    }

    void parametersAreBoundAsValues_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("rows");
        QTest::newRow("known code") << "002" << 1;
        QTest::newRow("unknown code") << "999" << 0;
        // Spliced into the text, this value would make the condition true for all five rows. Bound
        // as a value it is just a code that no row has.
        QTest::newRow("quote is a value") << "002' OR '1'='1" << 0;
        // In SQL a comparison with null is never true, so no row matches.
        QTest::newRow("empty binds null") << "" << 0;
    }
    void parametersAreBoundAsValues()
    {
        QFETCH(QString, value);
        QFETCH(int, rows);
        TADOIBQuery qry(nullptr, QStringLiteral("qryVdCodigo"));
        // Only the PostgreSQL text: SQLite uses it too.
        qry.SQL = QStringLiteral("SELECT CDTESTE, NMTESTE FROM TESTESELEC WHERE CDTESTE = :P_CDTESTE");
        declareTests(qry);
        // Closing a query that is not open must do nothing, so code can close, set parameters and
        // open without checking the state.
        qry.Close();
        // Written in lower case while the SQL says :P_CDTESTE: parameter names are matched without
        // regard to case.
        qry.ParamByName(QStringLiteral("p_cdteste")).setAsString(value);
        qry.Open();
        QCOMPARE(qry.RecordCount(), rows);
        QCOMPARE(qry.IsEmpty(), rows == 0);
        if (rows)
            QCOMPARE(qry.FieldByName(QStringLiteral("NMTESTE")).asString(), QStringLiteral("Matemática"));
    }

    void dialectTextIsChosen()
    {
        TADOIBQuery qry;
        // Can return no row, so the single record counted at the end proves that SQL_IB was the
        // text run.
        qry.SQL = QStringLiteral("SELECT CDTESTE FROM TESTESELEC WHERE 1 = 0");
        // The :Q sits inside an SQL comment and must not become a parameter; only P exists, and
        // asking for Q throws.
        qry.SQL_IB = QStringLiteral("SELECT CDTESTE FROM TESTESELEC WHERE CDTESTE = :P -- ':Q' is text\n");
        QCOMPARE(qry.activeSql(), qry.SQL_IB);
        qry.ParamByName(QStringLiteral("P")).setAsString(QStringLiteral("001"));
        QVERIFY_THROWS_EXCEPTION(qrv::core::Error, qry.ParamByName(QStringLiteral("Q")));
        qry.Open();
        QCOMPARE(qry.RecordCount(), 1);
    }

    void fieldsFromTheResultAndTypedValues()
    {
        // No fields are declared, so they are built from the columns of the result, types
        // included.
        TADOIBQuery qry(nullptr, QStringLiteral("qryMedida"));
        qry.SQL_IB = QStringLiteral("SELECT CDMEDIDA, VLMEDIDA, DSMEDIDA FROM MEDIDA ORDER BY CDMEDIDA");
        qry.Open();
        QCOMPARE(qry.Query().fieldCount(), 3);
        QCOMPARE(qry.FieldByName(QStringLiteral("CDMEDIDA")).dataType(), FieldType::Integer);
        QCOMPARE(qry.FieldByName(QStringLiteral("CDMEDIDA")).asInteger(), 7);
        QCOMPARE(qry.FieldByName(QStringLiteral("VLMEDIDA")).asFloat(), 8.5);
        QCOMPARE(qry.FieldByName(QStringLiteral("DSMEDIDA")).asString(), QStringLiteral("com ' aspas"));
        // The second row, code 9, holds the nulls.
        qry.Query().next();
        QVERIFY(qry.FieldByName(QStringLiteral("VLMEDIDA")).isNull());

        // The date field is declared here because SQLite has no date type of its own: it keeps
        // '2026-03-05' as text, and the declared DateTime makes the query turn it into a date.
        TADOIBQuery dated;
        dated.SQL_IB = QStringLiteral("SELECT CDMEDIDA, DTMEDIDA FROM MEDIDA ORDER BY CDMEDIDA");
        dated.addField(QStringLiteral("CDMEDIDA"), FieldType::Integer);
        dated.addField(QStringLiteral("DTMEDIDA"), FieldType::DateTime);
        dated.Open();
        QCOMPARE(dated.FieldByName(QStringLiteral("DTMEDIDA")).asDateTime().date(), QDate(2026, 3, 5));
        dated.Query().next();
        QVERIFY(dated.FieldByName(QStringLiteral("DTMEDIDA")).isNull());
    }

    void failuresAreClearErrors()
    {
        // Returns the message of the Error that f throws, or an empty string when nothing is
        // thrown, so each check below also fails if the call wrongly succeeds. Exceptions of other
        // types pass through.
        auto textOf = [](const std::function<void()>& f) {
            try {
                f();
            } catch (const qrv::core::Error& e) {
                return e.text();
            }
            return QString();
        };
        TADOIBQuery bad(nullptr, QStringLiteral("qryRuim"));
        bad.SQL_IB = QStringLiteral("SELECT NADA FROM TABELA_QUE_NAO_EXISTE");
        QVERIFY(textOf([&] { bad.Open(); }).startsWith(QStringLiteral("Erro na consulta qryRuim")));

        TADOIBQuery missing(nullptr, QStringLiteral("qryFalta"));
        missing.SQL_IB = QStringLiteral("SELECT CDTESTE FROM TESTESELEC");
        declareTests(missing);
        // The SQL itself is valid; the error comes from matching the declared fields against the
        // result, and it names both the query and the absent field.
        QCOMPARE(textOf([&] { missing.Open(); }),
                 QStringLiteral("A consulta qryFalta não devolveu o campo NMTESTE."));

        TADOIBQuery empty(nullptr, QStringLiteral("qryVazia"));
        // Neither SQL text is set, which must be an error and not an empty result.
        QVERIFY(!textOf([&] { empty.Open(); }).isEmpty());

        DtmDBGeral::close();
        // The same query now fails for a different reason: the closed connection is reported
        // before the missing field can be noticed.
        QCOMPARE(textOf([&] { missing.Open(); }), QStringLiteral("O banco de dados geral não está aberto."));
        // An unknown scheme is refused with a message that mentions the sqlite: form.
        QVERIFY(textOf([] {
                    DtmDBGeral::open(QStringLiteral("mysql://x"));
                }).contains(QStringLiteral("sqlite:")));
        QVERIFY(textOf([] {
                    DtmDBGeral::open(QStringLiteral("sqlite:/nao/existe.db"));
                }).startsWith(QStringLiteral("Banco de dados não encontrado")));
        // Neither failed open may leave the connection half open.
        QVERIFY(!DtmDBGeral::isOpen());
    }

    void theSharedConnectionIsReadOnly()
    {
        // Bypasses TADOIBQuery and writes straight through the shared connection, so the refusal
        // has to come from the connection itself. The count of 5 afterwards confirms that nothing
        // was added or deleted.
        QSqlQuery q(DtmDBGeral::database());
        QVERIFY(!q.exec(QStringLiteral("INSERT INTO TESTESELEC VALUES ('009', 'Nova')")));
        QVERIFY(!q.exec(QStringLiteral("DELETE FROM TESTESELEC")));
        TADOIBQuery count;
        count.SQL_IB = QStringLiteral("SELECT COUNT(*) AS N FROM TESTESELEC");
        count.Open();
        QCOMPARE(count.FieldByName(QStringLiteral("N")).asInteger(), 5);
    }

    void postgresql()
    {
        const QString url = qEnvironmentVariable("QRV_TEST_PG_URL");
        if (url.isEmpty())
            QSKIP("QRV_TEST_PG_URL is not set");
        // init has already opened the SQLite file; the shared connection must be free before it is
        // pointed at PostgreSQL.
        DtmDBGeral::close();
        // A database of its own: other tests share the cluster and its tables.
        QUrl u(url);
        // The process id keeps runs going on at the same time from using one another's database.
        const QString dbName = QStringLiteral("qrv_fw_%1").arg(QCoreApplication::applicationPid());
        // Runs one statement over a short-lived connection of its own. As in prepare, the inner
        // block releases the connection before it is removed by name.
        auto admin = [&](const QString& sql) {
            QString error;
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("admin"));
                db.setHostName(u.host());
                db.setPort(u.port(5432));
                db.setUserName(u.userName());
                // A URL path begins with a slash, which is not part of the database name.
                db.setDatabaseName(u.path().mid(1));
                if (!db.open() || !QSqlQuery(db).exec(sql))
                    error = db.lastError().text();
                db.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("admin"));
            return error;
        };
        admin(QStringLiteral("DROP DATABASE IF EXISTS ") + dbName);
        QString error = admin(QStringLiteral("CREATE DATABASE ") + dbName);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        auto dropDb = qScopeGuard([&] {
            DtmDBGeral::close();
            admin(QStringLiteral("DROP DATABASE IF EXISTS ") + dbName);
        });
        u.setPath(QLatin1Char('/') + dbName);
        error = prepare(QStringLiteral("QPSQL"), [&](QSqlDatabase& db) {
            db.setHostName(u.host());
            db.setPort(u.port(5432));
            db.setUserName(u.userName());
            db.setDatabaseName(dbName);
        });
        QVERIFY2(error.isEmpty(), qPrintable(error));
        DtmDBGeral::open(u.toString());
        QCOMPARE(DtmDBGeral::dialect(), DtmDBGeral::Dialect::PostgreSQL);

        TADOIBQuery qry(nullptr, QStringLiteral("qryVdCodigo"));
        // The double colon is a PostgreSQL cast and must not be read as a parameter called char.
        // The column names are in lower case, as PostgreSQL folds unquoted names, and still have
        // to match the fields declared in capitals.
        qry.SQL =
            QStringLiteral("SELECT cdteste, nmteste FROM testeselec WHERE cdteste = :P_CDTESTE::char(3)");
        // Not valid SQL, so the test fails if the SQLite text is picked on this connection.
        qry.SQL_IB = QStringLiteral("SELECT nothing that SQLite would run");
        declareTests(qry);
        qry.ParamByName(QStringLiteral("P_CDTESTE")).setAsString(QStringLiteral("004"));
        qry.Open();
        QCOMPARE(qry.RecordCount(), 1);
        QCOMPARE(qry.FieldByName(QStringLiteral("NMTESTE")).asString(), QStringLiteral("Inglês"));

        TADOIBQuery dated;
        dated.SQL = QStringLiteral("SELECT cdmedida, dtmedida, vlmedida FROM medida ORDER BY cdmedida");
        dated.addField(QStringLiteral("CDMEDIDA"), FieldType::Integer);
        dated.addField(QStringLiteral("DTMEDIDA"), FieldType::DateTime);
        dated.addField(QStringLiteral("VLMEDIDA"), FieldType::Float);
        dated.Open();
        QCOMPARE(dated.FieldByName(QStringLiteral("DTMEDIDA")).asDateTime().date(), QDate(2026, 3, 5));
        QCOMPARE(dated.FieldByName(QStringLiteral("VLMEDIDA")).asFloat(), 8.5);

        QSqlQuery write(DtmDBGeral::database());
        QVERIFY(!write.exec(QStringLiteral("INSERT INTO testeselec VALUES ('009', 'Nova')")));
        // Checking the wording makes sure the insert failed because the session is read-only and
        // not for some other reason, such as a wrong table name.
        QVERIFY(write.lastError().text().contains(QStringLiteral("read-only")));
    }
};

// Starts a GUI application, unlike a guiless test, before running the slots.
QTEST_MAIN(TestAdoibQuery)
#include "test_adoib_query.moc"

// The read methods of QRV00300.rdmAvaliacao over real HTTP, one table of cases run against SQLite
// and PostgreSQL: exact packet layouts, rows and order, every filter criterion alone and together,
// the date checks, and input shaped to change a query.
#include "server_fixture.h"

#include "core/dates.h"

#include <QJsonDocument>
#include <QtTest>

using namespace qrv::test;
using qrv::core::Value;
using Args = std::vector<Value>;
// Lets a whole argument list be a QTest column: addColumn<Args>, the << of a row and QFETCH all
// pass the value through Qt's meta-type system. The macro has to stay at global scope, outside the
// anonymous namespace below.
Q_DECLARE_METATYPE(Args)

namespace {

// Turns a result's rows into one line of JSON so that a single QCOMPARE covers values, nulls, row
// order and column order. Accented letters stay as they are, so expected texts can be written
// plainly.
QString compact(const QJsonArray& a)
{
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

// Builds the day number that Value::date takes: whole days plus a fraction of a day, so 0.75 means
// 18:00. Adding the fraction this way holds for days after the OLE epoch of 30/12/1899, which
// covers the dates used here.
double oleOf(int y, int m, int d, double fraction = 0)
{
    return qrv::core::dates::toOle(QDateTime(QDate(y, m, d), QTime(0, 0))) + fraction;
}

} // namespace

// QtTest pairs each slot with the one of the same name ending in _data: the _data slot fills the
// table, then the test slot runs once per row. Renaming one of a pair without the other leaves the
// test without its rows. The column names given to addColumn must match the variable names in
// QFETCH, with the same types.
class TestRdmRead : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this once, after the last test slot, so what the fixtures hold can be reused
    // from row to row until then.
    void cleanupTestCase() { ServerFixture::releaseAll(); }

    // The expected layout is kept as exact text, so a changed field order, type or size fails the
    // row even when the data is still right.
    void packetLayouts_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("method");
        QTest::addColumn<Args>("args");
        QTest::addColumn<QString>("fields");
        // Templates for one field. Each arg() call fills the lowest marker left, so
        // s.arg("CDCAND").arg(12) gives {"name":"CDCAND","type":"string","size":12}: name first,
        // then size. Datetime fields have no size.
        const QString s = QStringLiteral(R"({"name":"%1","type":"string","size":%2})");
        const QString d = QStringLiteral(R"({"name":"%1","type":"datetime"})");
        // Joins without spaces because the result is compared with the packet's raw field text,
        // where a blank would count as a difference.
        const auto layout = [](const QStringList& parts) {
            return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
        };
        forEachBackend([&](const QString& b) {
            // The filter is empty and the last argument "T" asks for all candidates, so this call
            // does not depend on any code list.
            QTest::newRow(rowName(b, "GetCandidato"))
                << b << QStringLiteral("GetCandidato") << Args{ref(QString()), ref("01"), ref("T")}
                << layout({d.arg("DTAVALCAND"), s.arg("CDCAND").arg(12), s.arg("NMCANDI").arg(40),
                           s.arg("NMSITUCAND").arg(20), s.arg("DSGRAUQUACAN").arg(100)});
            QTest::newRow(rowName(b, "GetTeste"))
                << b << QStringLiteral("GetTeste") << Args{ref("01"), val("000001")}
                << layout({s.arg("CDEMPRESA").arg(2), s.arg("CDCAND").arg(12), s.arg("CDTESTE").arg(3),
                           s.arg("NMTESTE").arg(20), d.arg("DTTESTCAND"), s.arg("NRNTTESTCAND").arg(15),
                           s.arg("DSOBTESTCAND").arg(500), s.arg("CDSITUCAND").arg(2),
                           s.arg("NMSITUCAND").arg(20), s.arg("CDOPERADOR").arg(12),
                           s.arg("DSGRAUQUALIFIC").arg(100), s.arg("NMOPERADOR").arg(50)});
            QTest::newRow(rowName(b, "GetAvaliacao"))
                << b << QStringLiteral("GetAvaliacao") << Args{ref("01"), val("000001")}
                << layout({d.arg("DTAVALCAND"), s.arg("DSOBSAVACAND").arg(100),
                           s.arg("DSGRAUQUACAN").arg(100), s.arg("CDCAND").arg(12),
                           s.arg("CDEMPRESA").arg(2)});
            // The other layouts in this table that hold CDCAND give it size 12, so one shared
            // definition of the field cannot serve all the methods.
            QTest::newRow(rowName(b, "GetSituCand: CDCAND is 10 wide"))
                << b << QStringLiteral("GetSituCand") << Args{ref("01"), val("000001")}
                << layout({s.arg("CDEMPRESA").arg(2), s.arg("CDCAND").arg(10), s.arg("CDSITUCAND").arg(2),
                           s.arg("NMSITUCAND").arg(20)});
            // Arguments run company, candidates, tests, start date, end date, all-dates flag,
            // situations, all-situations flag. Several go by val here and by ref in getAuxFiltro,
            // so a change in how the server tells the two apart would show in one of the tests.
            QTest::newRow(rowName(b, "GetAuxFiltro"))
                << b << QStringLiteral("GetAuxFiltro")
                << Args{ref("01"), val(""), ref(""), val(""), val(""), val("T"), ref(""), ref("T")}
                << layout({s.arg("IDMARCADO").arg(1), s.arg("CDCAND").arg(12), s.arg("NMCANDI").arg(40)});
            QTest::newRow(rowName(b, "GetVdDtTeste"))
                << b << QStringLiteral("GetVdDtTeste")
                << Args{ref("01"), val("000001"), val("001"), val("10/03/2025")}
                << layout({d.arg("DTTESTCAND")});
            // This method takes its date as a day number, while GetVdDtTeste just above takes text
            // such as 10/03/2025.
            QTest::newRow(rowName(b, "GetVdDtAval"))
                << b << QStringLiteral("GetVdDtAval")
                << Args{ref("01"), val("000001"), Value::date(oleOf(2025, 4, 5))}
                << layout({d.arg("DTAVALCAND")});
            // An empty answer keeps its layout.
            QTest::newRow(rowName(b, "GetTeste, no rows"))
                << b << QStringLiteral("GetTeste") << Args{ref("01"), val("000003")}
                << layout({s.arg("CDEMPRESA").arg(2), s.arg("CDCAND").arg(12), s.arg("CDTESTE").arg(3),
                           s.arg("NMTESTE").arg(20), d.arg("DTTESTCAND"), s.arg("NRNTTESTCAND").arg(15),
                           s.arg("DSOBTESTCAND").arg(500), s.arg("CDSITUCAND").arg(2),
                           s.arg("NMSITUCAND").arg(20), s.arg("CDOPERADOR").arg(12),
                           s.arg("DSGRAUQUALIFIC").arg(100), s.arg("NMOPERADOR").arg(50)});
        });
    }
    // Checks the field list first, then that the rows agree with it.
    void packetLayouts()
    {
        QRV_FIXTURE(f);
        QFETCH(QString, method);
        QFETCH(Args, args);
        QFETCH(QString, fields);
        const auto r = f->call(method, args);
        QVERIFY2(r.ok, qPrintable(r.error));
        // Text against text: even a different order of keys inside one field object fails.
        QCOMPARE(rawFields(r), fields);
        // Clients read cells by position, so each row needs one cell per field. With no rows the
        // loop does nothing and the layout comparison alone decides.
        for (const auto& row : rowsOf(r))
            QCOMPARE(row.toArray().size(), fieldsOf(r).size());
    }

    // The filter is a list of codes, each led by an underscore, as in "_000004_000001". The
    // company picks whose evaluations and situations are summarised; it does not limit which
    // candidates appear.
    void getCandidato_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("all");
        QTest::addColumn<QString>("rows"); // compact JSON of the rows
        // Expected rows in packet order: evaluation date, code, name, situation, grade. The
        // summary shows the latest evaluation: 000001 has one on 2025-03-15 and one on 2025-04-05,
        // and the date and grade "Apto" here come from the second.
        const QString c1 =
            QStringLiteral(R"(["2025-04-05T00:00:00","000001","Ana Paula Souza","Aprovado","Apto"])");
        const QString c2 = QStringLiteral(
            R"(["2025-05-22T00:00:00","000002","Bruno Carvalho Lima","Em Análise","Em observação"])");
        // A candidate with neither evaluation nor situation still gets a row, with nulls in those
        // three cells. An inner join in the query would lose it.
        const QString c3 = QStringLiteral(R"([null,"000003","Carla Mendes Rocha",null,null])");
        const QString c4 = QStringLiteral(
            R"(["2025-02-10T00:00:00","000004","Daniel Ferreira Alves","Contratado","Destaque"])");
        const QString c5 = QStringLiteral(R"([null,"000005","Eduarda Nunes Costa",null,null])");
        const QString c6 = QStringLiteral(R"([null,"000006","Fábio Ribeiro Dias",null,null])");
        const auto rows = [](const QStringList& r) {
            return QLatin1Char('[') + r.join(QLatin1Char(',')) + QLatin1Char(']');
        };
        forEachBackend([&](const QString& b) {
            QTest::newRow(rowName(b, "all candidates, summary of company 01"))
                << b << QString() << "01"
                << "T" << rows({c1, c2, c3, c4, c5, c6});
            // With "T" the list is not applied at all: "_000002" still gives six rows, not one.
            QTest::newRow(rowName(b, "all ignores the filter")) << b << "_000002"
                                                                << "01"
                                                                << "T" << rows({c1, c2, c3, c4, c5, c6});
            // 000001 has evaluations in company 01 only, so here its summary is null though the
            // candidate is listed. The filter names 000006 first and the rows still come in code
            // order.
            QTest::newRow(rowName(b, "summary of company 02"))
                << b << "_000006_000001"
                << "02"
                << ""
                << rows({QStringLiteral(R"([null,"000001","Ana Paula Souza",null,null])"),
                         QStringLiteral(
                             R"(["2025-01-20T00:00:00","000006","Fábio Ribeiro Dias","Aprovado","Apto"])")});
            QTest::newRow(rowName(b, "filter, ordered by code")) << b << "_000004_000001"
                                                                 << "01"
                                                                 << "" << rows({c1, c4});
            // Builds 3003 codes: 000004, then unknown ones from 900000 to 902999, then 000001 and
            // 000004 again. The number is padded to five digits after the 9, so i = 7 gives
            // "_900007". Since 000001 stands near the end, a list cut short would lose it; the
            // repeated 000004 must still give one row.
            QString longList = QStringLiteral("_000004");
            for (int i = 0; i < 3000; ++i)
                longList += QStringLiteral("_9%1").arg(i, 5, 10, QLatin1Char('0'));
            longList += QStringLiteral("_000001_000004");
            QTest::newRow(rowName(b, "a long list (one pass over the tables)")) << b << longList << "01"
                                                                                << "" << rows({c1, c4});
            // The same size of list, but ascending and without repeats, so the result must not
            // depend on the order or the duplicates of the list above.
            QString sortedList = QStringLiteral("_000001_000004");
            for (int i = 0; i < 3000; ++i)
                sortedList += QStringLiteral("_9%1").arg(i, 5, 10, QLatin1Char('0'));
            QTest::newRow(rowName(b, "a long list in code order")) << b << sortedList << "01"
                                                                   << "" << rows({c1, c4});
            // The long list must keep the company rule too: 000001 and 000004 have evaluations in
            // company 01, yet show nulls when 02 is asked.
            QTest::newRow(rowName(b, "a long list in company 02"))
                << b << longList + QStringLiteral("_000006") << "02"
                << ""
                << rows({QStringLiteral(R"([null,"000001","Ana Paula Souza",null,null])"),
                         QStringLiteral(R"([null,"000004","Daniel Ferreira Alves",null,null])"),
                         QStringLiteral(
                             R"(["2025-01-20T00:00:00","000006","Fábio Ribeiro Dias","Aprovado","Apto"])")});
            // Without the all-flag an empty list means no candidate, not every candidate.
            QTest::newRow(rowName(b, "empty filter gives no rows")) << b << ""
                                                                    << "01"
                                                                    << ""
                                                                    << "[]";
            // A code that matches nobody is passed over without an error, and a repeated one does
            // not double its row.
            QTest::newRow(rowName(b, "unknown and repeated codes")) << b << "_000002_999999_000002"
                                                                    << "01"
                                                                    << "" << rows({c2});
            // Cut at the underscores this is two codes, 000001' OR '1'='1 and x") OR 1=1 --.
            // Neither equals a stored code, so no row may come back, not even the one for 000001.
            QTest::newRow(rowName(b, "codes shaped as SQL are only values"))
                << b << "_000001' OR '1'='1_x\") OR 1=1 --"
                << "01"
                << ""
                << "[]";
            // The first code is a quote and a bracket, which would end a string and a list if the
            // codes were pasted into JSON text unescaped. The second code, 000003, must still be
            // found.
            QTest::newRow(rowName(b, "a code with JSON quotes")) << b << "_\"]_000003"
                                                                 << "01"
                                                                 << "" << rows({c3});
        });
    }
    void getCandidato()
    {
        QRV_FIXTURE(f);
        QFETCH(QString, filter);
        QFETCH(QString, company);
        QFETCH(QString, all);
        QFETCH(QString, rows);
        const auto r = f->call(QStringLiteral("GetCandidato"), {ref(filter), ref(company), ref(all)});
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(compact(rowsOf(r)), rows);
    }

    // One table serves GetTeste, GetAvaliacao and GetSituCand because they take the same two
    // arguments, company and candidate.
    void candidateDetails_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("rows");
        forEachBackend([&](const QString& b) {
            // Tests 001 and 002 share the date 2025-03-10, so the test code settles their order;
            // 003 follows with its later date. Test 001 has no situation, and its code and name
            // are both null while the row stays. Scores are text with a decimal comma, as in
            // "8,5".
            QTest::newRow(rowName(b, "GetTeste: by date then test, names joined"))
                << b << "GetTeste"
                << "01"
                << "000001"
                << QStringLiteral(
                       R"([["01","000001","001","Português","2025-03-10T00:00:00","8,5","Boa interpretação de texto.",null,null,"TESTE","Bom","Operador de Teste"],)"
                       R"(["01","000001","002","Matemática","2025-03-10T00:00:00","7",null,"01","Em Análise","TESTE","Regular","Operador de Teste"],)"
                       R"(["01","000001","003","Raciocínio Lógico","2025-04-02T00:00:00","9","Rápido e preciso.","02","Aprovado","TESTE","Ótimo","Operador de Teste"]])");
            QTest::newRow(rowName(b, "GetTeste: nothing for a candidate without tests")) << b << "GetTeste"
                                                                                         << "01"
                                                                                         << "000003"
                                                                                         << "[]";
            // The same candidate has three tests in company 01, so an answer here would mean the
            // company condition was lost.
            QTest::newRow(rowName(b, "GetTeste: only the company asked")) << b << "GetTeste"
                                                                          << "02"
                                                                          << "000001"
                                                                          << "[]";
            QTest::newRow(rowName(b, "GetAvaliacao: by date"))
                << b << "GetAvaliacao"
                << "01"
                << "000001"
                << QStringLiteral(
                       R"([["2025-03-15T00:00:00","Rever matemática.","Apto com ressalvas","000001","01"],)"
                       R"(["2025-04-05T00:00:00","Perfil alinhado à vaga.","Apto","000001","01"]])");
            QTest::newRow(rowName(b, "GetSituCand"))
                << b << "GetSituCand"
                << "01"
                << "000004" << QStringLiteral(R"([["01","000004","04","Contratado"]])");
            // Differs from GetCandidato, which lists this same candidate with a null situation.
            QTest::newRow(rowName(b, "GetSituCand: no situation, no row")) << b << "GetSituCand"
                                                                           << "01"
                                                                           << "000003"
                                                                           << "[]";
            QTest::newRow(rowName(b, "GetTeste: a code shaped as SQL finds nothing")) << b << "GetTeste"
                                                                                      << "01"
                                                                                      << "000001' OR '1'='1"
                                                                                      << "[]";
        });
    }
    void candidateDetails()
    {
        QRV_FIXTURE(f);
        QFETCH(QString, method);
        QFETCH(QString, company);
        QFETCH(QString, candidate);
        QFETCH(QString, rows);
        const auto r = f->call(method, {ref(company), val(candidate)});
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(compact(rowsOf(r)), rows);
    }

    // The marked column is the IDMARCADO expected in each row: "S" when the call names candidates,
    // "N" when its candidate list is empty. Criteria of different kinds must all hold; codes
    // within one list are alternatives.
    void getAuxFiltro_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<Args>("args"); // after the company
        QTest::addColumn<QString>("marked");
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QString>("error");
        // Keeps the seven arguments in call order. It takes C strings, so the rows with a
        // generated list build their Args directly.
        const auto a = [](const char* cand, const char* tests, const char* from, const char* to,
                          const char* allDates, const char* situ, const char* allSitu) {
            return Args{ref(cand), ref(tests), ref(from), ref(to), ref(allDates), ref(situ), ref(allSitu)};
        };
        const QStringList all{"000001", "000002", "000003", "000004", "000005", "000006"};
        forEachBackend([&](const QString& b) {
            QTest::newRow(rowName(b, "no criterion (the lookup's call)"))
                << b << a("", "", "", "", "T", "", "T") << "N" << all << "";
            QTest::newRow(rowName(b, "candidates alone"))
                << b << a("_000003_000002", "", "", "", "T", "", "T") << "S"
                << QStringList{"000002", "000003"} << "";
            QTest::newRow(rowName(b, "one test, in this company only"))
                << b << a("", "_001", "", "", "T", "", "T") << "N" << QStringList{"000001", "000002"} << "";
            QTest::newRow(rowName(b, "two tests"))
                << b << a("", "_004_005", "", "", "T", "", "T") << "N" << QStringList{"000004"} << "";
            QTest::newRow(rowName(b, "period alone, any test"))
                << b << a("", "", "01032025", "31032025", "", "", "T") << "N" << QStringList{"000001"} << "";
            // Start and end are the same day, the day of a test of 000002. A strict comparison at
            // either end would give no rows.
            QTest::newRow(rowName(b, "period bounds are inclusive"))
                << b << a("", "", "20052025", "20052025", "", "", "T") << "N" << QStringList{"000002"} << "";
            QTest::newRow(rowName(b, "period with no test"))
                << b << a("", "", "01012025", "31012025", "", "", "T") << "N" << QStringList{} << "";
            QTest::newRow(rowName(b, "situation alone"))
                << b << a("", "", "", "", "T", "_01", "") << "N" << QStringList{"000002"} << "";
            QTest::newRow(rowName(b, "two situations"))
                << b << a("", "", "", "", "T", "_04_02", "") << "N" << QStringList{"000001", "000004"} << "";
            QTest::newRow(rowName(b, "situation list under the all-flag is ignored"))
                << b << a("", "", "", "", "T", "_01", "T") << "N" << all << "";
            // With the situation flag off, an empty situation list lets nobody through. Empty
            // candidate and test lists behave the other way and restrict nothing.
            QTest::newRow(rowName(b, "situations restricted but none chosen"))
                << b << a("", "", "", "", "T", "", "") << "N" << QStringList{} << "";
            QTest::newRow(rowName(b, "test and situation"))
                << b << a("", "_001", "", "", "T", "_02", "") << "N" << QStringList{"000001"} << "";
            // 000001 took test 001 too, but on 10/03/2025, so the May period leaves only 000002.
            QTest::newRow(rowName(b, "test and period"))
                << b << a("", "_001", "01052025", "31052025", "", "", "T") << "N" << QStringList{"000002"}
                << "";
            QTest::newRow(rowName(b, "test outside the period"))
                << b << a("", "_003", "01052025", "31052025", "", "", "T") << "N" << QStringList{} << "";
            // 000001 has no test 004 but matches "_001_004" through 001, taken on 10/03/2025
            // inside the period, and its situation is 02, one of the two listed.
            QTest::newRow(rowName(b, "every criterion"))
                << b << a("_000001_000004", "_001_004", "01012025", "31032025", "", "_02_04", "") << "S"
                << QStringList{"000001", "000004"} << "";
            // 000003 has no tests, so naming it is not enough; the remaining row is still marked
            // "S".
            QTest::newRow(rowName(b, "candidates narrowed by a test"))
                << b << a("_000001_000003", "_001", "", "", "T", "", "T") << "S" << QStringList{"000001"}
                << "";
            QString longList = QStringLiteral("_000001_000004");
            for (int i = 0; i < 3000; ++i)
                longList += QStringLiteral("_9%1").arg(i, 5, 10, QLatin1Char('0'));
            QTest::newRow(rowName(b, "a long candidate list with a test"))
                << b << Args{ref(longList), ref("_001_004"), ref(""), ref(""), ref("T"), ref(""), ref("T")}
                << "S" << QStringList{"000001", "000004"} << "";
            QTest::newRow(rowName(b, "a long candidate list with a situation"))
                << b << Args{ref(longList), ref(""), ref(""), ref(""), ref("T"), ref("_04"), ref("")} << "S"
                << QStringList{"000004"} << "";
            QTest::newRow(rowName(b, "a long candidate list alone"))
                << b
                << Args{ref(longList + "_000003"), ref(""), ref(""), ref(""), ref("T"), ref(""), ref("T")}
                << "S" << QStringList{"000001", "000003", "000004"} << "";
            // With the flag "T" the two dates must not even be parsed: "xx" and "yy" would
            // otherwise be refused like the dates in the rows below.
            QTest::newRow(rowName(b, "a period under the all-flag is not read"))
                << b << a("", "_001", "xx", "yy", "T", "", "T") << "N" << QStringList{"000001", "000002"}
                << "";
            // For a refused call only the error column counts; the marks and codes are
            // placeholders that the test never reaches.
            QTest::newRow(rowName(b, "an impossible start date"))
                << b << a("", "", "31022025", "31032025", "", "", "T") << "" << QStringList{}
                << "Período inválido: data inicial \"31022025\".";
            // The start date is valid here, so the message has to name the end date. Dates in this
            // method are eight digits, day first; the ISO form is refused.
            QTest::newRow(rowName(b, "an end date that is not one"))
                << b << a("", "", "01012025", "2025-03-31", "", "", "T") << "" << QStringList{}
                << "Período inválido: data final \"2025-03-31\".";
            QTest::newRow(rowName(b, "test codes shaped as SQL"))
                << b << a("", "_001') OR ('1'='1", "", "", "T", "", "T") << "N" << QStringList{} << "";
        });
    }
    void getAuxFiltro()
    {
        QRV_FIXTURE(f);
        QFETCH(Args, args);
        QFETCH(QString, marked);
        QFETCH(QStringList, codes);
        QFETCH(QString, error);
        // The company is the same for all rows, so it is put in front here rather than repeated in
        // the table.
        Args all{ref("01")};
        all.insert(all.end(), args.begin(), args.end());
        const auto r = f->call(QStringLiteral("GetAuxFiltro"), all);
        // A refusal is checked by its full text and the test ends there, before anything tries to
        // read rows.
        if (!error.isEmpty()) {
            QVERIFY(!r.ok);
            QCOMPARE(r.error, error);
            return;
        }
        QVERIFY2(r.ok, qPrintable(r.error));
        // Compares the whole column, so a wrong order or a candidate listed twice, as a join over
        // several tests could produce, fails as well.
        QCOMPARE(column(r, 1), codes);
        for (const QString& m : column(r, 0))
            QCOMPARE(m, marked);
        // first() needs a non-empty list, hence the guard for rows that expect no candidates.
        if (!codes.isEmpty())
            QVERIFY(!column(r, 2).first().isEmpty()); // NMCANDI
    }

    // The method returns the stored dates that match a test and date, so no rows means the date is
    // free. Company 01 and candidate 000001 are fixed in the test slot.
    void getVdDtTeste_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("test");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QStringList>("dates");
        QTest::addColumn<QString>("error");
        forEachBackend([&](const QString& b) {
            QTest::newRow(rowName(b, "taken on that date"))
                << b << "001"
                << "10/03/2025" << QStringList{"2025-03-10T00:00:00"} << "";
            QTest::newRow(rowName(b, "another date is free")) << b << "001"
                                                              << "11/03/2025" << QStringList{} << "";
            QTest::newRow(rowName(b, "another test is free")) << b << "004"
                                                              << "10/03/2025" << QStringList{} << "";
            QTest::newRow(rowName(b, "no test yet: no rows")) << b << ""
                                                              << "10/03/2025" << QStringList{} << "";
            QTest::newRow(rowName(b, "two-digit year"))
                << b << "001"
                << "10/03/25" << QStringList{"2025-03-10T00:00:00"} << "";
            // An edit mask nobody filled in counts as no date: the call succeeds with no rows,
            // unlike the impossible and unreadable dates below, which are errors.
            QTest::newRow(rowName(b, "blank mask: no rows")) << b << "001"
                                                             << "  /  /    " << QStringList{} << "";
            QTest::newRow(rowName(b, "impossible date"))
                << b << "001"
                << "31/02/2025" << QStringList{} << "Data inválida: \"31/02/2025\".";
            QTest::newRow(rowName(b, "not a date"))
                << b << "001"
                << "amanhã" << QStringList{} << "Data inválida: \"amanhã\".";
        });
    }
    void getVdDtTeste()
    {
        QRV_FIXTURE(f);
        QFETCH(QString, test);
        QFETCH(QString, date);
        QFETCH(QStringList, dates);
        QFETCH(QString, error);
        const auto r =
            f->call(QStringLiteral("GetVdDtTeste"), {ref("01"), val("000001"), val(test), val(date)});
        // Success must also come with an empty error text; the rows are read only when the call
        // went through.
        QCOMPARE(r.ok, error.isEmpty());
        QCOMPARE(r.error, error);
        if (r.ok)
            QCOMPARE(column(r, 0), dates);
    }

    void getVdDtAval_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<double>("ole");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("ok");
        forEachBackend([&](const QString& b) {
            QTest::newRow(rowName(b, "date taken")) << b << oleOf(2025, 4, 5) << 1 << true;
            // The value is 18:00 on 05/04/2025. It must find the evaluation stored at midnight, so
            // the fraction has to be dropped before comparing.
            QTest::newRow(rowName(b, "time of day is ignored")) << b << oleOf(2025, 4, 5, 0.75) << 1 << true;
            QTest::newRow(rowName(b, "date free")) << b << oleOf(2025, 4, 6) << 0 << true;
            // Day 2958465 is 31/12/9999, so 3000000 lies past the last four-digit year and must be
            // refused, not wrapped or cut.
            QTest::newRow(rowName(b, "beyond year 9999")) << b << 3.0e6 << 0 << false;
        });
    }
    void getVdDtAval()
    {
        QRV_FIXTURE(f);
        QFETCH(double, ole);
        QFETCH(int, rows);
        QFETCH(bool, ok);
        const auto r = f->call(QStringLiteral("GetVdDtAval"), {ref("01"), val("000001"), Value::date(ole)});
        QCOMPARE(r.ok, ok);
        if (ok)
            QCOMPARE(rowsOf(r).size(), rows);
        else
            QCOMPARE(r.error, QStringLiteral("Data inválida."));
    }
};

// Runs on a QCoreApplication, so no display is needed. The generated file included after it is
// required because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestRdmRead)
#include "test_rdm_read.moc"

// GetHistorico over real HTTP on SQLite and PostgreSQL: the rows the write methods audit come back
// for their candidate only, newest first, one row per changed field; company rights, refusals and
// an empty history.
#include "server_fixture.h"

#include "rpc/rpc_error.h"

#include <QJsonDocument>
#include <QtTest>

using namespace qrv::test;
using qrv::core::Value;
using qrv::rpc::Result;
using qrv::rpc::RpcError;

namespace {

// 000002's stored test result and a changed copy of it.
const char* const kTest2 =
    R"(["01","000002","001","Português","2025-05-20T00:00:00","6",null,null,null,"TESTE",null,"Operador de Teste"])";
// Differs from the stored row in three places: the grade goes from 6 to 7,5, and the situation
// code and its description are filled. The history shows only the first two, as the description
// Aprovado gets no line of its own.
const char* const kTest2Graded =
    R"(["01","000002","001","Português","2025-05-20T00:00:00","7,5",null,"02","Aprovado","TESTE",null,"Operador de Teste"])";
// Serves first as the new row of an insert and later as the old row of the delete that undoes it,
// so both changes show the same values on opposite sides.
const char* const kNewEval2 = R"(["2025-06-02T00:00:00","Chamar para entrevista.","Apto","000002","01"])";

// Wraps one change into a packet: an insert gives
// {"fields":[...],"changes":[{"op":"insert","new":[...]}]}. Both parts are pasted in as they are,
// so they must already be valid JSON, and the values of a row must follow the order of the fields.
Value changeSet(const char* fields, const QString& change)
{
    return Value::packet(
        QStringLiteral(R"({"fields":%1,"changes":[%2]})").arg(QLatin1String(fields), change).toStdString());
}

// Returns void because QVERIFY2 leaves the function with a bare return. A refused write is
// recorded as a failure with the server's text, but only this helper is left; the calling test
// goes on.
void mustApply(ServerFixture& f, const QString& method, const std::vector<Value>& args)
{
    const Result r = f.call(method, args);
    QVERIFY2(r.ok, qPrintable(r.error));
}

// The history's rows without the audit number and the time, as "table op test date field old new",
// nulls as "-".
QStringList historyLines(const Result& r)
{
    QStringList out;
    for (const auto& v : rowsOf(r)) {
        const QJsonArray row = v.toArray();
        QStringList cells;
        // Columns 0 to 3 are the audit number, the time and the operator's code and name, which
        // the tests check separately. Null is asked for first because toString() would turn it
        // into an empty string, indistinguishable from a stored empty text.
        for (int c = 4; c < row.size(); ++c)
            cells << (row.at(c).isNull() ? QStringLiteral("-") : row.at(c).toString());
        out << cells.join(QLatin1Char(' '));
    }
    return out;
}

} // namespace

class TestRdmHistorico : public QObject {
    Q_OBJECT
private slots:
    void cleanupTestCase() { ServerFixture::releaseAll(); }

    void layout_data() { backendRows(); }
    void layout()
    {
        QRV_FIXTURE(f);
        const Result r = f->call(QStringLiteral("GetHistorico"),
                                 {ref(QStringLiteral("01")), val(QStringLiteral("000003"))});
        QVERIFY(r.ok);
        // Compares the raw text, so names, order, types and sizes are all fixed. The order matters
        // to the other tests as well, which read the columns by number.
        QCOMPARE(rawFields(r),
                 QStringLiteral(
                     R"([{"name":"NRAUDITORIA","type":"integer"},{"name":"DTAUDITORIA","type":"datetime"},)"
                     R"({"name":"CDOPERADOR","type":"string","size":12},)"
                     R"({"name":"NMOPERADOR","type":"string","size":50},)"
                     R"({"name":"NMTABELA","type":"string","size":30},)"
                     R"({"name":"TPOPERACAO","type":"string","size":1},)"
                     R"({"name":"CDTESTE","type":"string","size":3},{"name":"DTREGISTRO","type":"datetime"},)"
                     R"({"name":"NMCAMPO","type":"string","size":30},)"
                     R"({"name":"DSVALORANTIGO","type":"string","size":500},)"
                     R"({"name":"DSVALORNOVO","type":"string","size":500}])"));
        QCOMPARE(rowsOf(r).size(), 0); // nothing changed yet: an empty packet, not a refusal
    }

    // A situation, a test result and an evaluation changed through the write methods, and changes
    // to another candidate and in another company that must not show up.
    void changesOfTheCandidateNewestFirst_data() { backendRows(); }
    // Makes six writes, of which four belong to candidate 000002 in company 01, and expects those
    // four back in reverse order. The two foreign writes come between the insert and the delete,
    // so they would show up in the middle of the list if the filter let them through.
    void changesOfTheCandidateNewestFirst()
    {
        QRV_FIXTURE(f);
        const auto c01 = ref(QStringLiteral("01"));
        mustApply(*f, QStringLiteral("SetSituCand"),
                  {val(QStringLiteral("000002")), c01, val(QStringLiteral("03"))});
        mustApply(
            *f, QStringLiteral("SetTestCand"),
            {changeSet(kScreenTestFields, QStringLiteral(R"({"op":"modify","old":%1,"new":%2})")
                                              .arg(QLatin1String(kTest2), QLatin1String(kTest2Graded)))});
        mustApply(*f, QStringLiteral("SetAvaliacao"),
                  {changeSet(kScreenEvalFields,
                             QStringLiteral(R"({"op":"insert","new":%1})").arg(QLatin1String(kNewEval2)))});
        // Same company, other candidate; the next write is the reverse, same candidate in another
        // company. Together they show that the history filters on both codes.
        mustApply(*f, QStringLiteral("SetSituCand"),
                  {val(QStringLiteral("000001")), c01, val(QStringLiteral("03"))});
        mustApply(*f, QStringLiteral("SetSituCand"),
                  {val(QStringLiteral("000002")), ref(QStringLiteral("02")), val(QStringLiteral("01"))});
        mustApply(*f, QStringLiteral("SetAvaliacao"),
                  {changeSet(kScreenEvalFields,
                             QStringLiteral(R"({"op":"delete","old":%1})").arg(QLatin1String(kNewEval2)))});

        const Result r = f->call(QStringLiteral("GetHistorico"), {c01, val(QStringLiteral("000002"))});
        QVERIFY2(r.ok, qPrintable(r.error));
        // Nine lines from four changes: three for the delete, three for the insert, two for the
        // test result and one for the situation. A delete has only old values and an insert only
        // new ones. Evaluations have no test code, hence the "-" after the operation, and a
        // situation has no date either.
        const QStringList expected{
            "AVALCAND D - 2025-06-02T00:00:00 DTAVALCAND 2025-06-02 -",
            "AVALCAND D - 2025-06-02T00:00:00 DSGRAUQUACAN Apto -",
            "AVALCAND D - 2025-06-02T00:00:00 DSOBSAVACAND Chamar para entrevista. -",
            "AVALCAND I - 2025-06-02T00:00:00 DTAVALCAND - 2025-06-02",
            "AVALCAND I - 2025-06-02T00:00:00 DSGRAUQUACAN - Apto",
            "AVALCAND I - 2025-06-02T00:00:00 DSOBSAVACAND - Chamar para entrevista.",
            "TESTCAND U 001 2025-05-20T00:00:00 NRNTTESTCAND 6 7,5",
            "TESTCAND U 001 2025-05-20T00:00:00 CDSITUCAND - 02",
            "SITUACAOCAND U - - CDSITUCAND 01 03",
        };
        QCOMPARE(historyLines(r), expected);

        // Every row names its audit row, the time and the operator with the name.
        const QJsonArray rows = rowsOf(r);
        // Starts at the largest value so that the first row passes. Equal numbers are allowed
        // because the lines of one change share their audit row.
        qint64 previous = std::numeric_limits<qint64>::max();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const auto& v : rows) {
            const QJsonArray row = v.toArray();
            QVERIFY(row.at(0).toInteger() <= previous);
            previous = row.at(0).toInteger();
            QDateTime at = QDateTime::fromString(row.at(1).toString(), Qt::ISODate);
            // The text has no zone and is parsed as local time. This call keeps the clock reading
            // and relabels it as UTC; without it the comparison with now would be off by the local
            // offset.
            at.setTimeSpec(Qt::UTC);
            // Two minutes in either direction leave room for a slow run and a small clock
            // difference to the database.
            QVERIFY2(qAbs(at.secsTo(now)) < 120, qPrintable(row.at(1).toString()));
            QCOMPARE(row.at(2).toString(), QStringLiteral("TESTE"));
            QCOMPARE(row.at(3).toString(), QStringLiteral("Operador de Teste"));
        }
        // The three fields of one change share its audit row; the delete and the insert are two.
        QCOMPARE(rows.at(3).toArray().at(0), rows.at(5).toArray().at(0));
        QVERIFY(rows.at(0).toArray().at(0) != rows.at(3).toArray().at(0));

        // The other company's change is in that company's history only.
        const Result other = f->call(QStringLiteral("GetHistorico"),
                                     {ref(QStringLiteral("02")), val(QStringLiteral("000002"))});
        // The operation is an insert with no old value, as the candidate had no situation in
        // company 02 before.
        QCOMPARE(historyLines(other), QStringList{"SITUACAOCAND I - - CDSITUCAND - 01"});
    }

    // Audit rows whose operator is gone still show; keys written before the codes had their own
    // columns are found once the upgrade filled them (see tst_init); a row with no field left
    // keeps one line.
    void rowsAsStored_data() { backendRows(); }
    void rowsAsStored()
    {
        QRV_FIXTURE(f);
        // Writes two audit rows directly, since the write methods would not produce them: a delete
        // by an operator unknown to the system, and an update whose key is not JSON and whose
        // values are empty objects.
        f->db().execScript("INSERT INTO AUDITORIA (DTAUDITORIA, CDOPERADOR, NMTABELA, TPOPERACAO, DSCHAVE, "
                           "DSVALORANTIGO, DSVALORNOVO,"
                           " CDEMPRESA, CDCAND) VALUES ('2025-01-02 03:04:05', 'ANTIGO', 'TESTCAND', 'D',"
                           " '{\"CDEMPRESA\":\"01\",\"CDCAND\":\"000003\",\"CDTESTE\":\"004\",\"DTTESTCAND\":"
                           "\"2024-12-01\"}',"
                           " '{\"CDEMPRESA\":\"01\",\"CDCAND\":\"000003\",\"NRNTTESTCAND\":\"5\","
                           "\"DSOBTESTCAND\":null}', NULL,"
                           " '01', '000003');"
                           "INSERT INTO AUDITORIA (DTAUDITORIA, CDOPERADOR, NMTABELA, TPOPERACAO, DSCHAVE, "
                           "DSVALORANTIGO, DSVALORNOVO,"
                           " CDEMPRESA, CDCAND) VALUES ('2025-01-03 00:00:00', 'TESTE', 'SITUACAOCAND', 'U',"
                           " 'não é JSON', '{}', '{}', '01', '000003')");
        const Result r = f->call(QStringLiteral("GetHistorico"),
                                 {ref(QStringLiteral("01")), val(QStringLiteral("000003"))});
        QVERIFY2(r.ok, qPrintable(r.error));
        // The unreadable key leaves test and date null, and the empty values leave no field, so
        // one line of dashes remains. In the older row the company, the candidate and the null
        // DSOBTESTCAND give no line; only the grade does. Its date 2024-12-01 comes out as a full
        // date and time.
        QCOMPARE(historyLines(r), (QStringList{"SITUACAOCAND U - - - - -",
                                               "TESTCAND D 004 2024-12-01T00:00:00 NRNTTESTCAND 5 -"}));
        // Index 1 is the older row. Its operator code is kept as stored, while the name is null
        // because no operator matches it.
        const QJsonArray gone = rowsOf(r).at(1).toArray();
        QCOMPARE(gone.at(1).toString(), QStringLiteral("2025-01-02T03:04:05"));
        QCOMPARE(gone.at(2).toString(), QStringLiteral("ANTIGO"));
        QVERIFY(gone.at(3).isNull());
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("candidate");
        // A missing company right stops the call itself and arrives as an exception, while a bad
        // candidate code is reported by the method in an answered result.
        QTest::addColumn<QString>("outcome"); // "403: text" for a refused call, else the result's error
        forEachBackend([&](const QString& b) {
            QTest::newRow(rowName(b, "a company of another operator")) << b << "03"
                                                                       << "000005"
                                                                       << "403: Acesso negado à empresa 03.";
            QTest::newRow(rowName(b, "no company")) << b << ""
                                                    << "000001"
                                                    << "403: Acesso negado: empresa não informada.";
            // The code has 13 characters, one more than allowed, and the company is permitted, so
            // the length is the only thing wrong.
            QTest::newRow(rowName(b, "a candidate code too long"))
                << b << "01"
                << "0000000000001"
                << "O código do candidato tem mais de 12 caracteres.";
        });
    }
    void refusals()
    {
        QRV_FIXTURE(f);
        QFETCH(QString, company);
        QFETCH(QString, candidate);
        QFETCH(QString, outcome);
        // Gives company 03 a history for this candidate, so there is something to withhold and the
        // refusal cannot be confused with an empty answer.
        f->db().execScript(
            "INSERT INTO AUDITORIA (DTAUDITORIA, CDOPERADOR, NMTABELA, TPOPERACAO, DSCHAVE, CDEMPRESA,"
            " CDCAND) VALUES ('2025-01-02 03:04:05', 'TESTE', 'SITUACAOCAND', 'I', '{}', '03', '000005')");
        QString got;
        try {
            const Result r = f->call(QStringLiteral("GetHistorico"), {ref(company), val(candidate)});
            // No row expects "ok", so a call that wrongly succeeds fails the comparison below.
            got = r.ok ? QStringLiteral("ok") : r.error;
        } catch (const RpcError& e) {
            got = QStringLiteral("%1: %2").arg(e.httpStatus()).arg(e.text());
        }
        QCOMPARE(got, outcome);

        // Without logging in: 401.
        auto anonymous = f->newClient(QString());
        try {
            anonymous->call(QStringLiteral("QRV00300.rdmAvaliacao"), QStringLiteral("GetHistorico"),
                            {ref(QStringLiteral("01")), val(QStringLiteral("000001"))});
            // Reached only if the call returned normally; QFAIL then records the failure and
            // leaves the test.
            QFAIL("answered without a login");
        } catch (const RpcError& e) {
            QCOMPARE(e.httpStatus(), 401);
        }
    }
};

QTEST_GUILESS_MAIN(TestRdmHistorico)
#include "test_rdm_historico.moc"

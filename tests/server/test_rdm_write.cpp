// The write methods of QRV00300.rdmAvaliacao over real HTTP, on SQLite and PostgreSQL: change sets
// applied all or nothing with the stale-row rule, duplicate keys, ADMISSAO's ORA-02292, the operator
// rule of test results, audit rows, two clients in conflict, situations and evaluation deletes.
#include "server_fixture.h"

#include "rpc/rpc_error.h"

#include <QJsonDocument>
#include <QtTest>

using namespace qrv::test;
using qrv::core::Value;
using qrv::rpc::Result;
using qrv::rpc::RpcError;

namespace {

// Stored rows of the fixture, as GetTeste / GetAvaliacao give them.
const char* const kT1 =
    R"(["01","000001","001","Português","2025-03-10T00:00:00","8,5","Boa interpretação de texto.",null,null,"TESTE","Bom","Operador de Teste"])";
// Its remark, cell 6, is null, which the case of an empty text against a stored null depends on.
const char* const kT2 =
    R"(["01","000001","002","Matemática","2025-03-10T00:00:00","7",null,"01","Em Análise","TESTE","Regular","Operador de Teste"])";
// Not stored: candidate 000003 has no tests at the start, so inserting this row breaks no key. Its
// operator is TESTE, the connected one, and the joined operator name is left null.
const char* const kNewTest =
    R"(["01","000003","002","Matemática","2025-06-01T00:00:00","9",null,"02","Aprovado","TESTE","Ótimo",null])";
const char* const kE1 = R"(["2025-03-15T00:00:00","Rever matemática.","Apto com ressalvas","000001","01"])";
// This is the evaluation of 000004 that an admission refers to; kE4a, of the same candidate, is
// the one nothing refers to. The delete and date-change cases need that difference.
const char* const kE4b = R"(["2025-02-10T00:00:00","Aprovado para admissão.","Destaque","000004","01"])";
const char* const kE4a = R"(["2025-02-03T00:00:00",null,"Apto","000004","01"])";

// Returns a copy of a row with one cell replaced; the index counts from 0. In a test row 0 is the
// company, 1 the candidate, 2 the test, 4 the date, 5 the score, 6 the remark, 7 the situation and
// 9 the operator. In an evaluation row 0 is the date and 2 the grade.
QString with(const QString& row, int index, const QJsonValue& v)
{
    QJsonArray a = QJsonDocument::fromJson(row.toUtf8()).array();
    a[index] = v;
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

// Takes the constants above directly, read as UTF-8. The result is a QString, so calls can be
// nested to change two cells of one row.
QString with(const char* row, int index, const QJsonValue& v)
{
    return with(QString::fromUtf8(row), index, v);
}

// An insert carries only the new row, a delete only the old one, and a modify both.
QString ins(const QString& row)
{
    return QStringLiteral(R"({"op":"insert","new":%1})").arg(row);
}
// Both rows go in through one arg() call. Two chained calls would search the first row for markers
// as well, and a "%2" in its text would be replaced.
QString mod(const QString& oldRow, const QString& newRow)
{
    return QStringLiteral(R"({"op":"modify","old":%1,"new":%2})").arg(oldRow, newRow);
}
QString del(const QString& row)
{
    return QStringLiteral(R"({"op":"delete","old":%1})").arg(row);
}

// Pastes the field list and the changes together as text without parsing them, so a test can also
// send a field list the server must refuse. With no changes the result holds "changes":[].
Value changeSet(const QString& fields, const QStringList& changes)
{
    return Value::packet(QStringLiteral(R"({"fields":%1,"changes":[%2]})")
                             .arg(fields, changes.join(QLatin1Char(',')))
                             .toStdString());
}

// Calls a Set method; "403: text" for a JSON-RPC refusal, the error text for a refused result, "" when
// applied.
QString outcome(ServerFixture& f, const QString& method, const std::vector<Value>& args)
{
    // Refusals reach the client in two ways: a business rule comes back as a result with ok false,
    // a denied company as an RpcError with its HTTP status. Folding both into one string lets a
    // table hold a single error column, and the "403: " prefix keeps the two kinds apart.
    try {
        const Result r = f.call(method, args);
        return r.ok ? QString() : r.error;
    } catch (const RpcError& e) {
        return QStringLiteral("%1: %2").arg(e.httpStatus()).arg(e.text());
    }
}

// Shared by the tables of SetTestCand and SetAvaliacao. The << values of a row must follow this
// order, and verifyChangeSet fetches the columns by these names.
void addChangeColumns()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("fields");
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QString>("error"); // "" applied; a text ending in "*" is matched as a prefix
    QTest::addColumn<QString>("check"); // SQL giving one text afterwards
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("audits"); // AUDITORIA rows afterwards
}

// "ORA-02292:*" accepts whatever text follows the code; without the star the whole message must
// match. A failed check returns from this helper only: the test is marked as failed and the caller
// goes on with its next check.
void verifyOutcome(const QString& got, const QString& error)
{
    if (error.endsWith(QLatin1Char('*')))
        QVERIFY2(got.startsWith(error.chopped(1)), qPrintable(got));
    else
        QCOMPARE(got, error);
}

// Sends the row's change set (addChangeColumns) to the Set method, then checks the outcome, the
// stored text and the audit rows.
void verifyChangeSet(ServerFixture& f, const QString& method)
{
    // QFETCH reads the current row of the running test, so it works in a helper as long as the
    // caller's table was made by addChangeColumns.
    QFETCH(QString, fields);
    QFETCH(QStringList, changes);
    QFETCH(QString, error);
    QFETCH(QString, check);
    QFETCH(QString, expected);
    QFETCH(int, audits);
    // The call has to come before the two queries, which look at what it left in the database.
    verifyOutcome(outcome(f, method, {changeSet(fields, changes)}), error);
    // The answer is compared as text even for a COUNT, which is why the tables give "1" or "0" in
    // quotes.
    QCOMPARE(QString::fromStdString(f.scalar(check.toStdString())), expected);
    // Counts the whole audit table, so the numbers hold only if it is empty when the row starts.
    QCOMPARE(f.count("SELECT COUNT(*) FROM AUDITORIA"), audits);
}

} // namespace

// The slots ending in _data supply the rows for the slot of the same name. Each write is checked
// three ways: by its outcome, by the stored data and by the audit rows, so a call that reports
// success but stores nothing, or is refused but leaves traces, fails.
class TestRdmWrite : public QObject {
    Q_OBJECT
private slots:
    void cleanupTestCase() { ServerFixture::releaseAll(); }

    // Most rows start from a stored or new constant and change one cell, so the refusal expected
    // has one cause.
    void setTestCand_data()
    {
        addChangeColumns();
        const QString F = QString::fromLatin1(kScreenTestFields);
        const QString t1 = QString::fromUtf8(kT1), t2 = QString::fromUtf8(kT2),
                      nt = QString::fromUtf8(kNewTest);
        // The score of a stored result, "8,5" at the start. Cases that must be refused use it to
        // show that the row was not touched.
        const char* score = "SELECT NRNTTESTCAND FROM TESTCAND WHERE CDCAND = '000001' AND CDTESTE = '001'";
        // Candidate 000003 starts with no tests, so the count tells directly whether the insert
        // was stored.
        const char* newOnes = "SELECT COUNT(*) FROM TESTCAND WHERE CDCAND = '000003'";
        forEachBackend([&](const QString& b) {
            QTest::newRow(rowName(b, "insert"))
                << b << F << QStringList{ins(nt)} << "" << newOnes << "1" << 1;
            QTest::newRow(rowName(b, "insert audited as I"))
                << b << F << QStringList{ins(nt)} << ""
                << "SELECT TPOPERACAO || ' ' || NMTABELA || ' ' || CDOPERADOR FROM AUDITORIA"
                << "I TESTCAND TESTE" << 1;
            // Cell 9 is the operator. The server must compare it with the connected operator and
            // not take the client's word for it.
            QTest::newRow(rowName(b, "insert as another operator"))
                << b << F << QStringList{ins(with(kNewTest, 9, "OUTRO"))}
                << "O operador (OUTRO) de um registro novo deve ser o operador conectado (TESTE)." << newOnes
                << "0" << 0;
            QTest::newRow(rowName(b, "insert of a stored key"))
                << b << F << QStringList{ins(t1)} << "Registro já cadastrado." << score << "8,5" << 0;
            QTest::newRow(rowName(b, "insert of an unknown test"))
                << b << F << QStringList{ins(with(kNewTest, 2, "999"))} << "Teste 999 não cadastrado."
                << newOnes << "0" << 0;
            QTest::newRow(rowName(b, "insert of an unknown candidate"))
                << b << F << QStringList{ins(with(kNewTest, 1, "999999"))}
                << "Candidato 999999 não cadastrado." << newOnes << "0" << 0;
            QTest::newRow(rowName(b, "insert of an unknown situation"))
                << b << F << QStringList{ins(with(kNewTest, 7, "99"))} << "Situação 99 não cadastrada."
                << newOnes << "0" << 0;
            // The field list is altered to declare 20 characters, so the 16-character score fits
            // the packet's own declaration. The limit of 15 must therefore come from the server's
            // knowledge of the column.
            QTest::newRow(rowName(b, "a text longer than its column"))
                << b
                << QString(F).replace(QStringLiteral(R"("NRNTTESTCAND","type":"string","size":15)"),
                                      QStringLiteral(R"("NRNTTESTCAND","type":"string","size":20)"))
                << QStringList{ins(with(kNewTest, 5, "1234567890123456"))}
                << "O campo NRNTTESTCAND aceita no máximo 15 caracteres." << newOnes << "0" << 0;
            QTest::newRow(rowName(b, "a date with a time"))
                << b << F << QStringList{ins(with(kNewTest, 4, "2025-06-01T10:30:00"))}
                << "O campo DTTESTCAND guarda só a data, sem hora." << newOnes << "0" << 0;
            QTest::newRow(rowName(b, "modify"))
                << b << F << QStringList{mod(t1, with(kT1, 5, "9,5"))} << "" << score << "9,5" << 1;
            // The audit holds only the field that changed, as JSON with its old and new value, not
            // the whole row.
            QTest::newRow(rowName(b, "modify audited with old and new"))
                << b << F << QStringList{mod(t1, with(kT1, 5, "9,5"))} << ""
                << "SELECT DSVALORANTIGO || ' ' || DSVALORNOVO FROM AUDITORIA WHERE TPOPERACAO = 'U'"
                << R"({"NRNTTESTCAND":"8,5"} {"NRNTTESTCAND":"9,5"})" << 1;
            // The test date is part of the key, so the stored row must be found by its old date
            // and then moved to 2025-03-11.
            QTest::newRow(rowName(b, "modify with a key change"))
                << b << F << QStringList{mod(t1, with(kT1, 4, "2025-03-11T00:00:00"))} << ""
                << "SELECT DTTESTCAND FROM TESTCAND WHERE CDCAND = '000001' AND CDTESTE = '001'"
                << "2025-03-11" << 1;
            // Test 002 is stored for the same candidate on the same day, 2025-03-10, so changing
            // 001 to 002 runs into that key.
            QTest::newRow(rowName(b, "a key change onto a stored key"))
                << b << F << QStringList{mod(t1, with(kT1, 2, "002"))} << "Registro já cadastrado." << score
                << "8,5" << 0;
            // The old row claims a score of "1" while "8,5" is stored. The key matches, so only a
            // comparison of the other old values can notice that the client's copy is stale.
            QTest::newRow(rowName(b, "modify of a row changed meanwhile"))
                << b << F << QStringList{mod(with(kT1, 5, "1"), with(kT1, 5, "9,5"))}
                << "Registro alterado por outro usuário." << score << "8,5" << 0;
            // Candidate 000001 has no test 005, which to the server looks like a row removed since
            // it was loaded. The message is the same as for a changed row.
            QTest::newRow(rowName(b, "modify of a row deleted meanwhile"))
                << b << F << QStringList{mod(with(kT1, 2, "005"), with(with(kT1, 2, "005"), 5, "1"))}
                << "Registro alterado por outro usuário." << score << "8,5" << 0;
            QTest::newRow(rowName(b, "a stored result keeps its operator"))
                << b << F << QStringList{mod(t1, with(kT1, 9, "OUTRO"))}
                << "O operador de um registro gravado não pode ser alterado." << score << "8,5" << 0;
            // Cell 3 is the test's name, joined in for display and not stored with the result. The
            // set is accepted, but nothing is written and no audit row appears.
            QTest::newRow(rowName(b, "only joined names changed: nothing to store"))
                << b << F << QStringList{mod(t1, with(kT1, 3, "Outro Nome"))} << "" << score << "8,5" << 0;
            // The client sends "" where the database holds null. If the two did not count as
            // equal, the stale-row rule would refuse an edit of a row nobody else had changed.
            QTest::newRow(rowName(b, "an empty text matches a stored null"))
                << b << F << QStringList{mod(with(kT2, 6, ""), with(kT2, 6, "Nova observação."))} << ""
                << "SELECT DSOBTESTCAND FROM TESTCAND WHERE CDCAND = '000001' AND CDTESTE = '002'"
                << "Nova observação." << 1;
            QTest::newRow(rowName(b, "delete")) << b << F << QStringList{del(t1)} << ""
                                                << "SELECT COUNT(*) FROM TESTCAND WHERE CDCAND = '000001'"
                                                << "2" << 1;
            QTest::newRow(rowName(b, "delete of a row changed meanwhile"))
                << b << F << QStringList{del(with(kT1, 6, "Outra observação."))}
                << "Registro alterado por outro usuário."
                << "SELECT COUNT(*) FROM TESTCAND WHERE CDCAND = '000001'"
                << "3" << 0;
            // Candidate 000001 goes from three tests to two, and 000003 from none to one, which
            // makes 3. Each of the three changes leaves its own audit row.
            QTest::newRow(rowName(b, "several changes in order"))
                << b << F << QStringList{del(t1), ins(nt), mod(t2, with(kT2, 5, "8"))} << ""
                << "SELECT COUNT(*) FROM TESTCAND WHERE CDCAND IN ('000001', '000003')"
                << "3" << 3;
            // The first two changes are valid and the third repeats a stored key. The query counts
            // what either of the first two would have left, so 0 proves both were rolled back, and
            // their audit rows with them.
            QTest::newRow(rowName(b, "a failing set leaves nothing behind"))
                << b << F << QStringList{ins(nt), mod(t2, with(kT2, 5, "8")), ins(t1)}
                << "Registro já cadastrado."
                << "SELECT COUNT(*) FROM TESTCAND WHERE CDCAND = '000003' OR (CDCAND = '000001' AND "
                   "NRNTTESTCAND = '8')"
                << "0" << 0;
            // The first row belongs to a granted company and is valid, yet must not be stored: one
            // row of company 03 refuses the whole set.
            QTest::newRow(rowName(b, "a row of a company not granted"))
                << b << F << QStringList{ins(nt), ins(with(kNewTest, 0, "03"))}
                << "403: Acesso negado à empresa 03." << newOnes << "0" << 0;
            QTest::newRow(rowName(b, "an unknown field"))
                << b << QString(F).replace(QStringLiteral("NMOPERADOR"), QStringLiteral("XYZ"))
                << QStringList{ins(nt)} << "Campo desconhecido no conjunto de alterações: XYZ." << newOnes
                << "0" << 0;
            // The operator field is renamed, so it is missing and an unknown one stands in its
            // place. The unknown name is what gets reported.
            QTest::newRow(rowName(b, "a missing field"))
                << b << QString(F).replace(QStringLiteral("CDOPERADOR"), QStringLiteral("NMOPERADOR2"))
                << QStringList{ins(nt)} << "Campo desconhecido no conjunto de alterações: NMOPERADOR2."
                << newOnes << "0" << 0;
            // Nothing to do counts as applied, without an error.
            QTest::newRow(rowName(b, "an empty set")) << b << F << QStringList{} << "" << newOnes << "0" << 0;
        });
    }
    void setTestCand()
    {
        QRV_FIXTURE(f);
        verifyChangeSet(*f, QStringLiteral("SetTestCand"));
    }

    // These packets are valid JSON of the wrong shape, sent as raw text because the change helpers
    // cannot express them all.
    void malformedChangeSetIsRefused_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("json");
        forEachBackend([&](const QString& b) {
            QTest::newRow(rowName(b, "fields that are not a list"))
                << b << "{\"fields\":\"x\",\"changes\":[]}";
            QTest::newRow(rowName(b, "no changes"))
                << b << QStringLiteral(R"({"fields":%1})").arg(kScreenTestFields);
            // The row has one cell for a list of twelve fields, so reading it by position would
            // run past its end.
            QTest::newRow(rowName(b, "a row of the wrong width"))
                << b
                << QStringLiteral(R"({"fields":%1,"changes":[{"op":"insert","new":["01"]}]})")
                       .arg(kScreenTestFields);
            QTest::newRow(rowName(b, "an unknown operation"))
                << b
                << QStringLiteral(R"({"fields":%1,"changes":[{"op":"upsert","new":%2}]})")
                       .arg(kScreenTestFields, kNewTest);
        });
    }
    void malformedChangeSetIsRefused()
    {
        QRV_FIXTURE(f);
        QFETCH(QString, json);
        const QString got = outcome(*f, QStringLiteral("SetTestCand"), {Value::packet(json.toStdString())});
        QVERIFY(!got.isEmpty());
        // The wording is left open, but a status of 500 is not: the server must recognise the bad
        // shape itself and not fail on it.
        QVERIFY2(!got.startsWith(QLatin1String("500")), qPrintable(got));
        QCOMPARE(f->count("SELECT COUNT(*) FROM AUDITORIA"), 0);
    }

    // Uses the columns and checks of the test results above; here the date belongs to the key and
    // ADMISSAO may refer to a row.
    void setAvaliacao_data()
    {
        addChangeColumns();
        const QString F = QString::fromLatin1(kScreenEvalFields);
        const QString e1 = QString::fromUtf8(kE1), e4a = QString::fromUtf8(kE4a),
                      e4b = QString::fromUtf8(kE4b);
        const char* evals4 = "SELECT COUNT(*) FROM AVALCAND WHERE CDCAND = '000004'";
        forEachBackend([&](const QString& b) {
            QTest::newRow(rowName(b, "insert"))
                << b << F << QStringList{ins(R"(["2025-06-10T00:00:00",null,"Apto","000003","01"])")} << ""
                << "SELECT DSGRAUQUACAN FROM AVALCAND WHERE CDCAND = '000003'"
                << "Apto" << 1;
            QTest::newRow(rowName(b, "insert on a date taken"))
                << b << F << QStringList{ins(e1)} << "Registro já cadastrado." << evals4 << "2" << 0;
            // The date is part of what the admission refers to, so moving it would leave the
            // admission pointing at nothing. It is refused just like a delete.
            QTest::newRow(rowName(b, "date change of an evaluation an admission refers to"))
                << b << F << QStringList{mod(e4b, with(kE4b, 0, "2025-02-11T00:00:00"))} << "ORA-02292:*"
                << "SELECT COUNT(*) FROM AVALCAND WHERE DTAVALCAND = '2025-02-10'"
                << "1" << 0;
            QTest::newRow(rowName(b, "delete of an evaluation an admission refers to"))
                << b << F << QStringList{del(e4b)} << "ORA-02292:*" << evals4 << "2" << 0;
            // The same evaluation accepts a new grade, so the check must look at key changes and
            // deletes, not at each modify.
            QTest::newRow(rowName(b, "other fields of that evaluation may change"))
                << b << F << QStringList{mod(e4b, with(kE4b, 2, "Excelente"))} << ""
                << "SELECT DSGRAUQUACAN FROM AVALCAND WHERE CDCAND = '000004' AND DTAVALCAND = '2025-02-10'"
                << "Excelente" << 1;
            QTest::newRow(rowName(b, "date change of an evaluation nothing refers to"))
                << b << F << QStringList{mod(e4a, with(kE4a, 0, "2025-02-04T00:00:00"))} << ""
                << "SELECT COUNT(*) FROM AVALCAND WHERE DTAVALCAND = '2025-02-04'"
                << "1" << 1;
            // The first delete is allowed by itself and the second is not. A count of 2 shows that
            // the first one was undone.
            QTest::newRow(rowName(b, "an ORA-02292 refusal undoes the changes before it"))
                << b << F << QStringList{del(e4a), del(e4b)} << "ORA-02292:*" << evals4 << "2" << 0;
            QTest::newRow(rowName(b, "delete")) << b << F << QStringList{del(e1)} << ""
                                                << "SELECT COUNT(*) FROM AVALCAND WHERE CDCAND = '000001'"
                                                << "1" << 1;
        });
    }
    void setAvaliacao()
    {
        QRV_FIXTURE(f);
        verifyChangeSet(*f, QStringLiteral("SetAvaliacao"));
    }

    // Two recruiters hold the same evaluation; the second store finds it changed and is refused.
    void conflictBetweenTwoClients_data() { backendRows(); }
    // The order matters: both clients load before either stores, so the first store makes the
    // other's copy stale.
    void conflictBetweenTwoClients()
    {
        QRV_FIXTURE(f);
        auto other = f->newClient();
        const QString obj = QStringLiteral("QRV00300.rdmAvaliacao");
        // Takes the first row, the evaluation of 2025-03-15, since GetAvaliacao orders by date. It
        // is kept as text to be sent back later as the old row.
        const auto loaded = [&](qrv::rpc::RpcClient& c) {
            const Result r = c.call(obj, QStringLiteral("GetAvaliacao"), {ref("01"), val("000001")});
            return QString::fromUtf8(QJsonDocument(rowsOf(r).at(0).toArray()).toJson(QJsonDocument::Compact));
        };
        const QString mine = loaded(f->client());
        const QString theirs = loaded(*other);
        QCOMPARE(mine, theirs);
        // Sends the row as loaded as "old", and a copy with only the grade in cell 2 changed as
        // "new". The stale-row rule depends on the old row being exactly what that client read.
        const auto store = [&](qrv::rpc::RpcClient& c, const QString& old, const char* grade) {
            QJsonArray row = QJsonDocument::fromJson(old.toUtf8()).array();
            row[2] = QString::fromUtf8(grade);
            const QString now = QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact));
            return c.call(obj, QStringLiteral("SetAvaliacao"),
                          {changeSet(QString::fromLatin1(kScreenEvalFields), {mod(old, now)})});
        };
        const Result first = store(*other, theirs, "Apto");
        QVERIFY2(first.ok, qPrintable(first.error));
        // This client still holds the grade "Apto com ressalvas", but "Apto" is stored by now, so
        // its old row no longer matches.
        const Result second = store(f->client(), mine, "Inapto");
        QVERIFY(!second.ok);
        QCOMPARE(second.error, QStringLiteral("Registro alterado por outro usuário."));
        // The refused store must not have overwritten the first one's grade.
        QCOMPARE(
            f->scalar(
                "SELECT DSGRAUQUACAN FROM AVALCAND WHERE CDCAND = '000001' AND DTAVALCAND = '2025-03-15'"),
            std::string("Apto"));
        // Reloaded, the second one goes through.
        const Result third = store(f->client(), loaded(f->client()), "Inapto");
        QVERIFY2(third.ok, qPrintable(third.error));
    }

    // Covers the three writes the method can make: an insert when there was no situation, an
    // update when it differs, and a delete when the new one is empty. Sending the stored situation
    // again, or clearing where there is none, succeeds without an audit row.
    void setSituCand_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("stored"); // CDSITUCAND of the candidate in 01 afterwards ("" none)
        QTest::addColumn<QString>("audit");  // TPOPERACAO written, "" none
        // A plain table of C strings keeps each case on a line; the loop below repeats it for each
        // backend.
        const struct {
            const char* name;
            const char* candidate;
            const char* company;
            const char* situation;
            const char* error;
            const char* stored;
            const char* audit;
        } rows[] = {
            {"first situation", "000003", "01", "03", "", "03", "I"},
            {"change", "000001", "01", "04", "", "04", "U"},
            {"same again", "000001", "01", "02", "", "02", ""},
            {"empty clears", "000001", "01", "", "", "", "D"},
            {"clearing none", "000003", "01", "", "", "", ""},
            {"unknown situation", "000001", "01", "99", "Situação 99 não cadastrada.", "02", ""},
            {"a code short of its width", "000001", "01", "1", "Situação 1 não cadastrada.", "02", ""},
            {"unknown candidate", "999999", "01", "01", "Candidato 999999 não cadastrado.", "", ""},
            {"candidate code too long", "0000000000001", "01", "01",
             "O código do candidato tem mais de 12 caracteres.", "02", ""},
            {"a situation shaped as SQL", "000001", "01", "'; DELETE FROM SITUACAOCAND; --",
             "O código da situação tem mais de 2 caracteres.", "02", ""},
            {"company not granted", "000001", "03", "01", "403: Acesso negado à empresa 03.", "02", ""},
        };
        forEachBackend([&](const QString& b) {
            for (const auto& r : rows)
                QTest::newRow(rowName(b, r.name))
                    << b << r.candidate << r.company << r.situation << r.error << r.stored << r.audit;
        });
    }
    void setSituCand()
    {
        QRV_FIXTURE(f);
        QFETCH(QString, candidate);
        QFETCH(QString, company);
        QFETCH(QString, situation);
        QFETCH(QString, error);
        QFETCH(QString, stored);
        QFETCH(QString, audit);
        // Candidate first, company second: the one method that takes them in that order.
        QCOMPARE(outcome(*f, QStringLiteral("SetSituCand"), {val(candidate), ref(company), val(situation)}),
                 error);
        // The overlong code has 13 characters and names nobody, so that case looks at 000001
        // instead and expects its situation, 02, unchanged.
        const std::string cand = candidate.size() <= 12 ? candidate.toStdString() : "000001";
        QCOMPARE(
            QString::fromStdString(f->scalar(
                "SELECT CDSITUCAND FROM SITUACAOCAND WHERE CDEMPRESA = '01' AND CDCAND = '" + cand + "'")),
            stored);
        // A case writes one audit row at most, so a single value is enough; with an empty table
        // the text is expected to be "".
        QCOMPARE(QString::fromStdString(f->scalar("SELECT TPOPERACAO FROM AUDITORIA")), audit);
        // The fixture starts with five situations over all companies. Counting them all also shows
        // that the text shaped as a DELETE removed nothing.
        if (!error.isEmpty())
            QCOMPARE(f->count("SELECT COUNT(*) FROM SITUACAOCAND"), 5); // a refusal writes nothing
    }

    // The delete is all or nothing: 000004 has two evaluations and an admission refers to one, so
    // both must remain and no audit row may be left.
    void setDelAval_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("left"); // the candidate's evaluations in the company afterwards
        QTest::addColumn<int>("audits");
        const struct {
            const char* name;
            const char* company;
            const char* candidate;
            const char* error;
            int left;
            int audits;
        } rows[] = {
            {"deletes all, each audited", "01", "000001", "", 0, 2},
            {"none to delete", "01", "000003", "", 0, 0},
            {"an admission refers to one", "01", "000004", "ORA-02292:*", 2, 0},
            {"company not granted", "03", "000001", "403: Acesso negado à empresa 03.", 2, 0},
        };
        forEachBackend([&](const QString& b) {
            for (const auto& r : rows)
                QTest::newRow(rowName(b, r.name))
                    << b << r.company << r.candidate << r.error << r.left << r.audits;
        });
    }
    void setDelAval()
    {
        QRV_FIXTURE(f);
        QFETCH(QString, company);
        QFETCH(QString, candidate);
        QFETCH(QString, error);
        QFETCH(int, left);
        QFETCH(int, audits);
        verifyOutcome(outcome(*f, QStringLiteral("SetDelAval"), {ref(company), val(candidate)}), error);
        // Always counts in company 01, also when the call names 03, so the refused case proves
        // that the candidate's two evaluations there survived.
        QCOMPARE(f->count("SELECT COUNT(*) FROM AVALCAND WHERE CDEMPRESA = '01' AND CDCAND = '" +
                          candidate.toStdString() + "'"),
                 left);
        QCOMPARE(f->count("SELECT COUNT(*) FROM AUDITORIA"), audits);
        // The one evaluation of company 02 must outlive each case; a delete that ignored the
        // company could reach it.
        QCOMPARE(f->count("SELECT COUNT(*) FROM AVALCAND WHERE CDEMPRESA = '02'"),
                 1); // other companies untouched
    }
};

// Gives this class its own test program without a display, separate from the read tests. The
// include after it brings in the meta-object code that the Q_OBJECT class above needs.
QTEST_GUILESS_MAIN(TestRdmWrite)
#include "test_rdm_write.moc"

// Exactly-once writes over real HTTP, on SQLite and PostgreSQL: a write repeated with its
// Idempotency-Key answers the stored result and applies nothing, another body under a used key is
// refused with 422, keys are per operator and purged after their retention, twins sent at once
// apply once; and a server whose PostgreSQL sessions were dropped serves the next call.
#include "server_fixture.h"

#include "rpc/wire.h"
#include "server/rdm/idempotency_store.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <httplib.h>

#include <thread>

using namespace qrv::test;
using qrv::core::Value;
namespace wire = qrv::rpc::wire;
using Args = std::vector<Value>;
Q_DECLARE_METATYPE(Args)

namespace {

const char* const kTestFields =
    R"([{"name":"CDEMPRESA","type":"string","size":2},{"name":"CDCAND","type":"string","size":12},)"
    R"({"name":"CDTESTE","type":"string","size":3},{"name":"DTTESTCAND","type":"datetime"},)"
    R"({"name":"NRNTTESTCAND","type":"string","size":15},{"name":"DSOBTESTCAND","type":"string","size":500},)"
    R"({"name":"CDSITUCAND","type":"string","size":2},{"name":"CDOPERADOR","type":"string","size":12},)"
    R"({"name":"DSGRAUQUALIFIC","type":"string","size":100}])";

Value evalInsert(const QString& cand, const QString& date, const QString& grade)
{
    return Value::packet(
        QStringLiteral(
            R"({"fields":%1,"changes":[{"op":"insert","new":["%2T00:00:00",null,"%3","%4","01"]}]})")
            .arg(QLatin1String(kScreenEvalFields), date, grade, cand)
            .toStdString());
}

Value testInsert(const QString& cand, const QString& test, const QString& note)
{
    return Value::packet(
        QStringLiteral(
            R"({"fields":%1,"changes":[{"op":"insert","new":["01","%2","%3","2025-07-01T00:00:00","%4",null,null,"TESTE",null]}]})")
            .arg(QLatin1String(kTestFields), cand, test, note)
            .toStdString());
}

struct Answer {
    int status = 0;
    QJsonObject json;
    QString text() const
    {
        const QJsonObject result = json.value(QLatin1String("result")).toObject();
        if (json.contains(QLatin1String("error")))
            return json.value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString();
        return result.value(QLatin1String("ok")).toBool() ? QString()
                                                          : result.value(QLatin1String("error")).toString();
    }
};

// One write over plain HTTP, with the key given (none when empty).
Answer post(ServerFixture& f, const QString& token, const QString& method, const Args& args,
            const std::string& key)
{
    const std::string body = wire::encodeRequest(1, method.toStdString(), args);
    httplib::Client http("127.0.0.1", f.port());
    httplib::Headers headers{{"Authorization", "Bearer " + token.toStdString()}};
    if (!key.empty())
        headers.emplace("Idempotency-Key", key);
    auto res = http.Post("/rpc/QRV00300.rdmAvaliacao", headers, body, "application/json");
    if (!res)
        return {};
    return {res->status, QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object()};
}

Answer post(ServerFixture& f, const QString& method, const Args& args, const std::string& key)
{
    return post(f, f.client().token(), method, args, key);
}

const std::string kKey = "\"5f0c9a3e8d2b47a1b6e4c7d9a0f1e2b3\"";

} // namespace

class TestIdempotency : public QObject {
    Q_OBJECT
private slots:
    void cleanupTestCase() { ServerFixture::releaseAll(); }

    // Between the first call and its repeat another client changes what a second application would
    // touch; the repeat must answer as the first did and leave that change alone.
    void replayAppliesNothing_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("method");
        QTest::addColumn<Args>("args");
        QTest::addColumn<QString>("otherMethod"); // run in between, without a key ("" for none)
        QTest::addColumn<Args>("otherArgs");
        QTest::addColumn<QString>("check"); // SQL giving one text afterwards
        QTest::addColumn<QString>("expected");
        forEachBackend([&](const QString& b) {
            QTest::newRow(rowName(b, "SetAvaliacao insert"))
                << b << "SetAvaliacao" << Args{evalInsert("000003", "2025-07-01", "Apto")} << "" << Args{}
                << "SELECT COUNT(*) || '/' || (SELECT COUNT(*) FROM AUDITORIA) FROM AVALCAND WHERE CDCAND = "
                   "'000003'"
                << "1/1";
            QTest::newRow(rowName(b, "SetTestCand insert"))
                << b << "SetTestCand" << Args{testInsert("000003", "002", "9")} << "" << Args{}
                << "SELECT COUNT(*) || '/' || (SELECT COUNT(*) FROM AUDITORIA) FROM TESTCAND WHERE CDCAND = "
                   "'000003'"
                << "1/1";
            QTest::newRow(rowName(b, "SetSituCand"))
                << b << "SetSituCand" << Args{ref("000003"), ref("01"), ref("01")} << "SetSituCand"
                << Args{ref("000003"), ref("01"), ref("02")}
                << "SELECT CDSITUCAND FROM SITUACAOCAND WHERE CDEMPRESA = '01' AND CDCAND = '000003'"
                << "02";
            QTest::newRow(rowName(b, "SetDelAval"))
                << b << "SetDelAval" << Args{ref("01"), ref("000002")} << "SetAvaliacao"
                << Args{evalInsert("000002", "2025-08-01", "Novo")}
                << "SELECT DSGRAUQUACAN FROM AVALCAND WHERE CDEMPRESA = '01' AND CDCAND = '000002'"
                << "Novo";
        });
    }
    void replayAppliesNothing()
    {
        QRV_FIXTURE(f);
        QFETCH(QString, method);
        QFETCH(Args, args);
        QFETCH(QString, otherMethod);
        QFETCH(Args, otherArgs);
        QFETCH(QString, check);
        QFETCH(QString, expected);

        const Answer first = post(*f, method, args, kKey);
        QCOMPARE(first.status, 200);
        QCOMPARE(first.text(), QString());
        if (!otherMethod.isEmpty())
            QCOMPARE(post(*f, otherMethod, otherArgs, {}).text(), QString());
        const std::int64_t audits = f->count("SELECT COUNT(*) FROM AUDITORIA");

        const Answer again = post(*f, method, args, kKey);
        QCOMPARE(again.status, 200);
        QCOMPARE(again.json, first.json);
        QCOMPARE(QString::fromStdString(f->scalar(check.toStdString())), expected);
        QCOMPARE(f->count("SELECT COUNT(*) FROM AUDITORIA"), audits);
    }

    // The key's rules: what a second call with it, or without one, gets.
    void keyRules_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<std::string>("firstKey");
        QTest::addColumn<std::string>("secondKey");
        QTest::addColumn<QString>("secondGrade"); // the second call's body differs when not "Apto"
        QTest::addColumn<bool>("secondAsOther");  // sent by operator OUTRO (company 01 is not his: 403)
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error"); // prefix of the second call's text
        QTest::addColumn<int>("rows");      // evaluations of 000003 afterwards
        forEachBackend([&](const QString& b) {
            QTest::newRow(rowName(b, "no key: applied twice is refused as today"))
                << b << std::string() << std::string() << "Apto" << false << 200 << "Registro já cadastrado"
                << 1;
            QTest::newRow(rowName(b, "bare key, repeated"))
                << b << std::string("abc-123") << std::string("abc-123") << "Apto" << false << 200 << "" << 1;
            QTest::newRow(rowName(b, "same key, another body"))
                << b << kKey << kKey << "Inapto" << false << 422
                << "Esta chave de idempotência (Idempotency-Key) já foi usada em outra requisição" << 1;
            QTest::newRow(rowName(b, "another key, same body"))
                << b << kKey << std::string("\"other\"") << "Apto" << false << 200 << "Registro já cadastrado"
                << 1;
            QTest::newRow(rowName(b, "malformed key")) << b << kKey << std::string("\"a b\"") << "Apto"
                                                       << false << 400 << "Idempotency-Key inválida." << 1;
            QTest::newRow(rowName(b, "key of another operator"))
                << b << kKey << kKey << "Apto" << true << 403 << "Acesso negado à empresa 01." << 1;
        });
    }
    void keyRules()
    {
        QRV_FIXTURE(f);
        QFETCH(std::string, firstKey);
        QFETCH(std::string, secondKey);
        QFETCH(QString, secondGrade);
        QFETCH(bool, secondAsOther);
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(int, rows);

        QCOMPARE(post(*f, "SetAvaliacao", {evalInsert("000003", "2025-07-01", "Apto")}, firstKey).text(),
                 QString());
        const auto other =
            f->newClient(QStringLiteral("OUTRO"), QString::fromLatin1(ServerFixture::kOtherPassword));
        const QString token = secondAsOther ? other->token() : f->client().token();
        const Answer second =
            post(*f, token, "SetAvaliacao", {evalInsert("000003", "2025-07-01", secondGrade)}, secondKey);
        QCOMPARE(second.status, status);
        QVERIFY2(error.isEmpty() ? second.text().isEmpty() : second.text().startsWith(error),
                 qPrintable(second.text()));
        QCOMPARE(f->count("SELECT COUNT(*) FROM AVALCAND WHERE CDCAND = '000003'"), rows);
        QCOMPARE(f->scalar("SELECT DSGRAUQUACAN FROM AVALCAND WHERE CDCAND = '000003'"), std::string("Apto"));
    }

    // The key stands for one call: the same key and params sent to another method is another body.
    void keyBindsTheMethod_data() { backendRows(); }
    void keyBindsTheMethod()
    {
        QRV_FIXTURE(f);
        const Args same{evalInsert("000003", "2025-07-01", "Apto")};
        QCOMPARE(post(*f, "SetAvaliacao", same, kKey).text(), QString());
        const Answer other = post(*f, "SetTestCand", same, kKey);
        QCOMPARE(other.status, 422);
        QCOMPARE(f->count("SELECT COUNT(*) FROM TESTCAND WHERE CDCAND = '000003'"), 0);
    }

    // A stored key is answered only where the call itself would be let through now: after the
    // operator lost the company, its repeat is refused as the call without a key is.
    void replayNeedsTheRightsOfNow_data() { backendRows(); }
    void replayNeedsTheRightsOfNow()
    {
        QRV_FIXTURE(f);
        const Args args{ref("000003"), ref("01"), ref("02")};
        QCOMPARE(post(*f, "SetSituCand", args, kKey).text(), QString());
        struct Restore {
            ServerFixture& f;
            ~Restore()
            {
                f.db().execScript("INSERT INTO OPEREMPRESA (CDOPERADOR, CDEMPRESA) VALUES ('TESTE', '01')");
            }
        } restore{*f};
        f->db().execScript("DELETE FROM OPEREMPRESA WHERE CDOPERADOR = 'TESTE' AND CDEMPRESA = '01'");
        const QString token = f->newClient()->token(); // a session that knows the companies of now
        QCOMPARE(post(*f, token, "SetSituCand", args, {}).status, 403);
        const Answer again = post(*f, token, "SetSituCand", args, kKey);
        QCOMPARE(again.status, 403);
        QCOMPARE(again.text(), QStringLiteral("Acesso negado à empresa 01."));
    }

    // A refusal is not kept: the key stays free, and the corrected call under it applies.
    void refusalKeepsNoKey_data() { backendRows(); }
    void refusalKeepsNoKey()
    {
        QRV_FIXTURE(f);
        const Answer refused = post(*f, "SetAvaliacao", {evalInsert("000001", "2025-03-15", "Apto")}, kKey);
        QCOMPARE(refused.text(), QStringLiteral("Registro já cadastrado."));
        QCOMPARE(f->count("SELECT COUNT(*) FROM IDEMPOTENCIA"), 0);
        QCOMPARE(post(*f, "SetAvaliacao", {evalInsert("000003", "2025-07-01", "Apto")}, kKey).text(),
                 QString());
        QCOMPARE(f->count("SELECT COUNT(*) FROM IDEMPOTENCIA"), 1);
    }

    // Past its retention a key is gone: purged, and free again for a new call.
    void expiredKeys_data() { backendRows(); }
    void expiredKeys()
    {
        QRV_FIXTURE(f);
        f->db().execScript(
            "INSERT INTO IDEMPOTENCIA (CDOPERADOR, DSCHAVE, DSHASH, NREXPIRA) VALUES"
            " ('TESTE', 'old', 'x', 1), ('TESTE', 'older', 'x', 2), ('TESTE', 'kept', 'x', 99999999999)");
        QCOMPARE(post(*f, "SetAvaliacao", {evalInsert("000003", "2025-07-01", "Apto")}, "old").text(),
                 QString());
        QCOMPARE(f->count("SELECT COUNT(*) FROM AVALCAND WHERE CDCAND = '000003'"), 1);
        qrv::server::IdempotencyStore store;
        QCOMPARE(store.purge(f->db()), 1); // "older"; "old" was taken over by the call
        QCOMPARE(f->scalar("SELECT COUNT(*) || ' ' || MIN(DSCHAVE) || ' ' || MAX(DSCHAVE) FROM IDEMPOTENCIA"),
                 std::string("2 kept old"));
    }

    // Twins of one call sent at once (a retry while the first is still running) apply once, and
    // both answer that it was applied.
    void twinsApplyOnce_data() { backendRows(); }
    void twinsApplyOnce()
    {
        QRV_FIXTURE(f);
        constexpr int kTwins = 6;
        for (int round = 0; round < 5; ++round) {
            const std::string key = "twin-" + std::to_string(round);
            const Args args{evalInsert(
                "000003", QStringLiteral("2025-07-%1").arg(round + 1, 2, 10, QLatin1Char('0')), "Apto")};
            std::vector<Answer> answers(kTwins);
            std::vector<std::thread> threads;
            for (int i = 0; i < kTwins; ++i)
                threads.emplace_back(
                    [&, i] { answers[static_cast<std::size_t>(i)] = post(*f, "SetAvaliacao", args, key); });
            for (auto& t : threads)
                t.join();
            for (const Answer& a : answers) {
                QCOMPARE(a.status, 200);
                QCOMPARE(a.text(), QString());
            }
        }
        QCOMPARE(f->count("SELECT COUNT(*) FROM AVALCAND WHERE CDCAND = '000003'"), 5);
        QCOMPARE(f->count("SELECT COUNT(*) FROM AUDITORIA"), 5);
    }

    // PostgreSQL restarted under a running server: every session it held is gone. The next calls,
    // and the health check, work on new sessions without an error.
    void sessionsDroppedUnderTheServer()
    {
        QString why;
        ServerFixture* f = ServerFixture::get(QStringLiteral("postgresql"), &why);
        if (!f)
            QSKIP(qPrintable(why));
        f->reset();
        QVERIFY(f->call(QStringLiteral("GetTeste"), {ref("01"), val("000001")}).ok);
        // Only this process's sessions (the fixture names them): other tests share the database.
        auto killer = qrv::server::openDatabase(f->url());
        const auto dropSessions = [&] {
            killer->query(
                "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE pid <> pg_backend_pid()"
                " AND application_name = current_setting('application_name')");
        };
        QVERIFY(killer->scalarInt("SELECT COUNT(*) FROM pg_stat_activity WHERE pid <> pg_backend_pid()"
                                  " AND application_name = current_setting('application_name')") > 0);
        dropSessions();
        QVERIFY(f->client().ping());
        for (int i = 0; i < 20; ++i) // the server's threads each meet their dropped session once
            QVERIFY(f->call(QStringLiteral("GetTeste"), {ref("01"), val("000001")}).ok);
        dropSessions();
        for (int i = 0; i < 20; ++i) {
            const std::string date =
                QStringLiteral("2025-07-%1").arg(i + 1, 2, 10, QLatin1Char('0')).toStdString();
            std::string key = "k"; // appended, not concatenated: GCC 12 warns falsely on "k" + string
            key += std::to_string(i);
            QCOMPARE(
                post(*f, "SetAvaliacao", {evalInsert("000003", QString::fromStdString(date), "Apto")}, key)
                    .text(),
                QString());
        }
    }
};

QTEST_GUILESS_MAIN(TestIdempotency)
#include "test_idempotency.moc"

// The application server as an attacker finds it: a real qrv-server process on loopback (TestServer),
// spoken to byte by byte from chosen 127.0.0.0/8 addresses. Logins that never lock the owner's known
// client out, calls bounded by the memory budget, stored keys bounded per operator, strict framing,
// and JSON-RPC notifications.
#include "raw_http.h"
#include "test_server.h"

#include "core/value.h"
#include "rpc/wire.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QtTest>

#include <csignal>

using qrv::core::Value;
using qrv::test::RawHttp;
using qrv::test::TestServer;
namespace wire = qrv::rpc::wire;

namespace {

const QByteArray kRpc = "/rpc/QRV00300.rdmAvaliacao";
const QString kWrong = QStringLiteral("senha-errada");
const QString kInvalid = QStringLiteral("Operador ou senha inválidos.");

QByteArray loginBody(const QString& op, const QString& password, const QString& device = {})
{
    std::vector<Value> params{Value::text(op), Value::text(password)};
    if (!device.isNull())
        params.push_back(Value::text(device));
    return QByteArray::fromStdString(wire::encodeRequest(1, "Login", params));
}

QJsonObject jsonOf(const RawHttp::Response& r)
{
    return QJsonDocument::fromJson(r.body).object();
}

// The text a refusal carries: a JSON-RPC error's message or a result's error; "" for success.
QString textOf(const RawHttp::Response& r)
{
    const QJsonObject o = jsonOf(r);
    if (o.contains(QLatin1String("error")))
        return o.value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString();
    const QJsonObject result = o.value(QLatin1String("result")).toObject();
    return result.value(QLatin1String("ok")).toBool() ? QString()
                                                      : result.value(QLatin1String("error")).toString();
}

struct Login {
    QString text; // "" when it got in
    QString token, device;
};

Login login(const TestServer& s, const char* source, const QString& op, const QString& password,
            const QString& device = {})
{
    const RawHttp::Response r = RawHttp::post(s.port(), source, "/rpc/Auth", loginBody(op, password, device));
    Login l;
    l.text = r.status ? textOf(r) : QStringLiteral("sem resposta");
    const QJsonObject data =
        jsonOf(r).value(QLatin1String("result")).toObject().value(QLatin1String("data")).toObject();
    l.token = data.value(QLatin1String("token")).toString();
    l.device = data.value(QLatin1String("device")).toString();
    return l;
}

// The n-th address of a /24 of its own, so that each case's brakes start empty.
QByteArray address(int net, int host)
{
    return QStringLiteral("127.0.%1.%2").arg(net).arg(host).toLatin1();
}

QByteArray call(const char* method, const std::vector<Value>& params, int id = 1)
{
    return QByteArray::fromStdString(wire::encodeRequest(id, method, params));
}

QByteArray situCand(int id = 1)
{
    return call("GetSituCand",
                {Value::text(QStringLiteral("01"), true), Value::text(QStringLiteral("000001"))}, id);
}

int waitSecondsOf(const QString& text)
{
    static const QRegularExpression seconds(QStringLiteral("Tente novamente em (\\d+) segundo"));
    const auto m = seconds.match(text);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

} // namespace

class TestServerAttack : public QObject {
    Q_OBJECT
    std::unique_ptr<TestServer> m_plain; // default limits, shared by the cases that change nothing
    QString m_token;

    TestServer& plain()
    {
        if (!m_plain) {
            m_plain = std::make_unique<TestServer>();
            m_token = m_plain->login();
        }
        return *m_plain;
    }
    static std::unique_ptr<TestServer> serverWith(const QStringList& arguments)
    {
        auto s = std::make_unique<TestServer>(false);
        s->setServeArguments(arguments);
        s->start();
        return s;
    }

private slots:
    void initTestCase() { std::signal(SIGPIPE, SIG_IGN); }
    void cleanupTestCase() { m_plain.reset(); }

    // ---- logins: a brake that slows guessing and never locks the owner's known client out ----

    // Wrong passwords for TESTE from address after address engage the account-wide brake; the owner's
    // host, which got a device token at an earlier login, still gets in with the right password, and
    // a stranger with the right password (or a made-up or another operator's device token) waits.
    void knownClientGetsInDuringAttack()
    {
        auto s = serverWith({});
        QVERIFY2(s->isRunning(), qPrintable(s->errorString()));
        QVERIFY(s->addOperator(QStringLiteral("OUTRO"), QStringLiteral("Outro"),
                               QStringLiteral("outra-senha"), {QStringLiteral("02")}));
        const Login owner = login(*s, "127.0.0.2", s->operatorCode(), s->password());
        QCOMPARE(owner.text, QString());
        QCOMPARE(owner.device.size(), 64);
        const Login other = login(*s, "127.0.0.3", QStringLiteral("OUTRO"), QStringLiteral("outra-senha"));
        QCOMPARE(other.text, QString());

        // Guesses from new addresses until the account-wide brake holds for a while: each guess let
        // through after the free ones doubles it, so the attacker waits out each wait.
        QStringList answers;
        for (int i = 1; i <= 16 && waitSecondsOf(answers.value(answers.size() - 1)) < 4; ++i) {
            QTest::qWait(1000 * waitSecondsOf(answers.value(answers.size() - 1)));
            answers << login(*s, address(10, i), s->operatorCode(), kWrong).text;
        }
        QVERIFY2(answers.count(kInvalid) >= 5 && waitSecondsOf(answers.last()) >= 4,
                 qPrintable(answers.join('|')));
        // Strangers first: their refusals cost no hashing, so they all fall within the wait.
        for (const QString& device : {QString(), QString(64, QLatin1Char('a')), other.device}) {
            const Login stranger = login(*s, address(10, 100), s->operatorCode(), s->password(), device);
            QVERIFY2(waitSecondsOf(stranger.text) > 0, qPrintable(stranger.text));
        }
        const Login again = login(*s, "127.0.0.2", s->operatorCode(), s->password(), owner.device);
        QCOMPARE(again.text, QString());
        QVERIFY(!again.token.isEmpty());
        QCOMPARE(again.device, owner.device); // the same device stays known
    }

    // An attempt refused by a brake counts against the one who made it: after hammering a brake, the
    // next failure brakes for far longer than one more failure alone would.
    void refusedAttemptsAreCounted()
    {
        TestServer& s = plain();
        const QByteArray from = address(11, 1);
        const QString op = QStringLiteral("NINGUEM1");
        for (int i = 0; i < 5; ++i)
            QCOMPARE(login(s, from, op, kWrong).text, kInvalid);
        int refused = 0;
        for (int i = 0; i < 4; ++i) // each refusal counted
            refused += waitSecondsOf(login(s, from, op, kWrong).text) > 0;
        QVERIFY(refused > 0);
        // Once the wait is over one more guess is tried; the wait after it is the measure.
        QString text;
        for (int i = 0; i < 6 && (text = login(s, from, op, kWrong).text) != kInvalid; ++i)
            QTest::qWait(1000 * waitSecondsOf(text));
        QCOMPARE(text, kInvalid);
        const int next = waitSecondsOf(login(s, from, op, kWrong).text);
        QVERIFY2(next >= 16, qPrintable(QString::number(next))); // 2 s had the refused ones not counted
    }

    // Failures of an operator are cleared by its next successful login: new failures after it are
    // free again.
    void successClearsTheOperatorsFailures()
    {
        auto s = serverWith({});
        for (int i = 1; i <= 4; ++i)
            QCOMPARE(login(*s, address(12, i), s->operatorCode(), kWrong).text, kInvalid);
        QCOMPARE(login(*s, address(12, 5), s->operatorCode(), s->password()).text, QString());
        for (int i = 6; i <= 10; ++i)
            QCOMPARE(login(*s, address(12, i), s->operatorCode(), kWrong).text, kInvalid);
    }

    // The per-address count is by address: twenty operators tried from one address brake that
    // address, not another one.
    void perAddressCountIsByAddress()
    {
        TestServer& s = plain();
        for (int i = 1; i <= 20; ++i)
            QCOMPARE(login(s, address(13, 1), QStringLiteral("X%1").arg(i), kWrong).text, kInvalid);
        const QString next = login(s, address(13, 1), QStringLiteral("X21"), kWrong).text;
        QVERIFY2(waitSecondsOf(next) > 0, qPrintable(next));
        QCOMPARE(login(s, address(13, 2), QStringLiteral("X22"), kWrong).text, kInvalid);
    }

    // ---- memory: one budget for bodies, their parsing and the answers built ----

    // Answers count against the budget as they are built: a batch of large answers is cut where the
    // budget ends, each refused member with a clear text, and the server goes on.
    void answersCountAgainstTheBudget()
    {
        auto s = serverWith({QStringLiteral("--max-memory"), QStringLiteral("4")});
        QVERIFY(s->exec(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000) "
                           "INSERT INTO CANDIDATO (CDCAND, NMCANDI) SELECT printf('C%06d', i), "
                           "'Candidato de carga ' || i FROM n")));
        const QString token = s->login();
        const QByteArray all =
            call("GetCandidato", {Value::text(QString()), Value::text(QStringLiteral("01"), true),
                                  Value::text(QStringLiteral("T"))});
        QByteArray batch = "[";
        for (int i = 0; i < 8; ++i)
            batch +=
                (i ? "," : "") + QByteArray(all).replace("\"id\":1", "\"id\":" + QByteArray::number(i + 1));
        batch += "]";
        const RawHttp::Response r =
            RawHttp::post(s->port(), "127.0.0.1", kRpc, batch, RawHttp::bearer(token));
        QCOMPARE(r.status, 200);
        const QJsonArray answers = QJsonDocument::fromJson(r.body).array();
        QVERIFY2(answers.size() == 8, r.body.left(400).constData());
        int answered = 0, refused = 0;
        for (const auto& a : answers) {
            const QJsonObject result = a.toObject().value(QLatin1String("result")).toObject();
            if (result.value(QLatin1String("ok")).toBool())
                ++answered;
            else if (result.value(QLatin1String("error")).toString().contains(QStringLiteral("memória")))
                ++refused;
        }
        QVERIFY2(answered >= 1 && refused >= 1 && answered + refused == 8,
                 qPrintable(QStringLiteral("%1 answered, %2 refused: %3")
                                .arg(answered)
                                .arg(refused)
                                .arg(QString::fromUtf8(
                                    QJsonDocument(answers.last().toObject()).toJson().left(300)))));
        const RawHttp::Response small =
            RawHttp::post(s->port(), "127.0.0.1", kRpc, situCand(), RawHttp::bearer(token));
        QCOMPARE(small.status, 200);
        QCOMPARE(textOf(small), QString());
    }

    // A body the budget holds but whose reading would not fit is refused before it is read; one
    // that could not fit even in an idle server is refused from its headers.
    void parsingCountsAgainstTheBudget_data()
    {
        QTest::addColumn<int>("textMiB");
        QTest::addColumn<bool>("chunked"); // no Content-Length: the size shows only as it arrives
        QTest::addColumn<int>("status");
        QTest::newRow("1 MiB of text, budget 8 MiB: read") << 1 << false << 200;
        QTest::newRow("1 MiB chunked: read") << 1 << true << 200;
        QTest::newRow("3 MiB chunked: its reading does not fit") << 3 << true << 503;
        QTest::newRow("3 MiB declared: refused from the headers") << 3 << false << 413;
    }
    void parsingCountsAgainstTheBudget()
    {
        QFETCH(int, textMiB);
        QFETCH(bool, chunked);
        QFETCH(int, status);
        auto s = serverWith({QStringLiteral("--max-memory"), QStringLiteral("8")});
        const QString token = s->login();
        const QByteArray body = call("GetSituCand", {Value::text(QStringLiteral("01"), true),
                                                     Value::text(QString(textMiB << 20, QLatin1Char('x')))});
        RawHttp::Response r;
        if (chunked) {
            RawHttp c(s->port(), "127.0.0.1", 30000);
            c.send("POST " + kRpc + " HTTP/1.1\r\nHost: x\r\n" + RawHttp::bearer(token) +
                   "Transfer-Encoding: chunked\r\n\r\n" + QByteArray::number(body.size(), 16) + "\r\n" +
                   body + "\r\n0\r\n\r\n");
            r = c.read();
        } else {
            r = RawHttp::post(s->port(), "127.0.0.1", kRpc, body, RawHttp::bearer(token));
        }
        QCOMPARE(r.status, status);
        QCOMPARE(textOf(r).contains(QStringLiteral("memória")), status != 200);
        QCOMPARE(RawHttp::post(s->port(), "127.0.0.1", kRpc, situCand(), RawHttp::bearer(token)).status, 200);
    }

    // ---- stored keys per operator ----

    // Past its quota an operator's new keys are refused with a clear text; a replay of a stored key is
    // still answered, and other operators are not affected.
    void keysPerOperatorAreBounded()
    {
        auto s = serverWith({QStringLiteral("--max-keys-per-operator"), QStringLiteral("3")});
        const QString token = s->login();
        const auto write = [&](const QByteArray& key, const char* situation) {
            return RawHttp::post(s->port(), "127.0.0.1", kRpc,
                                 call("SetSituCand", {Value::text(QStringLiteral("000003")),
                                                      Value::text(QStringLiteral("01"), true),
                                                      Value::text(QString::fromLatin1(situation))}),
                                 RawHttp::bearer(token) + "Idempotency-Key: \"" + key + "\"\r\n");
        };
        for (const char* key : {"k1", "k2", "k3"})
            QCOMPARE(textOf(write(key, "01")), QString());
        const RawHttp::Response over = write("k4", "02");
        QCOMPARE(over.status, 429);
        QVERIFY2(textOf(over).contains(QStringLiteral("chaves de idempotência")), qPrintable(textOf(over)));
        QCOMPARE(s->scalar(QStringLiteral("SELECT CDSITUCAND FROM SITUACAOCAND WHERE CDCAND = '000003'"))
                     .toString(),
                 QStringLiteral("01"));
        QCOMPARE(write("k2", "01").status, 200);
        QCOMPARE(textOf(write("k2", "01")), QString());
    }

    // ---- framing ----

    // An answered keep-alive connection gets the receive deadline again: the next request trickling
    // in is cut off in time.
    void answeredConnectionHasADeadline()
    {
        auto s = serverWith({QStringLiteral("--request-timeout"), QStringLiteral("1")});
        RawHttp c(s->port());
        c.send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
        QCOMPARE(c.read().status, 200);
        const QByteArray next =
            "POST /rpc/Auth HTTP/1.1\r\nHost: x\r\nContent-Length: 900\r\n\r\n" + QByteArray(900, ' ');
        QElapsedTimer t;
        t.start();
        bool cut = false;
        for (qsizetype i = 0; i < next.size() && !cut && t.elapsed() < 6000; ++i)
            cut = !c.send(next.mid(i, 1)) || c.closedWithin(100);
        QVERIFY(cut);
        QVERIFY2(t.elapsed() < 2500, qPrintable(QString::number(t.elapsed())));
    }

    // Header blocks over the bound: 431 at once, then the connection closes; on the first request
    // and on a later one of the same connection.
    void hugeHeaders_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<bool>("afterAnother");
        const QByteArray big16 = "X-Big: " + QByteArray(16 * 1024, 'a') + "\r\n";
        const QByteArray big64 = "X-Big: " + QByteArray(64 * 1024, 'a') + "\r\n";
        const QByteArray many = QByteArray("X-A: 1\r\n").repeated(10000);
        QTest::newRow("one header of 16 KiB") << big16 << false;
        QTest::newRow("one header of 64 KiB") << big64 << false;
        QTest::newRow("10,000 small headers") << many << false;
        QTest::newRow("one header of 64 KiB, second request") << big64 << true;
        QTest::newRow("10,000 small headers, second request") << many << true;
    }
    void hugeHeaders()
    {
        QFETCH(QByteArray, headers);
        QFETCH(bool, afterAnother);
        TestServer& s = plain();
        RawHttp c(s.port());
        if (afterAnother) {
            c.send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
            QCOMPARE(c.read().status, 200);
        }
        QElapsedTimer t;
        t.start();
        c.send("GET /health HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n");
        QCOMPARE(c.read().status, 431);
        QVERIFY(c.closedWithin(2000));
        QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
    }

    // Expect: 100-continue on a request its headers already refuse: the refusal comes at once, and
    // no invitation to send the body.
    void expectContinueRefusedAtOnce_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::newRow("Login over 4 KiB")
            << QByteArray("POST /rpc/Auth HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n") << 413;
        QTest::newRow("100 MB without a token")
            << "POST " + kRpc + " HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\n"
            << 413;
        QTest::newRow("1 MB without a token")
            << "POST " + kRpc + " HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n"
            << 401;
    }
    void expectContinueRefusedAtOnce()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        TestServer& s = plain();
        RawHttp c(s.port(), "127.0.0.1", 2000);
        c.send(request + "Expect: 100-continue\r\n\r\n");
        QCOMPARE(c.read().status, status);
    }

    // Transfer coding names are case-insensitive. Whitespace around the name is answered with a clear
    // 400 at once: the HTTP layer (libmicrohttpd 0.9.75) would not decode the chunks, and the request
    // would wait for its deadline.
    void transferCodingNames_data()
    {
        QTest::addColumn<QByteArray>("coding");
        QTest::addColumn<int>("status");
        QTest::newRow("chunked") << QByteArray("chunked") << 200;
        QTest::newRow("Chunked") << QByteArray("Chunked") << 200;
        QTest::newRow("CHUNKED") << QByteArray("CHUNKED") << 200;
        QTest::newRow("chunked, trailing spaces") << QByteArray("chunked  ") << 400;
        QTest::newRow("Chunked, trailing tab") << QByteArray("Chunked\t") << 400;
    }
    void transferCodingNames()
    {
        QFETCH(QByteArray, coding);
        QFETCH(int, status);
        TestServer& s = plain();
        const QByteArray body = situCand();
        RawHttp c(s.port(), "127.0.0.1", 3000);
        c.send("POST " + kRpc + " HTTP/1.1\r\nHost: x\r\n" + RawHttp::bearer(m_token) +
               "Transfer-Encoding: " + coding + "\r\n\r\n" + QByteArray::number(body.size(), 16) + "\r\n" +
               body + "\r\n0\r\n\r\n");
        const RawHttp::Response r = c.read();
        QCOMPARE(r.status, status);
        QVERIFY2(status == 200 ? textOf(r).isEmpty() : textOf(r).contains(QLatin1String("chunked")),
                 qPrintable(textOf(r)));
    }

    // Headers HTTP/1.1 forbids or this server cannot read one way only: 400 and close.
    void malformedHeaders_data()
    {
        QTest::addColumn<QByteArray>("first"); // sent and answered before, on the same connection
        QTest::addColumn<QByteArray>("request");
        const QByteArray health = "GET /health HTTP/1.1\r\nHost: x\r\n\r\n";
        static const char nul[] = "GET /health HTTP/1.1\r\nHost: x\r\nX-A: b\0c\r\n\r\n";
        QTest::newRow("NUL in a header of the second request") << health << QByteArray(nul, sizeof nul - 1);
        QTest::newRow("bare CR in a header")
            << QByteArray() << QByteArray("GET /health HTTP/1.1\r\nHost: x\r\nX-A: b\rc\r\n\r\n");
        QTest::newRow("bare CR, second request")
            << health << QByteArray("GET /health HTTP/1.1\r\nHost: x\r\nX-A: b\rc\r\n\r\n");
        QTest::newRow("HTTP/1.1 without Host")
            << QByteArray() << QByteArray("GET /health HTTP/1.1\r\nX-A: b\r\n\r\n");
        QTest::newRow("two Idempotency-Key headers")
            << QByteArray()
            << "POST " + kRpc +
                   " HTTP/1.1\r\nHost: x\r\nIdempotency-Key: \"a\"\r\nIdempotency-Key: \"b\"\r\n"
                   "Content-Length: 2\r\n\r\n{}";
    }
    void malformedHeaders()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, request);
        TestServer& s = plain();
        RawHttp c(s.port());
        if (!first.isEmpty()) {
            c.send(first);
            QCOMPARE(c.read().status, 200);
        }
        c.send(request);
        QCOMPARE(c.read().status, 400);
        QVERIFY(c.closedWithin(2000));
    }

    // ---- JSON-RPC ----

    // Notifications are never answered: 204 alone, left out of a batch's array, no body for a batch
    // of notifications only; an error carries the request's id.
    void notificationsAndIds_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer"); // the ids answered, in order ("" for no body)
        const QByteArray note = QByteArray(situCand()).replace("\"id\":1,", "");
        QTest::newRow("a notification") << note << 204 << QByteArray();
        QTest::newRow("a notification of an unknown method")
            << QByteArray(R"({"jsonrpc":"2.0","method":"Nada","params":[]})") << 204 << QByteArray();
        QTest::newRow("a batch of notifications only")
            << "[" + note + "," + note + "]" << 204 << QByteArray();
        QTest::newRow("a batch with notifications among calls")
            << "[" + note + "," + situCand(7) + "," + note + "," + situCand(9) + "]" << 200
            << QByteArray("7,9");
        QTest::newRow("params by name, a readable id")
            << QByteArray(R"({"jsonrpc":"2.0","method":"GetSituCand","params":{"empresa":"01"},"id":"abc"})")
            << 400 << QByteArray("\"abc\"");
        QTest::newRow("an unknown method")
            << QByteArray(R"({"jsonrpc":"2.0","id":42,"method":"Nada"})") << 404 << QByteArray("42");
    }
    void notificationsAndIds()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        TestServer& s = plain();
        const RawHttp::Response r =
            RawHttp::post(s.port(), "127.0.0.1", kRpc, body, RawHttp::bearer(m_token));
        QCOMPARE(r.status, status);
        if (answer.isEmpty()) {
            QCOMPARE(r.body, QByteArray());
            return;
        }
        const QJsonDocument doc = QJsonDocument::fromJson(r.body);
        QByteArrayList ids;
        for (const auto& a : doc.isArray() ? doc.array() : QJsonArray{doc.object()})
            ids << QJsonDocument(QJsonArray{a.toObject().value(QLatin1String("id"))})
                       .toJson(QJsonDocument::Compact)
                       .mid(1)
                       .chopped(1);
        QCOMPARE(ids.join(','), answer);
    }

    // One key cannot stand for several calls: a batch that carries one is refused whole, not run
    // with the key dropped.
    void keyedBatchIsRefused()
    {
        TestServer& s = plain();
        const RawHttp::Response r =
            RawHttp::post(s.port(), "127.0.0.1", kRpc, "[" + situCand(1) + "]",
                          RawHttp::bearer(m_token) + "Idempotency-Key: \"lote-1\"\r\n");
        QCOMPARE(r.status, 400);
        QVERIFY2(textOf(r).contains(QLatin1String("lote")), qPrintable(textOf(r)));
    }

    // A write travels alone with its key: inside a batch it is refused and applies nothing, while
    // the reads beside it are answered.
    void writeInsideBatchIsRefused()
    {
        TestServer& s = plain();
        const QByteArray write =
            call("SetSituCand",
                 {Value::text(QStringLiteral("000003")), Value::text(QStringLiteral("01"), true),
                  Value::text(QStringLiteral("04"))},
                 2);
        const RawHttp::Response r = RawHttp::post(
            s.port(), "127.0.0.1", kRpc, "[" + situCand(1) + "," + write + "]", RawHttp::bearer(m_token));
        QCOMPARE(r.status, 200);
        const QJsonArray answers = QJsonDocument::fromJson(r.body).array();
        QCOMPARE(answers.size(), 2);
        QVERIFY(answers[0]
                    .toObject()
                    .value(QLatin1String("result"))
                    .toObject()
                    .value(QLatin1String("ok"))
                    .toBool());
        const QString refusal = answers[1]
                                    .toObject()
                                    .value(QLatin1String("error"))
                                    .toObject()
                                    .value(QLatin1String("message"))
                                    .toString();
        QVERIFY2(refusal.contains(QLatin1String("SetSituCand")), qPrintable(refusal));
        QVERIFY(
            !s.scalar(QStringLiteral("SELECT COUNT(*) FROM SITUACAOCAND WHERE CDCAND = '000003'")).toInt());
    }
};

QTEST_GUILESS_MAIN(TestServerAttack)
#include "test_server_attack.moc"

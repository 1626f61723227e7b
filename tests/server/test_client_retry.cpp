// RpcClient's one retry, through a balancer stand-in between it and a real server: a call that got
// no answer of the server (a balancer's own 502/503/504) is sent once more with the same
// Idempotency-Key, so a write whose answer was lost is applied once; a server's own answer is never
// sent again; a second failure reaches the caller.
#include "server_fixture.h"

#include "rpc/rpc_error.h"

#include <QtTest>
#include <httplib.h>

#include <mutex>
#include <thread>

using namespace qrv::test;
using qrv::core::Value;
using qrv::rpc::RpcClient;
using qrv::rpc::RpcError;

namespace {

// Forwards to the server, doing to each attempt what its script says:
//   "pass": forward and relay; "lose": forward, then answer 502 with a page of its own (the server's
//   answer is lost); "down": answer 503 with a page of its own, not forwarding; "busy": answer 503 with
//   a JSON-RPC error, as a server itself would.
class Balancer {
public:
    Balancer(int serverPort, QStringList script) : m_target(serverPort), m_script(std::move(script))
    {
        m_http.Post(R"(/rpc/(.*))",
                    [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
        m_port = m_http.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_http.listen_after_bind(); });
        while (!m_http.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Balancer()
    {
        m_http.stop();
        m_thread.join();
    }
    int port() const { return m_port; }
    QStringList keys() const
    {
        std::lock_guard lock(m_mutex);
        return m_keys;
    }

private:
    void handle(const httplib::Request& req, httplib::Response& res)
    {
        QString step;
        {
            std::lock_guard lock(m_mutex);
            m_keys << QString::fromStdString(req.get_header_value("Idempotency-Key"));
            step = m_script.isEmpty() ? QStringLiteral("pass") : m_script.takeFirst();
        }
        if (step == QLatin1String("down")) {
            res.status = 503;
            res.set_content("<html><body>503 Service Unavailable</body></html>", "text/html");
            return;
        }
        if (step == QLatin1String("busy")) {
            res.status = 503;
            res.set_content(
                R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"Servidor ocupado."}})",
                "application/json");
            return;
        }
        httplib::Client server("127.0.0.1", m_target);
        httplib::Headers headers;
        for (const char* name : {"Authorization", "Idempotency-Key"})
            if (req.has_header(name))
                headers.emplace(name, req.get_header_value(name));
        auto answer = server.Post(req.path, headers, req.body, "application/json");
        if (step == QLatin1String("lose") || !answer) {
            res.status = 502;
            res.set_content("<html><body>502 Bad Gateway</body></html>", "text/html");
            return;
        }
        res.status = answer->status;
        res.set_content(answer->body, "application/json");
    }

    httplib::Server m_http;
    int m_target;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    QStringList m_script;
    QStringList m_keys;
};

Value evalInsert()
{
    return Value::packet(
        QStringLiteral(
            R"({"fields":%1,"changes":[{"op":"insert","new":["2025-07-01T00:00:00",null,"Apto","000003","01"]}]})")
            .arg(QLatin1String(kScreenEvalFields))
            .toStdString());
}

const char* const kUnavailable = "O servidor de aplicação está indisponível no momento. A alteração foi "
                                 "mantida e pode ser confirmada novamente.";

} // namespace

class TestClientRetry : public QObject {
    Q_OBJECT
private slots:
    void cleanupTestCase() { ServerFixture::releaseAll(); }

    void writes_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<QString>("error"); // what the caller gets; "" for applied
        QTest::addColumn<int>("rows");      // of the evaluation afterwards
        forEachBackend([&](const QString& b) {
            const auto row = [&](const char* name) -> QTestData& { return QTest::newRow(rowName(b, name)); };
            row("answered at once") << b << QStringList{} << 1 << "" << 1;
            row("answer lost after applying") << b << QStringList{"lose"} << 2 << "" << 1;
            row("balancer without a server") << b << QStringList{"down"} << 2 << "" << 1;
            row("the server's own 503 is final") << b << QStringList{"busy"} << 1 << "Servidor ocupado." << 0;
            row("no answer twice") << b << QStringList{"down", "down"} << 2 << kUnavailable << 0;
            row("lost twice: applied, caller told it failed")
                << b << QStringList{"lose", "lose"} << 2 << kUnavailable << 1;
        });
    }
    void writes()
    {
        QRV_FIXTURE(f);
        QFETCH(QStringList, script);
        QFETCH(int, attempts);
        QFETCH(QString, error);
        QFETCH(int, rows);

        Balancer balancer(f->port(), script);
        RpcClient client(QStringLiteral("127.0.0.1"), balancer.port());
        client.setToken(f->client().token());
        QString got;
        try {
            const qrv::rpc::Result r = client.call(QStringLiteral("QRV00300.rdmAvaliacao"),
                                                   QStringLiteral("SetAvaliacao"), {evalInsert()});
            got = r.ok ? QString() : r.error;
        } catch (const RpcError& e) {
            got = e.text();
            // What the user reads names no HTTP status; the log's detail does.
            QCOMPARE(e.isUnavailable(), error == QString::fromUtf8(kUnavailable));
            if (e.isUnavailable())
                QVERIFY2(e.detail().contains(QStringLiteral("HTTP 50")), qPrintable(e.detail()));
        }
        QCOMPARE(got, error);
        const QStringList keys = balancer.keys();
        QCOMPARE(keys.size(), attempts);
        QVERIFY(QRegularExpression(QStringLiteral("^\"[0-9a-f]{32}\"$")).match(keys.first()).hasMatch());
        QCOMPARE(keys.last(), keys.first());
        QCOMPARE(f->count("SELECT COUNT(*) FROM AVALCAND WHERE CDCAND = '000003'"), rows);
        QCOMPARE(f->count("SELECT COUNT(*) FROM AUDITORIA"), rows);
    }

    // Reads are sent again the same way, and carry no key; each write call gets a key of its own.
    void readsAndFreshKeys_data() { backendRows(); }
    void readsAndFreshKeys()
    {
        QRV_FIXTURE(f);
        Balancer balancer(f->port(), {QStringLiteral("lose"), QStringLiteral("pass"), QStringLiteral("pass"),
                                      QStringLiteral("pass")});
        RpcClient client(QStringLiteral("127.0.0.1"), balancer.port());
        client.setToken(f->client().token());
        const QString obj = QStringLiteral("QRV00300.rdmAvaliacao");
        QVERIFY(client.call(obj, QStringLiteral("GetTeste"), {ref("01"), val("000001")}).ok);
        QVERIFY(client.call(obj, QStringLiteral("SetSituCand"), {ref("000003"), ref("01"), ref("01")}).ok);
        QVERIFY(client.call(obj, QStringLiteral("SetSituCand"), {ref("000003"), ref("01"), ref("02")}).ok);
        const QStringList keys = balancer.keys();
        QCOMPARE(keys.size(), 4);
        QCOMPARE(keys[0], QString());
        QCOMPARE(keys[1], QString());
        QVERIFY(!keys[2].isEmpty());
        QVERIFY(keys[3] != keys[2]);
        QCOMPARE(
            f->scalar("SELECT CDSITUCAND FROM SITUACAOCAND WHERE CDEMPRESA = '01' AND CDCAND = '000003'"),
            std::string("02"));
    }
};

QTEST_GUILESS_MAIN(TestClientRetry)
#include "test_client_retry.moc"

// The JSON-RPC client against stand-in servers: what it sends, one kept-alive connection, and a
// clear Portuguese failure for every way the transport or the answer can go wrong.
#include "rpc/rpc_client.h"
#include "rpc/rpc_error.h"
#include "rpc/wire.h"
#include "rpc/wire_codes.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

using qrv::core::Value;
using namespace qrv::rpc;

namespace {

// An HTTP server on a free loopback port answering every POST with `reply`.
class FakeServer {
public:
    // Returns once the server accepts connections, so a test may call its port at once. `reply`
    // runs on the library's worker threads, after the request has been recorded; whatever it
    // captures by reference must outlive this object.
    explicit FakeServer(std::function<void(const httplib::Request&, httplib::Response&)> reply)
    {
        m_http.set_tcp_nodelay(true);
        // The library closes a kept connection after a set number of requests. The limit stands
        // far above the 20 calls of the keep-alive test, so that a second connection there could
        // only be the client's doing.
        m_http.set_keep_alive_max_count(1000);
        m_http.Post(R"(/rpc/(.*))", [this, reply](const httplib::Request& req, httplib::Response& res) {
            {
                // The lock covers the recording alone and is released before `reply` runs, so a
                // slow reply holds up neither ports() nor a request on another connection.
                std::lock_guard lock(m_mutex);
                // The client's end of each open connection has a port of its own, so the size of
                // the set counts connections: 20 requests over one connection insert the same port
                // 20 times and leave one element.
                m_ports.insert(req.remote_port);
                m_paths.push_back(req.path);
                m_bodies.push_back(req.body);
                // An absent header reads as an empty string, which is how a test sees that no
                // token was sent.
                m_auth.push_back(req.get_header_value("Authorization"));
            }
            reply(req, res);
        });
        m_port = m_http.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_http.listen_after_bind(); });
        // The destructor counts on this wait: stop() acts on a running server, and without that
        // the thread's listen call would not return and the join would hang.
        while (!m_http.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The thread ends when stop() makes listen_after_bind return. It must be joined here, because
    // destroying a std::thread that is still joinable terminates the program.
    ~FakeServer()
    {
        m_http.stop();
        m_thread.join();
    }
    int port() const { return m_port; }
    // Returns a copy made under the lock, as a worker thread may be inserting at the same moment.
    std::set<int> ports()
    {
        std::lock_guard lock(m_mutex);
        return m_ports;
    }
    // The tests read these directly, without the mutex, once their call has ended: a request is
    // recorded before its reply is sent. The three grow together under one lock, so entry i of
    // each belongs to the same request.
    std::vector<std::string> m_paths, m_bodies, m_auth;

private:
    httplib::Server m_http;
    std::thread m_thread;
    std::mutex m_mutex;
    std::set<int> m_ports;
    int m_port = 0;
};

// A raw TCP listener that accepts and then does `behave` with the connection.
class RawServer {
public:
    // Serves a single connection. The kernel still completes later connects from the listen queue,
    // but nobody reads them or answers, so such a client waits until it gives up or the listener
    // is closed.
    explicit RawServer(std::function<void(int fd)> behave) : m_behave(std::move(behave))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays zero from the initialisation, which makes bind choose a free one;
        // getsockname then tells which it was.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listener, 4);
        socklen_t len = sizeof addr;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        // `m_behave` runs on this thread and the connection is closed when it returns, so a
        // function that returns at once is a server that hangs up. When accept fails, as it does
        // once the destructor has shut the listener, the thread ends without calling it.
        m_thread = std::thread([this] {
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd >= 0) {
                m_behave(fd);
                ::close(fd);
            }
        });
    }
    // The shutdown wakes an accept that no client ever reached. A `behave` that is still running
    // is not interrupted: the join waits for it, so a test that makes it block must let it go
    // before this runs.
    ~RawServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }
    int port() const { return m_port; }

private:
    std::function<void(int)> m_behave;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
};

// Gives a port where a connect is refused: the socket is bound so that the kernel picks a free
// number, never listens, and is closed before the number is returned.
int closedPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(s);
    return ntohs(addr.sin_port);
}

// The id stays 1 although the client numbers its calls differently, so the tests that use this
// answer also show that a single call does not need its own id back. Matching by id matters for
// batches.
const std::string kOk = R"({"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":null}})";

// Makes one plain call and hands back the error it threw. A call that succeeds gives an error with
// the text "no failure", which no row expects, so the caller's comparisons fail. The QtTest macros
// cannot do this here, as they leave the function with a bare return.
RpcError callFailure(RpcClient& c)
{
    try {
        c.call(QStringLiteral("QRV00300.rdmAvaliacao"), QStringLiteral("GetTeste"),
               {Value::text(QStringLiteral("01"))});
    } catch (const RpcError& e) {
        return e;
    }
    return RpcError(QStringLiteral("no failure"), -1);
}

} // namespace

// Each private slot is a test. A slot with the suffix _data fills a table, and QtTest then runs
// the slot of the same name once per row, which reads its columns with QFETCH.
class TestRpcClient : public QObject {
    Q_OBJECT
private slots:
    void sendsTheCallAndKeepsOneConnection()
    {
        FakeServer server([](const httplib::Request&, httplib::Response& res) {
            res.set_content(kOk, "application/json");
        });
        RpcClient c(QStringLiteral("127.0.0.1"), server.port());
        c.setToken(QStringLiteral("abc123"));
        // The second argument of text() marks the value as passed by reference; it shows as
        // "byref":true in the params compared below, while the other value carries no such member.
        const std::vector<Value> args{Value::text(QStringLiteral("01"), true),
                                      Value::text(QStringLiteral("000001"))};
        for (int i = 0; i < 20; ++i)
            QVERIFY(c.call(QStringLiteral("QRV00300.rdmAvaliacao"), QStringLiteral("GetTeste"), args).ok);
        QCOMPARE(server.ports().size(), std::size_t(1)); // keep-alive, no cap at five requests
        QCOMPARE(server.m_paths.front(), std::string("/rpc/QRV00300.rdmAvaliacao"));
        QCOMPARE(server.m_auth.front(), std::string("Bearer abc123"));
        // The recorded body is read with the project's own decoder, but the params are compared as
        // text, so the order of the members and the absence of spaces are checked too.
        const wire::Request sent = wire::decodeRequest(server.m_bodies.front());
        QCOMPARE(sent.method, std::string("GetTeste"));
        QCOMPARE(sent.rawParams,
                 std::string(R"([{"vt":"bstr","v":"01","byref":true},{"vt":"bstr","v":"000001"}])"));
        // The first and the twentieth request must differ in id, though their contents are the
        // same.
        QVERIFY(sent.id != wire::decodeRequest(server.m_bodies.back()).id);
    }

    void loginSendsNoTokenAndKeepsTheNewOne()
    {
        FakeServer server([](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                R"({"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":{"token":"t0k","operator":"TESTE","name":"Operador","companies":["01","02"]}}})",
                "application/json");
        });
        RpcClient c(QStringLiteral("127.0.0.1"), server.port());
        // A token is set beforehand so that the checks mean something: the empty Authorization
        // shows that login left it out, and "t0k" afterwards shows that it was replaced.
        c.setToken(QStringLiteral("old"));
        const LoginInfo info = c.login(QStringLiteral("TESTE"), QStringLiteral("segredo"));
        QCOMPARE(info.token, QStringLiteral("t0k"));
        // The inner parentheses keep the commas of the braced list from splitting the macro's
        // arguments.
        QCOMPARE(info.companies, (QStringList{QStringLiteral("01"), QStringLiteral("02")}));
        QCOMPARE(c.token(), QStringLiteral("t0k"));
        QCOMPARE(server.m_paths.front(), std::string("/rpc/Auth"));
        QVERIFY(server.m_auth.front().empty());
    }

    void answersBecomeErrors_data()
    {
        // `status` is what the server sends and `expectedStatus` what the error reports. They
        // differ for the balancer pages, which count as no answer from the application and report
        // 0. A `code` of 0 means that the body held no JSON-RPC error.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("expectedStatus");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text"); // "%1" is host:port
        QTest::newRow("JSON-RPC 403")
            << 403
            << R"({"jsonrpc":"2.0","id":1,"error":{"code":-32003,"message":"Acesso negado à empresa 03."}})"
            << 403 << wire::kForbidden << "Acesso negado à empresa 03.";
        QTest::newRow("JSON-RPC 401")
            << 401
            << R"({"jsonrpc":"2.0","id":1,"error":{"code":-32001,"message":"Sessão expirada: entre no sistema novamente."}})"
            << 401 << wire::kUnauthorized << "Sessão expirada: entre no sistema novamente.";
        // A balancer's own page, twice: no server answered, and the text names no HTTP status.
        for (int s : {502, 503, 504})
            QTest::addRow("a balancer's %d page", s)
                << s << "<html>Bad Gateway</html>" << 0 << 0
                << "O servidor de aplicação está indisponível no momento. Se havia uma alteração, ela foi "
                   "mantida e pode ser confirmada novamente.";
        // Unlike 502 to 504, a 500 is taken as the application server's own answer: the status is
        // kept, and the text names the address and the status.
        QTest::newRow("a server's HTML page")
            << 500 << "<html>Internal Server Error</html>" << 500 << 0
            << "Resposta inválida do servidor de aplicação em %1 (HTTP 500).";
        QTest::newRow("an empty 200")
            << 200 << "" << 200 << 0 << "Resposta inválida do servidor de aplicação em %1 (HTTP 200).";
    }
    void answersBecomeErrors()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(int, expectedStatus);
        QFETCH(int, code);
        QFETCH(QString, text);
        // Declared before the server, whose handler captures it by reference, so it is still there
        // while the server runs.
        const std::string content = body.toStdString();
        FakeServer server([&](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(content, "application/json");
        });
        RpcClient c(QStringLiteral("127.0.0.1"), server.port());
        const RpcError e = callFailure(c);
        QCOMPARE(e.httpStatus(), expectedStatus);
        QCOMPARE(e.code(), code);
        const QString where = QStringLiteral("127.0.0.1:%1").arg(server.port());
        // The texts without a placeholder are compared as they are, since arg() on a string
        // without one logs a warning.
        QCOMPARE(e.text(), text.contains(QLatin1String("%1")) ? text.arg(where) : text);
        QCOMPARE(e.isUnauthorized(), status == 401);
    }

    // One request carries the calls; each outcome is its call's, matched by id whatever the order
    // of the answers: a result, a refusal, or the call's own JSON-RPC error with the status the
    // call alone would have had.
    void batchIsOneRequestAndOutcomesFollowTheCalls()
    {
        FakeServer server([](const httplib::Request& req, httplib::Response& res) {
            // The ids are read from the request itself, as the client chooses them. They are JSON
            // texts and go back into the answer unquoted and unchanged.
            std::vector<std::string> ids;
            for (std::string_view m : wire::splitBatch(req.body))
                ids.push_back(wire::decodeRequest(m).id);
            // The answers come in the order third, second, first, with mixed spacing. The last is
            // written by hand with "result" before "id" and without a "jsonrpc" member, so the
            // client can rely neither on position nor on the layout of encodeResult.
            res.set_content(
                "[\n" +
                    wire::encodeResult(ids.at(2), Result{false, QStringLiteral("Recusado."), {}}).joined() +
                    ", " +
                    wire::encodeError(ids.at(1), wire::kForbidden,
                                      QStringLiteral("Acesso negado à empresa 03.")) +
                    "," + R"({"result":{"data":{"fields":[],"rows":[]},"ok":true},"id":)" + ids.at(0) + "}]",
                "application/json");
        });
        RpcClient c(QStringLiteral("127.0.0.1"), server.port());
        c.setToken(QStringLiteral("abc123"));
        const std::vector<Value> args{Value::text(QStringLiteral("01"), true),
                                      Value::text(QStringLiteral("000001"))};
        std::vector<CallOutcome> out =
            c.callBatch(QStringLiteral("QRV00300.rdmAvaliacao"), {{QStringLiteral("GetTeste"), args},
                                                                  {QStringLiteral("GetAvaliacao"), args},
                                                                  {QStringLiteral("GetSituCand"), args}});
        // One recorded body for three calls shows that they travelled in one HTTP request.
        QCOMPARE(server.m_bodies.size(), std::size_t(1));
        QCOMPARE(server.m_auth.front(), std::string("Bearer abc123"));
        const std::vector<std::string_view> sent = wire::splitBatch(server.m_bodies.front());
        QCOMPARE(sent.size(), std::size_t(3));
        QCOMPARE(wire::decodeRequest(sent[1]).method, std::string("GetAvaliacao"));
        QCOMPARE(wire::decodeRequest(sent[2]).rawParams,
                 std::string(R"([{"vt":"bstr","v":"01","byref":true},{"vt":"bstr","v":"000001"}])"));

        QCOMPARE(out.size(), std::size_t(3));
        // Outcome 0 comes from the last element of the answer, outcome 1 from the middle and
        // outcome 2 from the first. Matching by position would swap the packet and the refusal.
        QVERIFY(!out[0].error);
        QCOMPARE(out[0].result.data.packetJson(), std::string(R"({"fields":[],"rows":[]})"));
        QVERIFY(out[1].error);
        // The HTTP answer itself was a success; the 403 is derived from the code kForbidden in
        // this call's own response.
        QCOMPARE(out[1].error->httpStatus(), 403);
        QCOMPARE(out[1].error->code(), wire::kForbidden);
        // take() turns the outcome back into what a single call would have done: with an error
        // stored, it throws it. It is called on an rvalue, so this is the last use of out[1].
        QVERIFY_THROWS_EXCEPTION(RpcError, std::move(out[1]).take());
        QVERIFY(!out[2].error);
        // A refusal is an ordinary result with `ok` false and a text, so `error` stays unset.
        QVERIFY(!out[2].result.ok);
        QCOMPARE(out[2].result.error, QStringLiteral("Recusado."));
    }

    // An answer that does not give every call exactly one response fails the request as a whole.
    void batchAnswersThatFailWhole_data()
    {
        QTest::addColumn<QString>("answer"); // %1, %2: the two calls' ids
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("code");
        QTest::newRow("refused whole")
            << R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Lote vazio."}})" << 400
            << wire::kInvalidRequest;
        QTest::newRow("a call unanswered")
            << R"([{"jsonrpc":"2.0","id":%1,"result":{"ok":true,"data":null}}])" << 200 << 0;
        // Two responses came for two calls, so counting them is not enough: 99 is no id of this
        // batch, and the second call is left without an answer.
        QTest::newRow("an unknown id")
            << R"([{"jsonrpc":"2.0","id":%1,"result":{"ok":true,"data":null}},{"jsonrpc":"2.0","id":99,"result":{"ok":true,"data":null}}])"
            << 200 << 0;
        // Here too the count is right. Both responses carry the first call's id, so the second
        // call has none.
        QTest::newRow("one call answered twice")
            << R"([{"jsonrpc":"2.0","id":%1,"result":{"ok":true,"data":null}},{"jsonrpc":"2.0","id":%1,"result":{"ok":true,"data":null}}])"
            << 200 << 0;
        QTest::newRow("a single response")
            << R"({"jsonrpc":"2.0","id":%1,"result":{"ok":true,"data":null}})" << 200 << 0;
        QTest::newRow("a server's page") << "<html>Internal Server Error</html>" << 500 << 0;
    }
    void batchAnswersThatFailWhole()
    {
        QFETCH(QString, answer);
        QFETCH(int, status);
        QFETCH(int, code);
        FakeServer server([&](const httplib::Request& req, httplib::Response& res) {
            // The real ids are put into the row's template, so that a row fails for the reason its
            // name gives and not because of a wrong id.
            const std::vector<std::string_view> m = wire::splitBatch(req.body);
            res.status = status;
            res.set_content(answer
                                .arg(QString::fromStdString(wire::decodeRequest(m.at(0)).id),
                                     QString::fromStdString(wire::decodeRequest(m.at(1)).id))
                                .toStdString(),
                            "application/json");
        });
        RpcClient c(QStringLiteral("127.0.0.1"), server.port());
        try {
            c.callBatch(QStringLiteral("QRV00300.rdmAvaliacao"),
                        {{QStringLiteral("GetTeste"), {}}, {QStringLiteral("GetSituCand"), {}}});
            QFAIL("accepted");
        } catch (const RpcError& e) {
            QCOMPARE(e.httpStatus(), status);
            QCOMPARE(e.code(), code);
            // The row refused whole has a code and carries the server's own message, so the text
            // for an invalid answer is expected of the others alone.
            if (code == 0)
                QCOMPARE(
                    e.text(),
                    QStringLiteral("Resposta inválida do servidor de aplicação em 127.0.0.1:%1 (HTTP %2).")
                        .arg(server.port())
                        .arg(status));
        }
    }

    // Whatever reaches the request line or a header is refused before anything is sent when it could
    // end the line: an object name outside its plain characters, a per-call header with a line break.
    void nothingEndsARequestLineOrHeader_data()
    {
        // An empty `header` means that the row tests the object name and the call gets no extra
        // header.
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("header");
        QTest::newRow("object with a space") << "QRV00300.rdmAvaliacao HTTP/1.1"
                                             << "";
        QTest::newRow("object with a line break") << "A\r\nX-Injected: 1"
                                                  << "";
        QTest::newRow("object with a slash") << "../health"
                                             << "";
        QTest::newRow("header with a line break") << "QRV00300.rdmAvaliacao"
                                                  << "k\r\nX-Injected: 1";
    }
    void nothingEndsARequestLineOrHeader()
    {
        QFETCH(QString, object);
        QFETCH(QString, header);
        FakeServer server([](const httplib::Request&, httplib::Response& res) {
            res.set_content(kOk, "application/json");
        });
        RpcClient c(QStringLiteral("127.0.0.1"), server.port());
        CallHeaders extra;
        if (!header.isEmpty())
            extra.emplace_back("Idempotency-Key", header.toStdString());
        QVERIFY_THROWS_EXCEPTION(RpcError, c.call(object, QStringLiteral("GetTeste"), {}, extra));
        // The server records a request before it replies, so an empty list shows that the refusal
        // came from the client and not from an answer.
        QVERIFY(server.m_bodies.empty());
        // The client is still good for a plain call.
        QVERIFY(c.call(QStringLiteral("QRV00300.rdmAvaliacao"), QStringLiteral("GetTeste"), {}).ok);
    }

    void refusalIsAResultNotAnError()
    {
        FakeServer server([](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                R"({"jsonrpc":"2.0","id":1,"result":{"ok":false,"error":"Registro já cadastrado."}})",
                "application/json");
        });
        RpcClient c(QStringLiteral("127.0.0.1"), server.port());
        // An exception here would fail the test: "ok":false has to come back as a return value,
        // with the server's text in `error`.
        const Result r = c.call(QStringLiteral("QRV00300.rdmAvaliacao"), QStringLiteral("SetTestCand"),
                                {Value::packet(R"({"fields":[],"changes":[]})")});
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QStringLiteral("Registro já cadastrado."));
    }

    // After the retry the user reads that the server is unavailable (and that a change was kept);
    // how it failed, with the address, is the detail for the log.
    void transportFailures_data()
    {
        // `text` is the expected detail, with %1 for host and port. The text for the user is the
        // same in all the rows and is checked in the test itself.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("nobody listening") << "closed"
                                          << "Não foi possível conectar ao servidor de aplicação em %1.";
        QTest::newRow("accepts, never answers")
            << "silent"
            << "O servidor de aplicação em %1 não respondeu a tempo ou fechou a conexão.";
        QTest::newRow("closes without answering")
            << "hangup"
            << "O servidor de aplicação em %1 não respondeu a tempo ou fechou a conexão.";
    }
    void transportFailures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        // Declared before `raw`, whose thread reads it by reference, so it is destroyed after that
        // thread has been joined.
        std::atomic<bool> release{false};
        std::unique_ptr<RawServer> raw;
        int port = 0;
        if (kind == QLatin1String("closed")) {
            port = closedPort();
        } else {
            // Captured by value below, because this variable goes out of scope at the end of the
            // block while the server's thread still uses it.
            const bool silent = kind == QLatin1String("silent");
            raw = std::make_unique<RawServer>([&, silent](int fd) {
                // The request is read before the connection closes: closing a socket with unread
                // data resets it, which would be another failure than a server that hangs up.
                char buf[4096];
                (void)::read(fd, buf, sizeof buf);
                // In the silent row the connection stays open and unanswered until `release` is
                // set. In the hangup row the loop is skipped, the function returns and the
                // connection closes.
                while (silent && !release)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            });
            port = raw->port();
        }
        {
            RpcClient c(QStringLiteral("127.0.0.1"), port, 500);
            const RpcError e = callFailure(c);
            QVERIFY(e.isTransport());
            QVERIFY(e.isUnavailable());
            QCOMPARE(e.text(),
                     QStringLiteral("O servidor de aplicação está indisponível no momento. Se havia "
                                    "uma alteração, ela foi mantida e pode ser confirmada novamente."));
            QCOMPARE(e.detail(), text.arg(QStringLiteral("127.0.0.1:%1").arg(port)));
        }
        // Must come before `raw` is destroyed at the end of the function: its destructor joins the
        // thread, which in the silent row waits for this flag.
        release = true;
    }

    void pingTellsWhetherTheServerAnswers()
    {
        RpcClient down(QStringLiteral("127.0.0.1"), closedPort(), 500);
        // A refused connection gives false, not an exception.
        QVERIFY(!down.ping());
    }

    // A host written "https://name" speaks TLS and verifies the server's certificate: a certificate
    // the system trusts (here through SSL_CERT_FILE) carries the call; an untrusted one is refused
    // with a clear text before anything is sent.
    void httpsVerifiesTheServer_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("trusted certificate") << true;
        QTest::newRow("unknown certificate") << false;
    }
    void httpsVerifiesTheServer()
    {
        QFETCH(bool, trusted);
        QTemporaryDir dir;
        const QString cert = dir.filePath(QStringLiteral("cert.pem"));
        const QString key = dir.filePath(QStringLiteral("key.pem"));
        const int made = QProcess::execute(QStringLiteral("openssl"),
                                           {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                                            "-subj", "/CN=localhost", "-addext",
                                            "subjectAltName=DNS:localhost", "-keyout", key, "-out", cert});
        if (made != 0)
            QSKIP("openssl could not make a test certificate");

        httplib::SSLServer tls(cert.toUtf8().constData(), key.toUtf8().constData());
        // Atomic because the server's worker threads count while the test's thread reads.
        std::atomic<int> calls{0};
        tls.Post(R"(/rpc/(.*))", [&](const httplib::Request&, httplib::Response& res) {
            ++calls;
            res.set_content(kOk, "application/json");
        });
        const int port = tls.bind_to_any_port("127.0.0.1");
        std::thread server([&] { tls.listen_after_bind(); });
        while (!tls.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));

        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing. The restoring code below tells the two apart by isNull().
        const QByteArray savedCaFile = qgetenv("SSL_CERT_FILE");
        // Set before the client is made, so that it is in place when OpenSSL looks for its default
        // CA file. The untrusted row names a file that does not exist, which leaves the server's
        // certificate unknown.
        qputenv("SSL_CERT_FILE", trusted ? cert.toUtf8() : dir.filePath(QStringLiteral("none.pem")).toUtf8());
        RpcClient client(QStringLiteral("https://localhost"), port, 3000);
        client.setToken(QStringLiteral("t"));
        bool ok = false;
        QString error;
        // The outcome is kept and checked at the end. A failing check leaves the function at once,
        // which would skip restoring the environment and destroy a thread not yet joined.
        try {
            ok = client.call(QStringLiteral("QRV00300.rdmAvaliacao"), QStringLiteral("GetTeste"), {}).ok;
        } catch (const RpcError& e) {
            error = e.text();
        }
        if (savedCaFile.isNull())
            qunsetenv("SSL_CERT_FILE");
        else
            qputenv("SSL_CERT_FILE", savedCaFile);
        tls.stop();
        server.join();

        if (trusted) {
            QVERIFY2(ok, qPrintable(error));
            QCOMPARE(calls.load(), 1);
        } else {
            QVERIFY(error.contains(QStringLiteral("conexão segura")));
            // The handler never ran, so the refusal came during the handshake, before the call or
            // its token was sent.
            QCOMPARE(calls.load(), 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestRpcClient)
#include "test_rpc_client.moc"

// GET /metrics of a real server on loopback: the counts match the calls made, the readings show
// what is open, promtool finds no problem in the text, and only loopback or the addresses named
// may read it.
#include "own_server.h"
#include "server_fixture.h"

#include "rpc/rpc_client.h"
#include "rpc/rpc_error.h"
#include "rpc/wire.h"
#include "server/app_server.h"
#include "server/init_command.h"
#include "server/metrics/metrics_access.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <map>
#include <thread>

using qrv::core::Value;
using qrv::rpc::RpcClient;
using qrv::rpc::RpcError;
using qrv::test::ref;
using qrv::test::val;

namespace {

using qrv::test::OwnServer;

// The account the tests log in with. The metrics are labelled with the object name below, so that
// constant serves both the calls and the lookups.
constexpr const char* kOperator = "TESTE";
constexpr const char* kPassword = "senha-de-teste";
constexpr const char* kObject = "QRV00300.rdmAvaliacao";

// A raw client connection, from `from` (any local address when empty) to `to`:`port`.
class Raw {
public:
    // A failure to connect is not thrown: later sends and reads then fail and answer() comes back
    // empty, which statusOf() turns into 0.
    Raw(int port, const char* to = "127.0.0.1", const char* from = nullptr)
    {
        // SOCK_CLOEXEC keeps the descriptor out of child processes; a copy held by one would leave
        // the connection open after this object closed it.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A read that gets nothing for five seconds gives up, so a server that does not answer
        // fails the test instead of hanging it.
        timeval tv{5, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        // Binding the local end chooses the address the server sees as its peer. The port stays 0,
        // which lets the system pick a free one.
        if (from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &local.sin_addr);
            ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, to, &a.sin_addr);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Raw() { ::close(m_fd); }
    // A copy would hold the same descriptor and close it a second time, perhaps after the number
    // had been given to another connection.
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;

    bool connected() const { return m_connected; }
    // The result is dropped on purpose: the server may refuse and close before it has read
    // anything, and the tests judge by the answer. MSG_NOSIGNAL turns a write to a closed
    // connection into an error instead of a signal.
    void send(const QByteArray& bytes)
    {
        (void)!::send(m_fd, bytes.constData(), static_cast<std::size_t>(bytes.size()), MSG_NOSIGNAL);
    }
    // One answer: its headers and as much body as its Content-Length says (or up to the close).
    QByteArray answer()
    {
        QByteArray in;
        char buf[65536];
        // Each turn looks at all that has come so far, as a read may end anywhere, even inside the
        // headers. With the blank line found at 96 and a Content-Length of 10, the answer is
        // complete at 96 + 4 + 10 = 110 bytes.
        for (;;) {
            const int end = in.indexOf("\r\n\r\n");
            if (end >= 0) {
                static const QRegularExpression length(QStringLiteral("\r\nContent-Length: *(\\d+)"),
                                                       QRegularExpression::CaseInsensitiveOption);
                // Two bytes past `end` keep the line break of the last header. The pattern needs a
                // break before the name, which the status line above the headers provides even for
                // the first one.
                const auto m = length.match(QString::fromLatin1(in.left(end + 2)));
                if (m.hasMatch() && in.size() >= end + 4 + m.captured(1).toInt())
                    return in;
            }
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            // 0 is the server's close and a negative value an error or the timeout. Either way the
            // bytes so far are returned, perhaps none, and the caller's check of the status or
            // body decides.
            if (n <= 0)
                return in;
            in.append(buf, n);
        }
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

// Takes the three digits after the nine characters of "HTTP/1.1 ". An empty or foreign answer
// gives 0, which equals no real status, so the checks fail cleanly.
int statusOf(const QByteArray& answer)
{
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

QByteArray bodyOf(const QByteArray& answer)
{
    const int end = answer.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : answer.mid(end + 4);
}

// Asks the server to close after the answer, so the connection does not stay open and count in the
// next reading.
QByteArray getMetrics(int port, const char* to = "127.0.0.1", const char* from = nullptr)
{
    Raw r(port, to, from);
    r.send("GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    return r.answer();
}

// Series as "name{a="x",b="y"}" with the labels in name order, whatever order they were written in.
using Series = std::map<QString, double>;

// The one place where a series gets its name in the map. Parsed lines and lookups both pass here,
// so the server may write its labels in any order: {b="2",a="1"} and {a="1",b="2"} give the same
// key.
QString key(const QString& name, QStringList labels)
{
    labels.sort();
    return labels.isEmpty() ? name
                            : name + QLatin1Char('{') + labels.join(QLatin1Char(',')) + QLatin1Char('}');
}

QString key(const QString& name, const std::map<QString, QString>& labels)
{
    QStringList list;
    for (const auto& [k, v] : labels)
        list << QStringLiteral("%1=\"%2\"").arg(k, v);
    return key(name, list);
}

// Reads the text format loosely: comment lines and lines that do not fit the pattern are skipped,
// so a malformed series shows up as a missing one. A series written twice keeps its last value.
Series parse(const QByteArray& text)
{
    Series out;
    static const QRegularExpression line(
        QStringLiteral("^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\\{(.*)\\})? (\\S+)$"));
    // Matches label by label and does not split at commas, because a quoted value may itself hold
    // a comma or an escaped quote. Escapes are kept as written.
    static const QRegularExpression label(
        QStringLiteral("([a-zA-Z_][a-zA-Z0-9_]*)=\"((?:[^\"\\\\]|\\\\.)*)\""));
    for (const QByteArray& raw : text.split('\n')) {
        const QString l = QString::fromUtf8(raw);
        if (l.isEmpty() || l.startsWith(QLatin1Char('#')))
            continue;
        const auto m = line.match(l);
        if (!m.hasMatch())
            continue;
        QStringList labels;
        for (auto it = label.globalMatch(m.captured(2)); it.hasNext();) {
            const auto lm = it.next();
            labels << QStringLiteral("%1=\"%2\"").arg(lm.captured(1), lm.captured(2));
        }
        out[key(m.captured(1), labels)] = m.captured(3).toDouble();
    }
    return out;
}

// Returns -1 for a series that is not there, which differs from one present at 0; the checks
// against 0.0 rely on this difference.
double calls(const Series& s, const char* object, const char* method, const char* outcome)
{
    const QString k =
        key(QStringLiteral("qrv_calls_total"), {{QStringLiteral("object"), QString::fromLatin1(object)},
                                                {QStringLiteral("method"), QString::fromLatin1(method)},
                                                {QStringLiteral("outcome"), QString::fromLatin1(outcome)}});
    const auto it = s.find(k);
    return it == s.end() ? -1 : it->second;
}

// Reads how many durations were recorded, not how long they took, so the result is exact whatever
// the speed of the machine.
double durations(const Series& s, const char* object, const char* method)
{
    const QString k = key(QStringLiteral("qrv_call_duration_seconds_count"),
                          {{QStringLiteral("object"), QString::fromLatin1(object)},
                           {QStringLiteral("method"), QString::fromLatin1(method)}});
    const auto it = s.find(k);
    return it == s.end() ? -1 : it->second;
}

// `k` must be written as key() would build it, with labels sorted and no spaces, or the lookup
// misses and gives -1.
double value(const Series& s, const QString& k)
{
    const auto it = s.find(k);
    return it == s.end() ? -1 : it->second;
}

// Without a token the Authorization header is left out altogether, which is a different case from
// sending a wrong one. The length is that of the body in bytes, as HTTP counts it.
QByteArray post(const QByteArray& path, const QByteArray& body, const QByteArray& token = {})
{
    return "POST " + path +
           " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: application/json\r\n" +
           (token.isEmpty() ? QByteArray() : "Authorization: Bearer " + token + "\r\n") +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray exchange(int port, const QByteArray& bytes)
{
    Raw r(port);
    r.send(bytes);
    return r.answer();
}

// An empty result means the login went through. A fresh client is used for each try, so nothing
// carries over from an earlier login on the client's side.
QString loginFailure(int port, const QString& password)
{
    RpcClient c(QStringLiteral("127.0.0.1"), port, 30000);
    try {
        c.login(QString::fromLatin1(kOperator), password);
        return {};
    } catch (const RpcError& e) {
        return e.text();
    }
}

// An IPv4 address of this machine that is not loopback, or "" when it has none.
QByteArray outsideAddress()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    QByteArray found;
    // Stops at the first address that fits; which one that is depends on the order the system
    // lists its interfaces.
    for (ifaddrs* i = list; i && found.isEmpty(); i = i->ifa_next) {
        // An interface without an address has a null ifa_addr, which must be tested before its
        // family is read.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
        if (!QByteArray(text).startsWith("127."))
            found = text;
    }
    ::freeifaddrs(list);
    return found;
}

} // namespace

// Each test that needs a server starts one of its own, so counters begin at zero and exact totals
// can be expected. The tests of the access list need no server and call the parser directly.
class TestMetrics : public QObject {
    Q_OBJECT
private slots:
    // Writing to a socket or pipe whose other end has closed would otherwise end the whole test
    // program; with the signal ignored the write just fails.
    void initTestCase() { std::signal(SIGPIPE, SIG_IGN); }

    // A mix of answered, refused, unauthorized, forbidden, unknown and batched calls and failed
    // and throttled logins: each lands in its own series, exactly once; promtool finds no problem.
    void countersMatchCalls()
    {
        // Two wrong passwords are let through without a wait, which sets up the throttled third
        // login further down.
        OwnServer s([](auto& o) { o.freeLoginFailures = 2; });
        RpcClient c(QStringLiteral("127.0.0.1"), s.port, 30000);
        c.login(QString::fromLatin1(kOperator), QString::fromLatin1(kPassword));
        const QString obj = QString::fromLatin1(kObject);
        for (int i = 0; i < 3; ++i)
            QVERIFY(c.call(obj, QStringLiteral("GetSituCand"), {ref("01"), val("000001")}).ok);
        // An impossible date is refused by the method itself: the call returns with ok false and
        // nothing is thrown. That is the outcome "refused", unlike the two calls below, which end
        // in an error.
        for (int i = 0; i < 2; ++i)
            QVERIFY(!c.call(obj, QStringLiteral("GetVdDtTeste"),
                            {ref("01"), val("000001"), val("001"), val("99/99/9999")})
                         .ok);
        // The operator has no right to company 03, so this counts as "forbidden" under the
        // method's own name.
        QVERIFY_THROWS_EXCEPTION(RpcError,
                                 c.call(obj, QStringLiteral("GetSituCand"), {ref("03"), val("000001")}));
        QVERIFY_THROWS_EXCEPTION(RpcError, c.call(obj, QStringLiteral("NoSuchMethod"), {}));
        // One member that succeeds and one that is refused. Each is counted under its own method,
        // though the batch is timed as a whole.
        const auto batch = c.callBatch(obj, {{QStringLiteral("GetSituCand"), {ref("01"), val("000002")}},
                                             {QStringLiteral("GetVdDtTeste"),
                                              {ref("01"), val("000001"), val("001"), val("32/01/2020")}}});
        QCOMPARE(batch.size(), std::size_t(2));
        // Encoded by hand so that it can be sent without a token or with a false one, and the bare
        // HTTP status read.
        const QByteArray body = QByteArray::fromStdString(qrv::rpc::wire::encodeRequest(
            1, "GetSituCand",
            {Value::text(QStringLiteral("01"), true), Value::text(QStringLiteral("000001"))}));
        QCOMPARE(statusOf(exchange(s.port, post("/rpc/" + QByteArray(kObject), body))), 401);
        QCOMPARE(statusOf(exchange(s.port, post("/rpc/" + QByteArray(kObject), body, "not-a-token"))), 401);
        // The answer is 404 and not 401 though no token was sent: an object that does not exist is
        // reported before the token is looked at.
        QCOMPARE(statusOf(exchange(s.port, post("/rpc/Nothing", body))), 404);
        // Two wrong passwords, then the operator must wait: the third is refused untried.
        QVERIFY(!loginFailure(s.port, QStringLiteral("errada")).isEmpty());
        QVERIFY(!loginFailure(s.port, QStringLiteral("errada")).isEmpty());
        // The right password is used on purpose. Only a refusal before the password is tried can
        // fail it, and that is what the message and the counts below confirm.
        QVERIFY(
            loginFailure(s.port, QString::fromLatin1(kPassword)).contains(QStringLiteral("Tente novamente")));

        // Read once, after all the calls, so every figure below comes from the same moment.
        const QByteArray answer = getMetrics(s.port);
        QCOMPARE(statusOf(answer), 200);
        QVERIFY(answer.contains("\r\nContent-Type: text/plain; version=0.0.4"));
        const QByteArray text = bodyOf(answer);
        const Series m = parse(text);

        QCOMPARE(calls(m, kObject, "GetSituCand", "ok"), 4.0); // with the batch's member
        QCOMPARE(calls(m, kObject, "GetSituCand", "forbidden"), 1.0);
        // The two single calls with an impossible date and the one in the batch.
        QCOMPARE(calls(m, kObject, "GetVdDtTeste", "refused"), 3.0);
        // The value is 0 and not -1: the series is there although no call of this method
        // succeeded.
        QCOMPARE(calls(m, kObject, "GetVdDtTeste", "ok"), 0.0);
        QCOMPARE(calls(m, kObject, "unknown", "unauthorized"), 2.0); // refused from the headers
        QCOMPARE(calls(m, kObject, "unknown", "invalid"), 1.0);      // the unknown method
        QCOMPARE(calls(m, "unknown", "unknown", "invalid"), 1.0);    // the unknown object
        QCOMPARE(calls(m, "Auth", "Login", "ok"), 1.0);
        QCOMPARE(calls(m, "Auth", "Login", "unauthorized"), 2.0);
        QCOMPARE(calls(m, "Auth", "Login", "refused"), 1.0);
        QCOMPARE(calls(m, kObject, "GetTeste", "ok"), 0.0); // registered, never called: there, at 0
        QCOMPARE(value(m, QStringLiteral("qrv_logins_failed_total")), 2.0);
        QCOMPARE(value(m, QStringLiteral("qrv_logins_throttled_total")), 1.0);
        // Durations of what reached a handler: a batch is one, under its own row.
        QCOMPARE(durations(m, kObject, "GetSituCand"), 4.0);
        // Two here against three refused calls above, because the third ran inside the batch and
        // is timed there. GetSituCand has 4 for the same reason: three answered and one forbidden,
        // without the batch's member.
        QCOMPARE(durations(m, kObject, "GetVdDtTeste"), 2.0);
        QCOMPARE(durations(m, kObject, "batch"), 1.0);
        // One login accepted, two with a wrong password and one throttled: the throttled one is
        // timed as well.
        QCOMPARE(durations(m, "Auth", "Login"), 4.0);
        QCOMPARE(value(m, QStringLiteral("qrv_database_up")), 1.0);
        QVERIFY(value(m, QStringLiteral("qrv_database_connections")) >= 1);
        // A lower bound that also guards the unit: 50 MB given in kilobytes would read about 50000
        // and fail.
        QVERIFY(value(m, QStringLiteral("qrv_process_resident_memory_bytes")) > 1e6);
        // The read of the metrics is itself under way at this moment, and it does not count as a
        // call.
        QCOMPARE(value(m, QStringLiteral("qrv_calls_in_flight")), 0.0);

        const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
        // Placed after the checks of the figures, so a machine without promtool skips only the
        // check of the format.
        if (promtool.isEmpty())
            QSKIP("promtool is not installed here (scripts/bootstrap installs the prometheus package)");
        QProcess check;
        check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
        QVERIFY(check.waitForStarted());
        check.write(text);
        // promtool reads its input to the end, so without closing the channel it would wait for
        // more and the test would run into the timeout.
        check.closeWriteChannel();
        QVERIFY(check.waitForFinished(30000));
        const QByteArray said = check.readAllStandardOutput() + check.readAllStandardError();
        // Remarks fail the test even when the exit code is 0, and they are printed as the reason.
        QVERIFY2(check.exitCode() == 0 && said.trimmed().isEmpty(), said.constData());
    }

    // What is open at the moment of the read: a body half received, the connections, and the
    // connections the gate refused, by reason.
    void readingsShowWhatIsOpen()
    {
        // A limit of two makes a third connection from one address the refused one, so few sockets
        // are needed.
        OwnServer s([](auto& o) { o.maxConnectionsPerPeer = 2; });
        QString token;
        {
            RpcClient c(QStringLiteral("127.0.0.1"), s.port, 30000);
            token = c.login(QString::fromLatin1(kOperator), QString::fromLatin1(kPassword)).token;
        }
        // Each from an address of its own (all of 127/8 is loopback), the limit being per address.
        Raw held(s.port, "127.0.0.1", "127.0.0.3");
        // Announces 5000 bytes and sends only the first few, so the server goes on waiting and the
        // body stays in flight for as long as `held` exists.
        held.send("POST /rpc/" + QByteArray(kObject) + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                  token.toUtf8() + "\r\nContent-Length: 5000\r\n\r\n[{\"jsonrpc\"");
        // Provides the one connection counted under "bad_request" below.
        QCOMPARE(statusOf(exchange(s.port, "GARBAGE\r\n\r\n")), 400);
        // Two wait at the gate for their request line; a third from the same address is one too many.
        Raw idle1(s.port, "127.0.0.1", "127.0.0.2"), idle2(s.port, "127.0.0.1", "127.0.0.2");
        {
            // Sends nothing and still gets an answer: the refusal comes on connecting, without
            // waiting for a request.
            Raw over(s.port, "127.0.0.1", "127.0.0.2");
            QCOMPARE(statusOf(over.answer()), 503);
        }
        // Starts at 1 for the connection refused just above. The loop adds one for each of its own
        // reads turned away, so the expected total stays exact however the timing falls.
        int refused = 1;
        QByteArray answer;
        Series m;
        QElapsedTimer t;
        t.start();
        // The body's bytes are taken when its headers are read, a moment after they arrive.
        for (;;) {
            answer = getMetrics(s.port);
            if (statusOf(answer) == 503)
                ++refused; // the login's connection, closed, not seen closed yet
            m = parse(bodyOf(answer));
            // Leaves when the reading has arrived or after five seconds. The same conditions are
            // checked again after the loop, so running out of time ends in a failure that shows
            // the value.
            if ((statusOf(answer) == 200 &&
                 value(m, QStringLiteral("qrv_request_body_bytes_in_flight")) == 5000) ||
                t.elapsed() > 5000)
                break;
            QThread::msleep(20);
        }
        QCOMPARE(statusOf(answer), 200);
        // The full announced length is counted, not the 11 bytes that came.
        QCOMPARE(value(m, QStringLiteral("qrv_request_body_bytes_in_flight")), 5000.0);
        QCOMPARE(value(m, QStringLiteral("qrv_request_body_bytes_limit")), double(256u * 1024 * 1024));
        // At least, and not exactly, because connections just closed may still be counted.
        QVERIFY(value(m, QStringLiteral("qrv_connections_open")) >= 4); // held, two idle, this read
        QCOMPARE(value(m, QStringLiteral("qrv_connections_refused_total{reason=\"bad_request\"}")), 1.0);
        QCOMPARE(value(m, QStringLiteral("qrv_connections_refused_total{reason=\"per_peer\"}")),
                 double(refused));
        QCOMPARE(value(m, QStringLiteral("qrv_connections_refused_total{reason=\"timeout\"}")), 0.0);
    }

    // Loopback may always read; another address only when a setting names it or its network.
    void readersAreChecked_data()
    {
        QTest::addColumn<QString>("allow");
        QTest::addColumn<bool>("allowed");
        // May be empty on a machine with only loopback. The rows are still made, with lists that
        // then name no address, and the test skips itself before using them.
        const QByteArray here = outsideAddress();
        QTest::newRow("none named") << QString() << false;
        QTest::newRow("another address") << QStringLiteral("192.0.2.1, 2001:db8::1") << false;
        QTest::newRow("this address")
            << QStringLiteral("192.0.2.1,%1").arg(QString::fromLatin1(here)) << true;
        // The address is followed by /24 with its host part left in, so the list must accept an
        // entry that is not the first address of its network.
        QTest::newRow("its network") << QStringLiteral("%1/24").arg(QString::fromLatin1(here)) << true;
        QTest::newRow("every IPv4 address") << QStringLiteral("0.0.0.0/0") << true;
    }
    void readersAreChecked()
    {
        QFETCH(QString, allow);
        QFETCH(bool, allowed);
        const QByteArray here = outsideAddress();
        if (here.isEmpty())
            QSKIP("this machine has no IPv4 address besides loopback");
        // The server has to listen on all addresses here, as one bound to loopback could not be
        // reached from the outside address at all.
        OwnServer s([&](auto& o) {
            o.host = "0.0.0.0";
            o.insecure = true;
            o.metricsAllow = allow.toStdString();
        });
        // Uses the outside address at both ends, so the server sees a peer that is not loopback
        // although the connection never leaves the machine.
        const QByteArray outside = getMetrics(s.port, here.constData(), here.constData());
        QCOMPARE(statusOf(outside), allowed ? 200 : 403);
        QCOMPARE(bodyOf(outside).contains("qrv_calls_total"), allowed);
        const QByteArray local = getMetrics(s.port);
        QCOMPARE(statusOf(local), 200);
        // The loopback read doubles as the way to see the counter: it shows 1 when the read before
        // it was refused, and is not counted itself.
        QCOMPARE(value(parse(bodyOf(local)), QStringLiteral("qrv_metrics_refused_total")),
                 allowed ? 0.0 : 1.0);
    }

    void accessList_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("loopback v4") << ""
                                     << "127.0.0.1" << true;
        QTest::newRow("loopback v4, any of 127/8") << ""
                                                   << "127.200.0.9" << true;
        QTest::newRow("loopback v6") << ""
                                     << "::1" << true;
        QTest::newRow("loopback mapped") << ""
                                         << "::ffff:127.0.0.1" << true;
        QTest::newRow("not named") << ""
                                   << "10.0.0.5" << false;
        QTest::newRow("named") << "10.0.0.5"
                               << "10.0.0.5" << true;
        QTest::newRow("named, as mapped v6") << "10.0.0.5"
                                             << "::ffff:10.0.0.5" << true;
        QTest::newRow("its neighbour") << "10.0.0.5"
                                       << "10.0.0.6" << false;
        QTest::newRow("in /20") << "172.16.16.0/20"
                                << "172.16.31.255" << true;
        QTest::newRow("past /20") << "172.16.16.0/20"
                                  << "172.16.32.0" << false;
        QTest::newRow("before /20") << "172.16.16.0/20"
                                    << "172.16.15.255" << false;
        QTest::newRow("second of a list") << "10.0.0.5, 192.168.1.0/24"
                                          << "192.168.1.77" << true;
        QTest::newRow("v6 network") << "2001:db8::/32"
                                    << "2001:db8:ffff::1" << true;
        // A /32 fixes the first two groups, and 2001:db9 differs from 2001:db8 in the second.
        QTest::newRow("outside v6 network") << "2001:db8::/32"
                                            << "2001:db9::1" << false;
        // A prefix of 0 covers every address of its own family only, so an IPv4 entry says nothing
        // about an IPv6 peer.
        QTest::newRow("v4 list, v6 peer") << "0.0.0.0/0"
                                          << "2001:db8::1" << false;
        // The peer is empty here, not the list. A peer that cannot be read as an address is
        // refused without an error, unlike a bad entry in the list.
        QTest::newRow("not an address") << "10.0.0.5"
                                        << "" << false;
    }
    void accessList()
    {
        QFETCH(QString, list);
        QFETCH(QString, peer);
        QFETCH(bool, allowed);
        const auto access = qrv::server::MetricsAccess::parse(list.toStdString());
        QCOMPARE(access.allows(peer.toStdString()), allowed);
    }

    void badAccessList_data()
    {
        QTest::addColumn<QString>("list");
        QTest::newRow("a name") << "prometheus.local";
        // One more than the 32 bits of an IPv4 address; the next row does the same for the 128
        // bits of IPv6.
        QTest::newRow("prefix too long v4") << "10.0.0.0/33";
        QTest::newRow("prefix too long v6") << "2001:db8::/129";
        // A slash with nothing after it must not be read as /0, which would admit every IPv4
        // address.
        QTest::newRow("empty prefix") << "10.0.0.0/";
        // The number has to end the entry: reading the 8 and dropping the rest would quietly
        // accept a mistyped list.
        QTest::newRow("prefix not a number") << "10.0.0.0/8x";
        // A valid first entry does not save the list; one bad entry refuses all of it.
        QTest::newRow("second entry bad") << "10.0.0.1,10.0.0"; // inet_pton takes no short forms
    }
    void badAccessList()
    {
        QFETCH(QString, list);
        try {
            qrv::server::MetricsAccess::parse(list.toStdString());
            QFAIL("accepted");
        } catch (const qrv::core::Error& e) {
            // The message must name the option, so that whoever starts the server knows which
            // setting to correct.
            QVERIFY2(e.text().contains(QStringLiteral("--metrics-allow")), qPrintable(e.text()));
        }
    }
};

QTEST_GUILESS_MAIN(TestMetrics)
#include "test_metrics.moc"

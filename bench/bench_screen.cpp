// The evaluation screen over a demo database, with a real qrv-server on loopback (SQLite):
//   BM_MoveCandidate/<page>   one step through the candidate list: the candidate's details (one
//                             batch of three calls, sent ahead at the step before), the lists
//                             loaded and the grids of the page in view painted. p50 and p99 over
//                             1 000 moves are reported as counters (target p99 <= 1.5 ms), with
//                             where the time goes: server_ms (the server's own time for the
//                             batches, from its log), scroll_ms (AfterScroll: the details taken or
//                             waited for, the next one sent for, the packets loaded and the
//                             controls told) and the rest, painting.
//   BM_MoveCandidateBesideLoad/<page>  the same moves while half the cores this program may use
//                             run a build's load (build_load.h), started and stopped by the row;
//                             the summary sets its p99 against the quiet row's (target <= 1.5 ms
//                             and <= 1.5 x the quiet p99).
//   BM_Call/<way>             one detail call (GetSituCand) of a candidate, p50/p99: way 0 through
//                             the screen's connection (a worker thread while the UI waits), 1 the
//                             same client called on this thread, to tell the handoff apart, 2 the
//                             same request in one write on a plain keep-alive socket (the floor of
//                             the transport, against the HTTP client's own cost).
//   BM_MoveOverSlowLink       the same move with the screen's connection through a delaying
//                             proxy of this program on 127.0.0.1 (10 ms each way, a 20 ms round
//                             trip): round_trips is the median move over the round-trip time
//                             (target <= 1.2).
//   BM_LoadCandidates/<n>     loading the list of n candidates (GetCandidato, the first
//                             candidate's details) and painting the screen for the first time;
//                             server_ms is the server's own share; screen_rss_mb and
//                             screen_peak_mb are this process's memory (the screen's, never the
//                             server's, which runs as a child process of its own).
// At the end a summary prints, from the medians over --benchmark_repetitions: the move's p99 per
// page (target <= 1.5 ms), the round trips over the slow link, and one small call through
// RpcClient against the same request on a plain socket (target <= +10 us).
// QRV_BENCH_MOVES sets the number of moves (default 1 000), e.g. fewer under callgrind.
// Demo databases are generated once into QRV_BENCH_DATA (default: ./bench-data) and reused; each
// keeps the generated password of its demo operator beside it (mode 0600).
#include "bench_env.h"
#include "build_load.h"

#include "core/brief_watch.h"
#include "module/avaliacao_service.h"
#include "module/cli_qrv00300.h"
#include "module/cli_qrv00301.h"
#include "module/frm_avaliacao.h"

#include "framework/connection/dtm_db_geral.h"
#include "framework/connection/net_connection.h"
#include "framework/connection/session.h"
#include "framework/services/application.h"
#include "framework/widgets/db_grid.h"
#include "framework/widgets/page_control.h"
#include "framework/widgets/tab_sheet.h"

#include "core/client_data_set.h"
#include "core/field.h"
#include "rpc/rpc_client.h"
#include "rpc/rpc_error.h"
#include "rpc/wire.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

constexpr const char* kOperator = "DEMO"; // the demo data's operator

QString serverLog()
{
    return qrv::bench::dataDir() + QStringLiteral("/screen-server.log");
}

QString serverBinary()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/qrv-server");
}

[[noreturn]] void fail(const QString& what)
{
    throw std::runtime_error(what.toStdString());
}

int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        fail(QStringLiteral("no free port"));
    const int port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// A demo database of n candidates with its operator's password, made once.
struct DemoDatabase {
    QString path;
    QString password;
};

DemoDatabase demoDatabase(int n)
{
    DemoDatabase db{qrv::bench::dataDir() + QStringLiteral("/screen-demo-%1.db").arg(n), {}};
    const QString passFile = db.path + QStringLiteral(".password");
    const QString ready = db.path + QStringLiteral(".ready");
    if (QFile::exists(ready) && QFile::exists(passFile)) {
        QFile f(passFile);
        if (f.open(QIODevice::ReadOnly))
            db.password = QString::fromLatin1(f.readAll());
        return db;
    }
    QFile::remove(db.path);
    for (int i = 0; i < 24; ++i)
        db.password += QChar(QLatin1Char(
            "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789"[QRandomGenerator::system()->bounded(
                56)]));
    QFile f(passFile);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("cannot write %1").arg(passFile));
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(db.password.toLatin1());
    f.close();

    std::fprintf(stderr, "bench_screen: generating %d demo candidates into %s\n", n, qPrintable(db.path));
    QProcess init;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QRV_PASSWORD"), db.password);
    init.setProcessEnvironment(env);
    init.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    init.start(serverBinary(), {QStringLiteral("init"), QStringLiteral("--db"),
                                QStringLiteral("sqlite:") + db.path, QStringLiteral("--demo=%1").arg(n)});
    if (!init.waitForFinished(-1) || init.exitCode() != 0)
        fail(QStringLiteral("qrv-server init failed for %1 candidates").arg(n));
    QFile(ready).open(QIODevice::WriteOnly);
    return db;
}

// qrv-server serving one database on a free loopback port, for the life of the object.
class Server {
public:
    explicit Server(const QString& dbPath) : m_port(freePort())
    {
        // One log line per call: kept out of the benchmark's output.
        m_process.setStandardErrorFile(serverLog(), QIODevice::Append);
        m_process.start(serverBinary(),
                        {QStringLiteral("serve"), QStringLiteral("--db"), QStringLiteral("sqlite:") + dbPath,
                         QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(m_port),
                         QStringLiteral("--drain-seconds"), QStringLiteral("0"),
                         QStringLiteral("--allow-root")});
        if (!m_process.waitForStarted())
            fail(QStringLiteral("qrv-server did not start"));
        qrv::rpc::RpcClient probe(QStringLiteral("127.0.0.1"), m_port, 1000);
        for (int i = 0; i < 200; ++i) {
            try {
                if (probe.ping())
                    return;
            } catch (const qrv::rpc::RpcError&) {
            }
            QThread::msleep(25);
        }
        fail(QStringLiteral("qrv-server does not answer"));
    }
    ~Server()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished();
    }
    int port() const { return m_port; }

private:
    int m_port;
    QProcess m_process;
};

// A logged-in session and an evaluation screen on a demo database of n candidates.
class ScreenOnDemo {
public:
    explicit ScreenOnDemo(int n) : m_db(demoDatabase(n)), m_server(m_db.path)
    {
        qrv::rpc::RpcClient client(QStringLiteral("127.0.0.1"), m_server.port());
        const qrv::rpc::LoginInfo login = client.login(QString::fromLatin1(kOperator), m_db.password);
        qrv::fw::Session& s = qrv::fw::Session::instance();
        s.clear();
        s.setServer(QStringLiteral("127.0.0.1"), m_server.port());
        s.setToken(login.token);
        s.setOperator(login.operatorCode, login.operatorName);
        s.setCompanies(login.companies);
        s.setCompany(QStringLiteral("01"));
        qrv::fw::DtmDBGeral::open(QStringLiteral("sqlite:") + m_db.path);

        Cli_QRV00301::Initialization();
        Cli_QRV00300::Initialization();
        screen = qrv::fw::Application::instance().createForm<TfrmAvaliacao>();
        Cli_QRV00300::frmAvaliacao = screen;
        Cli_QRV00300::boStCriado = true;
        QCoreApplication::processEvents();
    }
    ~ScreenOnDemo()
    {
        qrv::fw::Application::instance().release(screen);
        Cli_QRV00300::Finalization();
        Cli_QRV00301::Finalization();
        qrv::fw::DtmDBGeral::close();
    }

    // Every candidate of company 01, as a confirmed filter without restrictions loads them.
    void loadCandidates()
    {
        using namespace Cli_QRV00301;
        stCdEmpresa = QStringLiteral("01");
        stTCandidato = QStringLiteral("T");
        stFiltro.clear();
        qrv::module::service::GetCandidato(*screen->netAvaliacao, stFiltro, stCdEmpresa, stTCandidato,
                                           *screen->cdsCandidato);
    }

    TfrmAvaliacao* screen = nullptr;

private:
    DemoDatabase m_db;
    Server m_server;
};

// Runs what Qt has pending (the grids' repaints) so that the screen is painted when it returns.
void paintNow()
{
    QCoreApplication::processEvents();
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5));
    return v[i];
}

std::map<int, std::unique_ptr<ScreenOnDemo>>& screens()
{
    static std::map<int, std::unique_ptr<ScreenOnDemo>> s;
    return s;
}

ScreenOnDemo& screenOn(int n)
{
    auto& s = screens()[n];
    if (!s) {
        screens().clear(); // one server and screen at a time
        screens()[n] = std::make_unique<ScreenOnDemo>(n);
        return *screens()[n];
    }
    return *s;
}

int moveCount()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("QRV_BENCH_MOVES", &ok);
    return ok && n > 0 ? n : 1000;
}
const int kMoves = moveCount();

// The server's own time ("ms" of its log lines) for the calls logged since offset.
double serverMsSince(qint64 offset)
{
    QFile f(serverLog());
    if (!f.open(QIODevice::ReadOnly) || !f.seek(offset))
        return 0;
    double total = 0;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine();
        const int at = line.indexOf("\"ms\":");
        if (at >= 0)
            total += line.mid(at + 5, line.indexOf(',', at) - at - 5).toDouble();
    }
    return total;
}

// page 0: candidate page in view; 1: the test page (the user steps with the navigator while
// watching the test results).
void measureMoves(benchmark::State& state)
{
    ScreenOnDemo& demo = screenOn(100000);
    TfrmAvaliacao* s = demo.screen;
    demo.loadCandidates();
    if (s->cdsCandidato->recordCount() < kMoves + 1) {
        state.SkipWithError("demo list too short");
        return;
    }
    s->Show();
    s->pgcPadrao->setActivePage(state.range(0) == 1 ? s->tshTeste : s->tshPadrao);
    s->pgcPadraoChange(s->pgcPadrao);
    paintNow();

    // Times AfterScroll (the details fetched and their packets loaded) apart from the painting.
    double scrollMs = 0;
    const auto afterScroll = s->cdsCandidato->AfterScroll;
    s->cdsCandidato->AfterScroll = [&](qrv::core::ClientDataSet& ds) {
        QElapsedTimer t;
        t.start();
        afterScroll(ds);
        scrollMs += t.nsecsElapsed() / 1e6;
    };
    std::fflush(nullptr);
    const qint64 logOffset = QFileInfo(serverLog()).size();

    std::vector<double> ms;
    ms.reserve(kMoves);
    int rec = 1;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        s->cdsCandidato->setRecNo(++rec); // AfterScroll: GetTeste, GetAvaliacao, GetSituCand in one batch
        paintNow();
        const double elapsed = t.nsecsElapsed() / 1e6;
        ms.push_back(elapsed);
        state.SetIterationTime(elapsed / 1000.0);
    }
    s->cdsCandidato->AfterScroll = afterScroll;
    QThread::msleep(50); // the server's last log lines
    const double moves = static_cast<double>(ms.size());
    double totalMs = 0;
    for (double m : ms)
        totalMs += m;
    state.counters["server_ms"] = serverMsSince(logOffset) / moves;
    state.counters["scroll_ms"] = scrollMs / moves;
    state.counters["paint_ms"] = (totalMs - scrollMs) / moves;
    state.counters["p50_ms"] = percentile(ms, 0.50);
    state.counters["p99_ms"] = percentile(ms, 0.99);
    state.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
    state.SetLabel(state.range(0) == 1 ? "página Teste" : "página Candidato");
}

void BM_MoveCandidate(benchmark::State& state)
{
    measureMoves(state);
}
BENCHMARK(BM_MoveCandidate)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(kMoves)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same moves while half the cores this program may use run a build's load (BuildLikeLoad:
// compiles one after another, each a process that takes memory and works for 30 to 300 ms), as on
// a developer's or a busy office's desktop. The load starts with the row, after the screen is up,
// and stops with it (at the latest after two minutes). The summary sets its p99 against the quiet
// move's of the same page (BM_MoveCandidate, same run): target <= 1.5 ms and <= 1.5 x the quiet one.
void BM_MoveCandidateBesideLoad(benchmark::State& state)
{
    screenOn(100000); // the screen and its server are up before the load starts
    const qrv::bench::BuildLikeLoad load(qrv::bench::BuildLikeLoad::halfTheCores(),
                                         std::chrono::seconds(120));
    QThread::msleep(300); // the first compiles under way
    measureMoves(state);
    state.counters["load_jobs"] = qrv::bench::BuildLikeLoad::halfTheCores();
}
BENCHMARK(BM_MoveCandidateBesideLoad)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(kMoves)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A delaying TCP proxy on 127.0.0.1: every byte reaches the other side `oneWay` after it was
// read, as on a link with that latency (bytes sent back to back arrive back to back). Serves the
// connections made to it until it is destroyed, then closes them all.
class DelayProxy {
public:
    DelayProxy(int targetPort, std::chrono::milliseconds oneWay) : m_target(targetPort), m_delay(oneWay)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = loopback(0);
        socklen_t len = sizeof a;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(m_listener, 8) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            fail(QStringLiteral("proxy: no listener"));
        m_port = ntohs(a.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }
    ~DelayProxy()
    {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        m_acceptor.join();
        ::close(m_listener);
        {
            std::lock_guard lock(m_mutex);
            for (int fd : m_fds)
                ::shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& t : m_threads)
            t.join();
        for (int fd : m_fds)
            ::close(fd);
    }
    int port() const { return m_port; }

private:
    struct Chunk {
        std::chrono::steady_clock::time_point due;
        std::string bytes;
    };
    struct Line {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<Chunk> chunks;
        bool closed = false;
    };

    static sockaddr_in loopback(int port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        return a;
    }

    void acceptLoop()
    {
        while (!m_stop) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            const sockaddr_in a = loopback(m_target);
            if (::connect(server, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            const int one = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::lock_guard lock(m_mutex);
            m_fds.push_back(client);
            m_fds.push_back(server);
            for (auto [from, to] : {std::pair{client, server}, std::pair{server, client}}) {
                auto line = std::make_shared<Line>();
                m_threads.emplace_back([this, from, line] { readInto(from, *line); });
                m_threads.emplace_back([this, to, line] { writeFrom(*line, to); });
            }
        }
    }
    void readInto(int from, Line& line)
    {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(from, buf, sizeof buf);
            std::lock_guard lock(line.mutex);
            if (n <= 0) {
                line.closed = true;
                line.ready.notify_all();
                return;
            }
            line.chunks.push_back(
                {std::chrono::steady_clock::now() + m_delay, std::string(buf, std::size_t(n))});
            line.ready.notify_all();
        }
    }
    void writeFrom(Line& line, int to)
    {
        std::unique_lock lock(line.mutex);
        for (;;) {
            line.ready.wait(lock, [&] { return line.closed || !line.chunks.empty(); });
            if (line.chunks.empty()) {
                ::shutdown(to, SHUT_WR);
                return;
            }
            Chunk c = std::move(line.chunks.front());
            line.chunks.pop_front();
            lock.unlock();
            std::this_thread::sleep_until(c.due);
            const bool ok = ::send(to, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL) ==
                            static_cast<ssize_t>(c.bytes.size());
            lock.lock();
            if (!ok)
                return;
        }
    }

    int m_target;
    std::chrono::milliseconds m_delay;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<int> m_fds;
    std::vector<std::thread> m_threads;
};

constexpr int kSlowLinkRoundTripMs = 20;

// The move of BM_MoveCandidate with the screen's connection through a DelayProxy.
void BM_MoveOverSlowLink(benchmark::State& state)
{
    ScreenOnDemo& demo = screenOn(100000);
    TfrmAvaliacao* s = demo.screen;
    qrv::fw::Session& session = qrv::fw::Session::instance();
    const int serverPort = session.serverPort();
    DelayProxy proxy(serverPort, std::chrono::milliseconds(kSlowLinkRoundTripMs / 2));
    session.setServer(QStringLiteral("127.0.0.1"), proxy.port());
    s->netAvaliacao->setConnected(false);
    s->netAvaliacao->setConnected(true); // BeforeConnect takes the proxy's address
    demo.loadCandidates();
    s->Show();
    s->pgcPadrao->setActivePage(s->tshPadrao);
    s->pgcPadraoChange(s->pgcPadrao);
    paintNow();
    std::vector<double> ms;
    int rec = 1;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        s->cdsCandidato->setRecNo(++rec);
        paintNow();
        const double elapsed = t.nsecsElapsed() / 1e6;
        ms.push_back(elapsed);
        state.SetIterationTime(elapsed / 1000.0);
    }
    session.setServer(QStringLiteral("127.0.0.1"), serverPort);
    s->netAvaliacao->setConnected(false);
    s->netAvaliacao->setConnected(true);
    state.counters["p50_ms"] = percentile(ms, 0.50);
    state.counters["round_trips"] = percentile(ms, 0.50) / kSlowLinkRoundTripMs;
    state.SetLabel("ida e volta de 20 ms");
}
BENCHMARK(BM_MoveOverSlowLink)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same HTTP request as the client sends, written in one send on a keep-alive socket, and its
// answer read by Content-Length: what the transport itself costs.
class RawCall {
public:
    RawCall(int port, const std::string& path, const std::string& token, const std::string& body)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            fail(QStringLiteral("raw connect failed"));
        m_request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
                    "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nConnection: keep-alive\r\n\r\n" + body;
    }
    ~RawCall() { ::close(m_fd); }
    RawCall(const RawCall&) = delete;
    RawCall& operator=(const RawCall&) = delete;

    // The answer's status code.
    int call()
    {
        if (::send(m_fd, m_request.data(), m_request.size(), 0) != static_cast<ssize_t>(m_request.size()))
            fail(QStringLiteral("raw send failed"));
        std::string in;
        char buf[8192];
        std::size_t headerEnd = std::string::npos;
        std::size_t length = 0;
        for (;;) {
            // Waited for as the client waits, so that only the client's own work tells them apart.
            qrv::core::watchForInput(m_fd);
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0)
                fail(QStringLiteral("raw recv failed"));
            in.append(buf, static_cast<std::size_t>(n));
            if (headerEnd == std::string::npos && (headerEnd = in.find("\r\n\r\n")) != std::string::npos) {
                const QByteArray head = QByteArray::fromStdString(in.substr(0, headerEnd)).toLower();
                const qsizetype at = head.indexOf("content-length:");
                if (at >= 0)
                    length = head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toULongLong();
            }
            if (headerEnd != std::string::npos && in.size() >= headerEnd + 4 + length)
                return std::atoi(in.c_str() + 9);
        }
    }

private:
    int m_fd = -1;
    std::string m_request;
};

// One small call, as the screen makes it (way 0), on the calling thread (way 1), raw (way 2).
void BM_Call(benchmark::State& state)
{
    ScreenOnDemo& demo = screenOn(100000);
    TfrmAvaliacao* s = demo.screen;
    demo.loadCandidates();
    const QString code = s->cdsCandidatoCDCAND->asString();
    const std::vector<qrv::core::Value> params{qrv::core::Value::text(QStringLiteral("01"), true),
                                               qrv::core::Value::text(code)};
    qrv::rpc::RpcClient direct(QStringLiteral("127.0.0.1"), qrv::fw::Session::instance().serverPort());
    direct.setToken(qrv::fw::Session::instance().token());
    const bool worker = state.range(0) == 0;
    const QByteArray method = QByteArrayLiteral("GetSituCand");
    RawCall raw(
        qrv::fw::Session::instance().serverPort(), "/rpc/" + s->netAvaliacao->ServerName.toStdString(),
        qrv::fw::Session::instance().token().toStdString(),
        qrv::rpc::wire::encodeRequest(1, std::string_view(method.constData(), method.size()), params));
    std::fflush(nullptr);
    const qint64 logOffset = QFileInfo(serverLog()).size();
    std::vector<double> ms;
    ms.reserve(kMoves);
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        bool ok = true;
        if (state.range(0) == 2)
            ok = raw.call() == 200;
        else
            ok = (worker ? s->netAvaliacao->call(QStringLiteral("GetSituCand"), params)
                         : direct.call(s->netAvaliacao->ServerName, QStringLiteral("GetSituCand"), params))
                     .ok;
        const double elapsed = t.nsecsElapsed() / 1e6;
        if (!ok) {
            state.SkipWithError("GetSituCand failed");
            return;
        }
        ms.push_back(elapsed);
        state.SetIterationTime(elapsed / 1000.0);
    }
    QThread::msleep(50);
    state.counters["server_ms"] = serverMsSince(logOffset) / static_cast<double>(ms.size());
    state.counters["p50_ms"] = percentile(ms, 0.50);
    state.counters["p99_ms"] = percentile(ms, 0.99);
    state.SetLabel(state.range(0) == 0   ? "conexão da tela (thread de trabalho)"
                   : state.range(0) == 1 ? "cliente direto (mesma thread)"
                                         : "socket simples, uma escrita");
}
BENCHMARK(BM_Call)->Arg(0)->Arg(1)->Arg(2)->Iterations(kMoves)->UseManualTime()->Unit(
    benchmark::kMillisecond);

// This process's memory from /proc/self/status (kB there): the screen's own, never the server's.
double ownMemoryMb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (QByteArray line = f.readLine(); !line.isEmpty(); line = f.readLine())
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

void BM_LoadCandidates(benchmark::State& state)
{
    ScreenOnDemo& demo = screenOn(static_cast<int>(state.range(0)));
    TfrmAvaliacao* s = demo.screen;
    s->Show();
    double serverMs = 0;
    for (auto _ : state) {
        s->cdsCandidato->close();
        paintNow();
        std::fflush(nullptr);
        QThread::msleep(50); // the server's log lines of what came before
        const qint64 logOffset = QFileInfo(serverLog()).size();
        QElapsedTimer t;
        t.start();
        demo.loadCandidates();
        paintNow();
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        QThread::msleep(50);
        serverMs += serverMsSince(logOffset);
    }
    state.counters["rows"] = s->cdsCandidato->recordCount();
    // The server's own time for the list and the first candidate's details.
    state.counters["server_ms"] = serverMs / static_cast<double>(state.iterations());
    state.counters["screen_rss_mb"] = ownMemoryMb("VmRSS:");
    state.counters["screen_peak_mb"] = ownMemoryMb("VmHWM:");
}
BENCHMARK(BM_LoadCandidates)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Prints as usual and keeps each run's counters: from the median over --benchmark_repetitions
// when there are repetitions, from the one run otherwise.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            const std::string name =
                r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.error_occurred || (r.run_type != Run::RT_Iteration && !median))
                continue;
            if (!median && m_fromMedian.count(name))
                continue;
            if (median)
                m_fromMedian.insert(name);
            for (const auto& [key, counter] : r.counters)
                m_counters[name][key] = counter.value;
        }
    }
    double counter(const std::string& run, const std::string& key) const
    {
        const auto r = m_counters.find(run);
        if (r == m_counters.end())
            return -1;
        const auto c = r->second.find(key);
        return c == r->second.end() ? -1 : c->second;
    }

private:
    std::map<std::string, std::map<std::string, double>> m_counters;
    std::set<std::string> m_fromMedian;
};

void printSummary(const SummaryReporter& r)
{
    std::printf("\nsummary (medians over the repetitions)\n");
    for (const auto& [run, page] :
         {std::pair{"BM_MoveCandidate/1", "Teste    "}, {"BM_MoveCandidate/0", "Candidato"}})
        if (r.counter(run, "p99_ms") >= 0)
            std::printf("  move, página %s p50 %.3f ms, p99 %.3f ms (target p99 <= 1.5)\n", page,
                        r.counter(run, "p50_ms"), r.counter(run, "p99_ms"));
    for (const auto& [page, name] : {std::pair{"1", "Teste    "}, {"0", "Candidato"}}) {
        const std::string loaded = std::string("BM_MoveCandidateBesideLoad/") + page;
        const double quiet = r.counter(std::string("BM_MoveCandidate/") + page, "p99_ms");
        const double busy = r.counter(loaded, "p99_ms");
        if (busy < 0)
            continue;
        std::printf("  move beside a build's load (%.0f jobs), página %s p50 %.3f ms, p99 %.3f ms",
                    r.counter(loaded, "load_jobs"), name, r.counter(loaded, "p50_ms"), busy);
        if (quiet > 0)
            std::printf(", %.2f x the quiet p99", busy / quiet);
        std::printf(" (target p99 <= 1.5 ms and <= 1.5 x)\n");
    }
    const double trips = r.counter("BM_MoveOverSlowLink", "round_trips");
    if (trips >= 0)
        std::printf("  move over a 20 ms link:     %.2f round trips (target <= 1.2)\n", trips);
    const double client = r.counter("BM_Call/1", "p50_ms");
    const double raw = r.counter("BM_Call/2", "p50_ms");
    if (client >= 0 && raw >= 0)
        std::printf("  small call p50: RpcClient %.1f us, plain socket %.1f us: %+.1f us (target <= +10)\n",
                    client * 1000, raw * 1000, (client - raw) * 1000);
    for (const char* n : {"100000", "1000000"})
        if (r.counter(std::string("BM_LoadCandidates/") + n, "screen_rss_mb") >= 0)
            std::printf("  screen's own memory with %7s candidates loaded: %.0f MB resident, %.0f MB peak\n",
                        n, r.counter(std::string("BM_LoadCandidates/") + n, "screen_rss_mb"),
                        r.counter(std::string("BM_LoadCandidates/") + n, "screen_peak_mb"));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    int status = 0;
    SummaryReporter reporter;
    try {
        benchmark::RunSpecifiedBenchmarks(&reporter);
        printSummary(reporter);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_screen: %s\n", e.what());
        status = 1;
    }
    screens().clear();
    benchmark::Shutdown();
    return status;
}

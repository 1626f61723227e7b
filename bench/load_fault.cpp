// load_fault: hostile and heavy traffic against a real qrv-server on loopback, each figure measured
// against a normal client's calls in the same run.
//   load_fault --server PATH [--short] [--only connections|bodies|logins|owner|answers]
// It starts the server itself (a fresh SQLite database in a temporary folder), talks to 127.0.0.0/8
// only, is bounded in connections and time, and stops the server and every connection at the end.
// --short is the small version scripts/test runs: it fails on wrong behaviour (a call of the normal
// client not answered, a 6th failed login not delayed, the right password refused after the delay),
// never on timings.
#include "core/value.h"
#include "rpc/wire.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono;
using qrv::core::Value;

namespace {

// The defaults are the full run; main overwrites the sizes and durations when --short is given. An
// empty `only` means all phases run.
struct Config {
    std::string server;
    bool shortRun = false;
    std::string only;
    // Connection counts for the idle and the trickling kind, and the number of source addresses in
    // the second round. 10000 + 1000 sockets are open at once in this process, which is why main
    // raises the descriptor limit first.
    int idle = 10000, trickle = 1000, spread = 100;
    int bodies = 24;
    // With 24 bodies of 60 MiB, 1440 MiB are offered at once, far beyond kBudgetMiB, so the server
    // cannot hold them all within its budget.
    std::size_t bodyBytes = 60u * 1024 * 1024;
    int loginLoops = 64;
    seconds loginFlood{10};
    int normalCalls = 300;
    int attackLoops = 8;
    seconds attack{90};
    int candidates = 200000;
    int batches = 4, batchSize = 64;
};

constexpr const char* kOperator = "CARGA";
constexpr const char* kPassword = "senha-da-carga";
constexpr const char* kOther = "OUTRA";
constexpr const char* kObject = "/rpc/QRV00300.rdmAvaliacao";
constexpr long kBudgetMiB = 256; // the server's default memory budget for calls in flight

// State of the one server under test: startServer fills it, stopServer ends it, and the helpers
// that read /proc or connect depend on it. Only one server can run at a time. A g_server of -1
// means there is nothing to signal or wait for.
std::string g_dir;
pid_t g_server = -1;
int g_port = 0;
bool g_failed = false;

// A failed check does not stop the run: it latches g_failed, which is never reset, and main turns
// it into the exit status after the remaining phases.
void check(bool ok, const std::string& what)
{
    std::printf("  %-62s %s\n", what.c_str(), ok ? "ok" : "FALHOU");
    if (!ok)
        g_failed = true;
}

double ms(steady_clock::duration d)
{
    return duration<double, std::milli>(d).count();
}

// A blocking client socket from a chosen loopback source address.
int connectFrom(const std::string& source, int timeoutMs = 5000)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    // Split because tv_usec must stay below one million: 2500 ms becomes 2 s and 500000 us. On
    // Linux the send timeout also bounds the connect below, so a server that does not accept
    // cannot hang the caller.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    // Without this, Nagle's algorithm could hold back a small segment until earlier data is
    // acknowledged, and that wait would show up in the measured latencies.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(g_port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Loops because send may take only part of the buffer. False means an error or a send timeout,
// after which an unknown part of the request has gone out, so the connection cannot be used for
// another request.
bool sendAll(int fd, const char* p, std::size_t n)
{
    while (n) {
        // MSG_NOSIGNAL turns a connection closed by the server into an error return instead of a
        // SIGPIPE.
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

struct Answer {
    int status = 0; // 0: no answer
    std::string body;
};

// Reads one answer by its Content-Length and not until the connection closes, so it works on
// keep-alive connections. A close, an error or a timeout before the last body byte gives status 0,
// even if the header had arrived. Bytes after the answer are dropped, so a caller must not have a
// second request outstanding on the connection.
Answer readAnswer(int fd)
{
    Answer a;
    std::string in;
    char buf[65536];
    // npos doubles as the mark for "header not complete yet", so the header is parsed once however
    // many reads the body takes.
    std::size_t headerEnd = std::string::npos, length = 0;
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return a;
        in.append(buf, static_cast<std::size_t>(n));
        if (headerEnd == std::string::npos) {
            headerEnd = in.find("\r\n\r\n");
            if (headerEnd == std::string::npos)
                continue;
            const auto cl = in.find("Content-Length: ");
            // npos is the largest size_t, so the comparison rejects both a missing header and a
            // match that lies in the body; the length is then 0. The 16 skips "Content-Length: ".
            length = cl < headerEnd ? std::strtoull(in.c_str() + cl + 16, nullptr, 10) : 0;
        }
        if (in.size() >= headerEnd + 4 + length) {
            // The status code starts after the 9 characters of "HTTP/1.1 ", and atoi stops at the
            // space behind it: "HTTP/1.1 503 ..." gives 503.
            a.status = std::atoi(in.c_str() + 9);
            a.body = in.substr(headerEnd + 4, length);
            return a;
        }
    }
}

// An empty token leaves the Authorization header out, which is how the login calls and the round
// without a token in bodies() are made. No Connection header is sent, so HTTP/1.1 keeps the
// connection open by default.
std::string request(const std::string& path, const std::string& body, const std::string& token)
{
    std::string r = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    if (!token.empty())
        r += "Authorization: Bearer " + token + "\r\n";
    r += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    return r + body;
}

std::string loginBody(const std::string& op, const std::string& password)
{
    return qrv::rpc::wire::encodeRequest(
        1, "Login", {Value::text(QString::fromStdString(op)), Value::text(QString::fromStdString(password))});
}

// One call on a connection of its own.
Answer callOnce(const std::string& source, const std::string& path, const std::string& body,
                const std::string& token)
{
    const int fd = connectFrom(source);
    if (fd < 0)
        return {};
    const std::string r = request(path, body, token);
    // A failure to connect, send or read ends the same way, as an Answer with status 0 and an
    // empty body, so callers need no separate error path.
    Answer a = sendAll(fd, r.data(), r.size()) ? readAnswer(fd) : Answer{};
    ::close(fd);
    return a;
}

// Takes the text between the quotes by plain search, without parsing the JSON: from "token":"abc"
// it returns abc. An empty result means the login did not succeed, whether it was refused or not
// answered at all.
std::string tokenOf(const Answer& a)
{
    const auto at = a.body.find("\"token\":\"");
    if (at == std::string::npos)
        return {};
    // 9 is the length of the searched text, quotes and colon included.
    const auto start = at + 9;
    return a.body.substr(start, a.body.find('"', start) - start);
}

std::string login(const std::string& source, const std::string& op, const std::string& password)
{
    return tokenOf(callOnce(source, "/rpc/Auth", loginBody(op, password), {}));
}

// The normal client: calls on one keep-alive connection (reconnecting when it is closed), each
// timed; a call is answered when it gets HTTP 200.
struct Latencies {
    // Holds answered calls only. An unanswered call leaves no sample and cannot raise a
    // percentile, so the phases check `unanswered` as well as the p99.
    std::vector<double> ms;
    int unanswered = 0;
    double pct(double p) const
    {
        if (ms.empty())
            return 0;
        // Sorts a copy, so the samples keep their order and the method can stay const.
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        // The index is p times the count, rounded down: for 300 samples p99 is index 297, with two
        // larger samples above it. For 60 samples it is index 59, the maximum. The min keeps p = 1
        // inside the vector.
        return s[std::min(s.size() - 1, static_cast<std::size_t>(p * static_cast<double>(s.size())))];
    }
    std::string text() const
    {
        char t[160];
        std::snprintf(t, sizeof t, "%zu answered, %d not; p50 %.1f ms, p99 %.1f ms, max %.1f ms", ms.size(),
                      unanswered, pct(0.5), pct(0.99),
                      ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()));
        return t;
    }
};

// Calls not made before `within` passes count as not answered.
Latencies normalCalls(const std::string& source, const std::string& token, int calls, milliseconds gap,
                      seconds within = seconds(60))
{
    Latencies l;
    const auto until = steady_clock::now() + within;
    // Built once and sent unchanged for every call, so encoding is not part of the measured time.
    const std::string body = qrv::rpc::wire::encodeRequest(
        7, "GetSituCand", {Value::text(QStringLiteral("01"), true), Value::text(QStringLiteral("000001"))});
    const std::string r = request(kObject, body, token);
    int fd = -1;
    for (int i = 0; i < calls; ++i) {
        // Taken before any connect or retry, so a lost connection and its timeouts count in the
        // latency of the call that met them.
        const auto t0 = steady_clock::now();
        if (t0 > until) {
            // Counts this call and those after it: with 10 calls and the time up at i = 7, 3 are
            // added.
            l.unanswered += calls - i;
            break;
        }
        Answer a;
        // Only status 0 leads to a second attempt. An HTTP error such as 503 is an answer, so it
        // ends the loop at once and is counted as unanswered below.
        for (int attempt = 0; attempt < 2 && a.status == 0; ++attempt) { // a closed keep-alive: once more
            if (fd < 0)
                fd = connectFrom(source, 2000);
            if (fd >= 0 && sendAll(fd, r.data(), r.size()))
                a = readAnswer(fd);
            // The socket must go after a failure: if it were kept, a late answer to this call
            // could be read as the answer to the next one.
            if (a.status == 0 && fd >= 0) {
                ::close(fd);
                fd = -1;
            }
        }
        if (a.status == 200)
            l.ms.push_back(ms(steady_clock::now() - t0));
        else
            ++l.unanswered;
        std::this_thread::sleep_for(gap);
    }
    if (fd >= 0)
        ::close(fd);
    return l;
}

// A normal client's calls, ten at a time, from its own address until `span` has passed.
Latencies normalCallsFor(const std::string& token, steady_clock::duration span)
{
    const auto until = steady_clock::now() + span;
    Latencies l;
    while (steady_clock::now() < until) {
        // The time is looked at only between these groups of ten, so the total can run past `span`
        // by one group. Each group opens a connection of its own.
        const Latencies part = normalCalls("127.0.0.2", token, 10, milliseconds(10));
        // The samples themselves are merged, because percentiles of the groups could not be
        // combined into one for the whole span.
        l.ms.insert(l.ms.end(), part.ms.begin(), part.ms.end());
        l.unanswered += part.unanswered;
    }
    return l;
}

// Reads one figure of the server's /proc status file, given as the line's prefix with its colon.
// The kernel writes it in kB, so "VmRSS: 204800 kB" becomes 200. Returns 0 when the field or the
// process is not there.
long statusField(const char* field)
{
    std::ifstream f("/proc/" + std::to_string(g_server) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field) + 1) / 1024; // MiB
    return 0;
}

// Writing 5 to clear_refs sets the kernel's peak RSS (VmHWM) back to the current RSS. Without it
// VmHWM would still show the highest value of an earlier phase, so call it before the load starts
// and read VmHWM after it has ended.
void resetPeak()
{
    std::ofstream(("/proc/" + std::to_string(g_server) + "/clear_refs").c_str()) << "5";
}

// Binding to port 0 makes the kernel choose an unused port, and getsockname tells which. The
// socket is closed again so that the server can bind that number itself.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// Starts a program with its output appended to logFile and returns its pid, which the caller must
// wait for. g_dir must be set before. The child allocates memory between fork and exec, so call
// this only while the process has a single thread; the phases join their threads before they
// return. The password travels in the environment and so does not appear in the argument list.
int runChild(const std::vector<std::string>& args, const std::string& password, const std::string& logFile)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("QRV_PASSWORD", password.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", g_dir.c_str(), 1);
        const int out = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(out, 1);
        ::dup2(out, 2);
        // execv wants an array of non-const pointers ended by a null. The pointers refer to the
        // strings in args, which live on in the child until exec replaces it. A failed exec ends
        // in status 127.
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Creates a new folder and database, runs init once per operator, starts the server and waits
// until it answers. On false the folder, and perhaps the process, already exist, so the caller has
// to call stopServer in that case too. A nonzero demo is passed to the first init only.
bool startServer(const Config& c, int demo = 0)
{
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X
    // characters.
    char tmpl[] = "/tmp/qrv-load.XXXXXX";
    g_dir = ::mkdtemp(tmpl);
    const std::string db = "sqlite:" + g_dir + "/carga.db";
    const std::string log = g_dir + "/server.log";
    for (const auto& [op, pw] : {std::pair{kOperator, kPassword}, std::pair{kOther, kPassword}}) {
        std::vector<std::string> args{c.server, "init", "--db", db, "--operator", op, "--company", "01"};
        // Compares pointers, not text. It works because the list above copies the very pointer
        // kOperator.
        if (demo && op == kOperator)
            args.push_back("--demo=" + std::to_string(demo));
        // Each init is waited for before the next begins, so two processes never set up the same
        // database file at once.
        const int pid = runChild(args, pw, log);
        int st = 0;
        ::waitpid(pid, &st, 0);
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0)
            return false;
    }
    g_port = freePort();
    g_server = runChild({c.server, "serve", "--db", db, "--listen", "127.0.0.1:" + std::to_string(g_port),
                         "--drain-seconds", "0", "--allow-root"},
                        "", log);
    // Polls every 50 ms, for 5 s of sleeping in all. A successful connect is not enough: only a
    // 200 from /health counts as up.
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(milliseconds(50));
        const int fd = connectFrom("127.0.0.1");
        if (fd >= 0) {
            const std::string r = "GET /health HTTP/1.1\r\nHost: x\r\n\r\n";
            const bool up = sendAll(fd, r.data(), r.size()) && readAnswer(fd).status == 200;
            ::close(fd);
            if (up)
                return true;
        }
    }
    return false;
}

// Asks with SIGTERM, allows about 5 s, then kills. It also works after a failed startServer, since
// it skips the process when there is none and still removes the folder. The server log goes with
// the folder.
void stopServer()
{
    if (g_server > 0) {
        ::kill(g_server, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            // With WNOHANG waitpid returns 0 while the server still runs, and its pid once it has
            // ended and been reaped.
            if (::waitpid(g_server, nullptr, WNOHANG) == g_server) {
                g_server = -1;
                break;
            }
            std::this_thread::sleep_for(milliseconds(50));
        }
        // Still positive only if the loop ran out. The wait after SIGKILL has no time limit, as
        // the process cannot ignore that signal.
        if (g_server > 0) {
            ::kill(g_server, SIGKILL);
            ::waitpid(g_server, nullptr, 0);
        }
        g_server = -1;
    }
    if (!g_dir.empty())
        std::system(("rm -rf '" + g_dir + "'").c_str());
}

// Non-blocking connects; the sockets are returned open (the caller closes them).
std::vector<int> openIdle(int count, int addresses, int firstHost)
{
    std::vector<int> fds;
    fds.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Non-blocking, so the connect below returns without waiting for the handshake and
        // thousands can be started in a row. Running out of descriptors ends the loop early, and
        // the caller gets fewer sockets than it asked for.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr =
            htonl((127u << 24) | (1u << 8) | static_cast<unsigned>(firstHost + i % addresses));
        if (addresses == 1)
            from.sin_addr.s_addr = htonl((127u << 24) | 1u);
        ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(g_port));
        to.sin_addr.s_addr = htonl((127u << 24) | 1u);
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        // Kept whether or not the connect has completed, because its result is not known yet.
        fds.push_back(fd);
    }
    return fds;
}

void closeAll(std::vector<int>& fds)
{
    for (int fd : fds)
        ::close(fd);
    fds.clear();
}

// Idle and trickling connections from one address, then spread over many; the normal client calls
// from 127.0.0.2 meanwhile.
void connections(const Config& c, const std::string& token)
{
    std::printf("\n%d conexões ociosas + %d gotejando\n", c.idle, c.trickle);
    // Two rounds with the same number of connections: first all from one address, then shared out,
    // which at 11000 over 100 addresses is 110 from each.
    for (int addresses : {1, c.spread}) {
        std::vector<int> idle = openIdle(c.idle, addresses, 1);
        std::vector<int> trickling = openIdle(c.trickle, addresses, 1);
        std::atomic<bool> done{false};
        // Sends one more byte on each trickling connection about once a second. The request has 66
        // bytes, so it takes over a minute to complete, and then the next one starts on the same
        // connection.
        std::thread drip([&] {
            const std::string line =
                "POST /rpc/Auth HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n0123456789";
            for (std::size_t at = 0; !done; at = (at + 1) % line.size()) {
                for (int fd : trickling)
                    (void)::send(fd, line.data() + at, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                // The second is cut into tenths so that the thread notices `done` soon and the
                // join below is short.
                for (int i = 0; i < 10 && !done; ++i)
                    std::this_thread::sleep_for(milliseconds(100));
            }
        });
        std::this_thread::sleep_for(milliseconds(500)); // the connects land
        const Latencies l = normalCalls("127.0.0.2", token, c.normalCalls, milliseconds(20));
        // Must come before the join, which would otherwise never return. The sockets are closed
        // only after the thread has ended, so it cannot send on a descriptor number that has been
        // closed and given out again.
        done = true;
        drip.join();
        closeAll(idle);
        closeAll(trickling);
        const double limit = addresses == 1 ? 50 : 100;
        std::printf("  de %d endereço(s): %s\n", addresses, l.text().c_str());
        check(l.unanswered == 0, "todas as chamadas do cliente normal respondidas");
        if (!c.shortRun)
            check(!l.ms.empty() && l.pct(0.99) <= limit, "p99 <= " + std::to_string(int(limit)) + " ms");
        // Gives the server a moment to notice the closed connections before the next round opens
        // its own.
        std::this_thread::sleep_for(milliseconds(500));
    }
}

// Large bodies in parallel, without a token and then with one; the server's peak RSS growth.
void bodies(const Config& c, const std::string& token)
{
    std::printf("\n%d corpos de %zu MiB em paralelo\n", c.bodies, c.bodyBytes >> 20);
    // The parameters are written out by hand: a short string and one of bodyBytes letters x, so
    // nearly the whole body is a single JSON value.
    std::string params = "[{\"vt\":\"bstr\",\"v\":\"01\"},{\"vt\":\"bstr\",\"v\":\"";
    params.append(c.bodyBytes, 'x');
    params += "\"}]";
    const std::string body =
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"GetSituCand\",\"params\":" + params + "}";
    for (const bool withToken : {false, true}) {
        // Shared by all sender threads, which only read it. They are joined before the end of this
        // round, so it outlives them.
        const std::string r = request(kObject, body, withToken ? token : std::string());
        const long before = statusField("VmRSS:");
        resetPeak();
        std::atomic<int> answered{0};
        std::vector<int> statuses(static_cast<std::size_t>(c.bodies));
        std::vector<std::thread> senders;
        for (int i = 0; i < c.bodies; ++i)
            senders.emplace_back([&, i] {
                // The timeout is a minute instead of the default 5 s, since a large body among
                // many can take long to send and be answered.
                const int fd = connectFrom("127.0.0.1", 60000);
                if (fd < 0)
                    return;
                // The answer is read even if sending failed: a server that refuses a body without
                // reading it may already have answered while the rest was still being sent.
                if (sendAll(fd, r.data(), r.size()) || true) {
                    const Answer a = readAnswer(fd);
                    // Each thread writes only its own element, and the vector is read after the
                    // joins, so no lock is needed. A 0 in the printed list is a body that got no
                    // answer.
                    statuses[static_cast<std::size_t>(i)] = a.status;
                    if (a.status)
                        ++answered;
                }
                ::close(fd);
            });
        // Runs in this thread while the senders work. If it finishes first, the joins still wait
        // for the senders, so the peak read below covers the whole round.
        const Latencies l = normalCalls("127.0.0.2", token, c.normalCalls / 3, milliseconds(10));
        for (auto& t : senders)
            t.join();
        const long peak = statusField("VmHWM:");
        std::string codes;
        for (int s : statuses)
            codes += std::to_string(s) + " ";
        std::printf("  %s token: RSS %ld MiB antes, pico %ld MiB (+%ld MiB); respostas: %s\n",
                    withToken ? "com" : "sem", before, peak, peak - before, codes.c_str());
        std::printf("  cliente normal: %s\n", l.text().c_str());
        check(l.unanswered == 0, std::string("chamadas do cliente normal respondidas (") +
                                     (withToken ? "com" : "sem") + " token)");
        if (!withToken && !c.shortRun)
            check(peak - before <= 100, "pico de RSS sem token cresce <= 100 MiB");
        if (withToken) {
            // Accepted bodies cost themselves plus their parsing; the rest is refused (503) unread.
            const long accepted = static_cast<long>(std::count(statuses.begin(), statuses.end(), 200)) *
                                  static_cast<long>(c.bodyBytes >> 20);
            // The factor is the growth beyond the accepted bodies, relative to them: 4 accepted
            // bodies of 60 MiB are 240 MiB, and a growth of 300 MiB gives 60 / 240 = 0.25x. With
            // none accepted it prints 0.
            std::printf("  aceitos %ld MiB; crescimento além dos corpos aceitos: %.2fx deles\n", accepted,
                        accepted ? double(peak - before - accepted) / double(accepted) : 0.0);
            if (!c.shortRun)
                check(peak - before <= kBudgetMiB + 64, "pico com token <= orçamento (256 MiB) + 64 MiB");
            if (!c.shortRun)
                check(l.pct(0.99) <= 50, "p99 do cliente normal <= 50 ms");
        }
    }
}

// Wrong-password loops in parallel, each attempt with an operator code and a source address of its
// own (nothing for a brake to hold on to): the hashing must not slow the normal client's calls.
void distinctLogins(const Config& c, const std::string& token)
{
    std::printf("\n%d laços de login errado, cada tentativa com operador e endereço próprios, por %lld s\n",
                c.loginLoops, static_cast<long long>(c.loginFlood.count()));
    std::atomic<bool> done{false};
    std::atomic<int> attempts{0};
    std::vector<std::thread> loops;
    for (int i = 0; i < c.loginLoops; ++i)
        loops.emplace_back([&, i] {
            for (int n = 0; !done; ++n) {
                // Loop i has the subnet 127.1.(i+1).x to itself, with x from 1 to 250, so an
                // address comes back after 250 attempts. The operator code made from i and n does
                // not repeat.
                const std::string source =
                    "127.1." + std::to_string(1 + i) + "." + std::to_string(1 + n % 250);
                const std::string op = "X" + std::to_string(i) + "_" + std::to_string(n);
                // Counts any HTTP answer, refusals included; only calls without an answer are left
                // out.
                if (callOnce(source, "/rpc/Auth", loginBody(op, "errada"), {}).status)
                    ++attempts;
            }
        });
    const Latencies l = normalCallsFor(token, c.loginFlood);
    done = true;
    for (auto& t : loops)
        t.join();
    std::printf("  %d tentativas; cliente normal: %s\n", attempts.load(), l.text().c_str());
    check(l.unanswered == 0, "chamadas do cliente normal respondidas");
    if (!c.shortRun)
        check(!l.ms.empty() && l.pct(0.99) <= 50, "p99 <= 50 ms");
}

// The same search as in tokenOf, for the device value of a login answer; 10 is the length of the
// searched text. An empty result makes owner() log in without the third parameter.
std::string deviceOf(const Answer& a)
{
    const auto at = a.body.find("\"device\":\"");
    if (at == std::string::npos)
        return {};
    const auto start = at + 10;
    return a.body.substr(start, a.body.find('"', start) - start);
}

// Wrong passwords for one operator from ever new addresses; the operator's own host (a client that
// logged in before) logs in with the right password once a second meanwhile.
void owner(const Config& c)
{
    std::printf("\n%d laços atacando %s por %lld s; o próprio cliente entra 1x/s\n", c.attackLoops, kOther,
                static_cast<long long>(c.attack.count()));
    // Must happen before the attack starts: the device value from this login is what the later
    // logins show to the server.
    const Answer first = callOnce("127.0.0.2", "/rpc/Auth", loginBody(kOther, kPassword), {});
    const std::string device = deviceOf(first);
    std::printf("  antes do ataque: %s; device token %s\n", tokenOf(first).empty() ? "não entrou" : "entrou",
                device.empty() ? "não recebido" : "recebido");
    std::atomic<bool> done{false};
    std::atomic<int> guesses{0}, braked{0};
    std::vector<std::thread> loops;
    for (int i = 0; i < c.attackLoops; ++i)
        loops.emplace_back([&, i] {
            for (int n = 0; !done; ++n) {
                const std::string source =
                    "127.2." + std::to_string(1 + i) + "." + std::to_string(1 + n % 250);
                const Answer a = callOnce(source, "/rpc/Auth", loginBody(kOther, "errada"), {});
                // The brake's text is looked for first, so `guesses` counts only passwords the
                // server actually judged wrong. An answer with neither text is in neither count.
                if (a.body.find("Tente novamente") != std::string::npos)
                    ++braked;
                else if (a.body.find("inválidos") != std::string::npos)
                    ++guesses;
            }
        });
    std::string body = loginBody(kOther, kPassword);
    if (!device.empty())
        body = qrv::rpc::wire::encodeRequest(1, "Login",
                                             {Value::text(QString::fromLatin1(kOther)),
                                              Value::text(QString::fromLatin1(kPassword)),
                                              Value::text(QString::fromStdString(device))});
    int tries = 0, inside = 0;
    const auto start = steady_clock::now();
    while (steady_clock::now() < start + c.attack) {
        const auto t0 = steady_clock::now();
        ++tries;
        if (!tokenOf(callOnce("127.0.0.2", "/rpc/Auth", body, {})).empty())
            ++inside;
        // Measured from the start of the try, so the pace stays at one per second whatever the
        // call took. After a call longer than a second the next one follows at once.
        std::this_thread::sleep_until(t0 + seconds(1));
    }
    done = true;
    for (auto& t : loops)
        t.join();
    // Taken after the joins, so the guesses made while the loops were ending are matched by the
    // time they took.
    const double minutes = duration<double>(steady_clock::now() - start).count() / 60;
    std::printf("  o próprio cliente entrou %d de %d vezes (%.0f%%); o ataque: %d senhas testadas (%.1f por "
                "minuto), %d recusadas pelo freio\n",
                inside, tries, tries ? 100.0 * inside / tries : 0.0, guesses.load(), guesses / minutes,
                braked.load());
    // In whole numbers: of 90 tries 86 must succeed, as 8600 >= 8550 while 85 would give 8500. No
    // tries at all counts as a failure.
    check(tries && inside * 100 >= tries * 95, "o próprio cliente entra em >= 95% das tentativas");
    if (!c.shortRun)
        check(guesses / minutes <= 12, "o ataque testa no máximo umas poucas senhas por minuto");
}

// Parallel batches of GetCandidato over every candidate, beside a normal client: the server's peak
// RSS stays within its budget plus 64 MiB, and what does not fit is refused with a text.
void answers(const Config& c, const std::string& token)
{
    std::printf("\n%d lotes de %d GetCandidato de todos os %d candidatos em paralelo\n", c.batches,
                c.batchSize, c.candidates);
    std::string batch = "[";
    // Joins the requests into one JSON-RPC batch, with ids from 1 to batchSize so that each member
    // has its own.
    for (int i = 0; i < c.batchSize; ++i) {
        if (i)
            batch += ',';
        qrv::rpc::wire::appendRequest(batch, i + 1, "GetCandidato",
                                      {Value::text(QString()), Value::text(QStringLiteral("01"), true),
                                       Value::text(QStringLiteral("T"))});
    }
    batch += ']';
    const std::string r = request(kObject, batch, token);
    const long before = statusField("VmRSS:");
    resetPeak();
    std::atomic<int> ok{0}, refused{0}, other{0};
    std::vector<std::thread> senders;
    std::atomic<std::size_t> bytes{0};
    for (int i = 0; i < c.batches; ++i)
        senders.emplace_back([&] {
            // Five minutes, because one answer carries the results of a whole batch and may be
            // slow to come.
            const int fd = connectFrom("127.0.0.1", 300000);
            if (fd < 0)
                return;
            const Answer a = sendAll(fd, r.data(), r.size()) ? readAnswer(fd) : Answer{};
            ::close(fd);
            bytes += a.body.size();
            // Counts members by searching the raw text: each "ok": followed by true is a success,
            // any other value goes to `other`. The atomics are needed as several threads add at
            // once.
            for (std::size_t at = 0; (at = a.body.find("\"ok\":", at)) != std::string::npos; at += 5)
                (a.body.compare(at + 5, 4, "true") == 0 ? ok : other)++;
            // A member refused for lack of memory is recognised by this word in its text. It has
            // normally been counted in `other` by the loop above too, which is why the printed
            // figure subtracts `refused` from `other`.
            for (std::size_t at = 0; (at = a.body.find("memória", at)) != std::string::npos; at += 7)
                ++refused;
            if (a.status != 200)
                ++other;
        });
    const Latencies l = normalCalls("127.0.0.2", token, c.normalCalls / 3, milliseconds(10));
    for (auto& t : senders)
        t.join();
    const long peak = statusField("VmHWM:");
    std::printf("  RSS %ld MiB antes, pico %ld MiB (+%ld MiB); %zu MiB respondidos; membros: %d ok, %d "
                "recusados por memória, %d outros\n",
                before, peak, peak - before, bytes.load() >> 20, ok.load(), refused.load(),
                other.load() - refused.load());
    std::printf("  cliente normal: %s\n", l.text().c_str());
    check(l.unanswered == 0, "chamadas do cliente normal respondidas");
    // The full run expects 4 * 64 = 256 members. A batch that got no answer leaves 64 missing, so
    // a lost connection fails here as well.
    check(ok + refused == c.batches * c.batchSize, "cada membro respondido ou recusado com texto claro");
    if (!c.shortRun) {
        check(peak - before <= kBudgetMiB + 64, "pico de RSS <= orçamento (256 MiB) + 64 MiB");
        check(l.pct(0.99) <= 50, "p99 do cliente normal <= 50 ms");
    }
}

// Wrong-password loops in parallel; the normal client's calls meanwhile; then one operator's 6th
// failure in a row, and the right password after the delay.
void logins(const Config& c, const std::string& token)
{
    std::printf("\n%d laços de login com senha errada por %lld s\n", c.loginLoops,
                static_cast<long long>(c.loginFlood.count()));
    std::atomic<bool> done{false};
    std::atomic<int> attempts{0};
    std::vector<std::thread> loops;
    const long before = statusField("VmRSS:");
    resetPeak();
    for (int i = 0; i < c.loginLoops; ++i)
        loops.emplace_back([&] {
            // All loops use the same operator and the same address, unlike distinctLogins, and
            // keep their connection as long as the server answers on it.
            const std::string r = request("/rpc/Auth", loginBody(kOperator, "errada"), {});
            while (!done) {
                const int fd = connectFrom("127.0.0.1");
                if (fd < 0)
                    continue;
                // Ends on the first call without an answer, usually because the server closed the
                // connection; the outer loop then opens a new one.
                while (!done && sendAll(fd, r.data(), r.size()) && readAnswer(fd).status)
                    ++attempts;
                ::close(fd);
            }
        });
    const Latencies l = normalCallsFor(token, c.loginFlood);
    done = true;
    for (auto& t : loops)
        t.join();
    std::printf("  %d tentativas; RSS pico +%ld MiB; cliente normal: %s\n", attempts.load(),
                statusField("VmHWM:") - before, l.text().c_str());
    check(l.unanswered == 0, "chamadas do cliente normal respondidas");
    if (!c.shortRun)
        check(!l.ms.empty() && l.pct(0.99) <= 50, "p99 <= 50 ms");

    // One operator, from an address of its own: five failures, then the sixth.
    std::vector<double> times;
    std::string sixth;
    // Uses another operator and another address than the flood above, so that the flood's failures
    // are not part of this count. `sixth` is overwritten each time and ends up holding the last
    // answer.
    for (int i = 0; i < 6; ++i) {
        const auto t0 = steady_clock::now();
        const Answer a = callOnce("127.0.0.3", "/rpc/Auth", loginBody(kOther, "errada"), {});
        times.push_back(ms(steady_clock::now() - t0));
        sixth = a.body;
    }
    const bool delayed = sixth.find("Tente novamente em") != std::string::npos;
    std::printf("  6a falha seguida: %s\n", sixth.c_str());
    check(delayed, "a 6a falha seguida de um operador é adiada");
    if (delayed) {
        // Reads the delay from the server's own text: 19 is the length of the searched phrase with
        // its final space, and atoi stops after the digits. An announced 30 gives a sleep of 30.2
        // s, the extra 200 ms keeping the next login clear of the boundary.
        const auto at = sixth.find("Tente novamente em ") + 19;
        const int wait = std::atoi(sixth.c_str() + at);
        std::this_thread::sleep_for(seconds(wait) + milliseconds(200));
    }
    check(!login("127.0.0.3", kOther, kPassword).empty(), "a senha certa entra depois da espera");
}

} // namespace

int main(int argc, char** argv)
{
    Config c;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option with a value is taken only if another argument follows. Without a server path
        // the program ends with the usage text and status 2.
        if (a == "--server" && i + 1 < argc)
            c.server = argv[++i];
        else if (a == "--short")
            c.shortRun = true;
        else if (a == "--only" && i + 1 < argc)
            c.only = argv[++i];
    }
    if (c.server.empty()) {
        std::fprintf(stderr, "uso: load_fault --server CAMINHO/qrv-server [--short] [--only "
                             "connections|bodies|logins|owner|answers]\n");
        return 2;
    }
    if (c.shortRun) {
        c.idle = 600;
        c.trickle = 60;
        c.spread = 10;
        c.bodies = 4;
        c.bodyBytes = 8u * 1024 * 1024;
        c.loginLoops = 8;
        c.loginFlood = seconds(2);
        c.normalCalls = 60;
        c.attackLoops = 4;
        c.attack = seconds(5);
        c.candidates = 5000;
        c.batches = 2;
        c.batchSize = 16;
    }
    // Line buffering also when the output goes to a pipe or file: the alarm handler leaves through
    // _exit, which flushes nothing, so lines still in a buffer would be lost.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    rlimit r{};
    ::getrlimit(RLIMIT_NOFILE, &r);
    // Raises the soft limit to the hard one, which needs no privilege. Child processes inherit it,
    // so the server started below gets the same limit.
    r.rlim_cur = r.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &r);
    ::signal(SIGPIPE, SIG_IGN);
    ::alarm(c.shortRun ? 240 : 1200); // bounded in time, whatever happens (the server dies with us below)
    ::signal(SIGALRM, [](int) {
        // Only kill and _exit are called here, both allowed in a signal handler. Status 3 tells a
        // run that took too long from a failed one (1).
        if (g_server > 0)
            ::kill(g_server, SIGKILL);
        ::_exit(3);
    });

    if (!startServer(c)) {
        std::fprintf(stderr, "load_fault: o servidor não subiu\n");
        // Needed after a failed start too, for the folder and a process that may be running
        // without answering.
        stopServer();
        return 1;
    }
    const std::string token = login("127.0.0.2", kOperator, kPassword);
    check(!token.empty(), "o cliente normal entra no sistema");
    if (!token.empty()) {
        if (c.only.empty() || c.only == "connections")
            connections(c, token);
        if (c.only.empty() || c.only == "bodies")
            bodies(c, token);
        // These come before owner: logins counts the failures of kOther in a row, and owner's
        // attack would leave many of them behind.
        if (c.only.empty() || c.only == "logins") {
            distinctLogins(c, token);
            logins(c, token);
        }
        if (c.only.empty() || c.only == "owner")
            owner(c);
    }
    stopServer();
    // The answers need a database of their own with many candidates.
    if (!token.empty() && (c.only.empty() || c.only == "answers")) {
        if (!startServer(c, c.candidates)) {
            std::fprintf(stderr, "load_fault: o servidor não subiu\n");
            stopServer();
            return 1;
        }
        // The token of the first server is of no use here: this one has a new database, so the
        // client logs in again.
        const std::string big = login("127.0.0.2", kOperator, kPassword);
        check(!big.empty(), "o cliente normal entra no sistema (banco grande)");
        if (!big.empty())
            answers(c, big);
        stopServer();
    }
    std::printf("\n%s\n", g_failed ? "load_fault: FALHOU" : "load_fault: ok");
    return g_failed ? 1 : 0;
}

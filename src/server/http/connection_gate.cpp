/*
 * Accepts connections on one thread, counts them and looks at their first bytes before passing
 * them on. loop() calls acceptAll() for new sockets, which go through admit() into m_waiting;
 * inspect() then runs on each arrival of bytes and ends in handOff(), refuse() or more waiting,
 * while expire() closes the late ones. The waiting entries belong to the gate's thread until
 * stop() has joined it. The connection counts are shared with the HTTP layer, which returns them
 * through released(), so they have their own mutex.
 */
#include "server/http/connection_gate.h"

#include "server/http/proxy_header.h"
#include "server/http/request_line.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace qrv::server {
namespace {

// A complete answer with a JSON-RPC error, for a connection about to be closed.
std::string closingAnswer(const char* status, int code, std::string_view text)
{
    // The text goes into the JSON unescaped, so it must hold no quotes, backslashes or control
    // characters.
    std::string body = "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":" + std::to_string(code) +
                       ",\"message\":\"" + std::string(text) + "\"}}";
    return std::string("HTTP/1.1 ") + status + "\r\nContent-Type: application/json\r\nConnection: close\r\n" +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

const std::string& badRequest()
{
    // Built on first use and kept for the life of the program, so refuse() can be given a plain
    // pointer to it.
    static const std::string answer = closingAnswer("400 Bad Request", -32600, "Requisição HTTP inválida.");
    return answer;
}

const std::string& headersTooLarge()
{
    static const std::string answer = closingAnswer("431 Request Header Fields Too Large", -32600,
                                                    "Requisição HTTP inválida: cabeçalhos grandes demais.");
    return answer;
}

const std::string& tooMany()
{
    static const std::string answer =
        closingAnswer("503 Service Unavailable", -32603,
                      "Conexões demais com o servidor de aplicação; tente de novo em instantes.");
    return answer;
}

// How long the gate's thread sleeps until `next`, in whole milliseconds rounded up (a deadline is
// never swept early); an idle server's gate sleeps until the first deadline, with no tick.
int msUntil(ConnectionDeadlines::Clock::time_point now, ConnectionDeadlines::Clock::time_point next)
{
    // With 1.2 ms left this gives 2; a deadline already reached gives 1, so epoll_wait neither
    // spins on 0 nor blocks for good on a negative value. The cap of one day keeps the count
    // within an int.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    return static_cast<int>(std::clamp<long long>(ms, 1, 24LL * 3600 * 1000));
}

} // namespace

ConnectionGate::ConnectionGate(Limits limits, ConnectionDeadlines& deadlines, HandOff handOff, Log log)
    : m_limits(std::move(limits)), m_deadlines(deadlines), m_handOff(std::move(handOff)),
      m_log(std::move(log))
{
}

bool ConnectionGate::isTrustedProxy(const sockaddr* peer) const
{
    // Read without m_countMutex: unlike perPeer, the list does not change after construction.
    if (m_limits.trustedProxies.empty())
        return false;
    const std::string key = peerKey(peer);
    return std::find(m_limits.trustedProxies.begin(), m_limits.trustedProxies.end(), key) !=
           m_limits.trustedProxies.end();
}

ConnectionGate::~ConnectionGate()
{
    stop();
}

// The raw address bytes, 4 for IPv4 and 16 for IPv6, without the port, so that all connections
// from one address share a count. Other families share the empty key.
std::string ConnectionGate::peerKey(const sockaddr* peer)
{
    if (peer->sa_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(peer);
        return std::string(reinterpret_cast<const char*>(&a->sin_addr), sizeof a->sin_addr);
    }
    if (peer->sa_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(peer);
        return std::string(reinterpret_cast<const char*>(&a->sin6_addr), sizeof a->sin6_addr);
    }
    return {};
}

std::string ConnectionGate::peerText(const sockaddr* peer)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (peer->sa_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(peer)->sin_addr, text, sizeof text);
    else if (peer->sa_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(peer)->sin6_addr, text, sizeof text);
    return text;
}

void ConnectionGate::start(int listenFd, std::chrono::milliseconds firstLineDeadline)
{
    // The gate owns the listener from here and closes it in stop(). It must be non-blocking,
    // because acceptAll() accepts until the call fails and would otherwise hang the thread.
    m_listen = listenFd;
    m_firstLine = firstLineDeadline;
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = m_listen;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_listen, &ev);
    ev.data.fd = m_wake;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &ev);
    m_thread = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "qrv-gate"); // found by name in traces and tests
        loop();
    });
}

void ConnectionGate::stop()
{
    // Nothing was started, or it was stopped already; this lets the destructor follow an explicit
    // stop().
    if (!m_thread.joinable())
        return;
    // Set before the write, so that the loop woken by the eventfd sees it and ends.
    m_quit = true;
    const std::uint64_t one = 1;
    (void)!::write(m_wake, &one, sizeof one);
    m_thread.join();
    // Touched from this thread only now that the gate's thread has been joined.
    for (auto& [fd, w] : m_waiting)
        ::close(fd);
    m_waiting.clear();
    ::close(m_listen);
    ::close(m_epoll);
    ::close(m_wake);
    m_listen = m_epoll = m_wake = -1;
}

void ConnectionGate::setPerPeer(int perPeer)
{
    std::lock_guard lock(m_countMutex); // admit() reads it under the same lock
    // Open connections are kept when the limit drops: with 8 open and a new limit of 5, the peer
    // is refused until it is down to 4.
    m_limits.perPeer = perPeer;
}

bool ConnectionGate::admit(const sockaddr* peer)
{
    std::lock_guard lock(m_countMutex);
    // Checked first, so a connection refused for the total leaves no trace in the per-address map.
    if (m_total >= m_limits.total) {
        m_refusedTotal.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    if (!isTrustedProxy(peer)) { // a balancer's connections are its clients', counted by theirs
        // A new address starts at 0. A refusal needs a count of at least 1, so it never leaves a
        // fresh zero entry behind.
        int& n = m_perPeer[peerKey(peer)];
        if (m_limits.perPeer > 0 && n >= m_limits.perPeer) {
            m_refusedPerPeer.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        ++n;
    }
    ++m_total;
    m_accepted.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// The client behind a trusted proxy, counted once its address is known (the connection itself was
// counted in the total when accepted).
bool ConnectionGate::countClient(const sockaddr* peer)
{
    // The same test as in forget(), which would otherwise take back a count that was never added.
    if (isTrustedProxy(peer))
        return true;
    std::lock_guard lock(m_countMutex);
    int& n = m_perPeer[peerKey(peer)];
    if (m_limits.perPeer > 0 && n >= m_limits.perPeer) {
        m_refusedPerPeer.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    ++n;
    return true;
}

// Undoes admit() and countClient(). The peer must be the address the connection is counted under
// at that moment: the proxy's until countClient() succeeds, the client's afterwards.
void ConnectionGate::forget(const sockaddr* peer)
{
    const bool proxy = isTrustedProxy(peer);
    std::lock_guard lock(m_countMutex);
    if (!proxy) {
        const auto it = m_perPeer.find(peerKey(peer));
        // Erased at zero, so the map holds only addresses with open connections and does not grow
        // with every address ever seen.
        if (it != m_perPeer.end() && --it->second <= 0)
            m_perPeer.erase(it);
    }
    --m_total;
}

ConnectionGate::Counts ConnectionGate::counts() const
{
    Counts c;
    {
        std::lock_guard lock(m_countMutex);
        c.open = static_cast<std::uint64_t>(std::max(0, m_total));
    }
    // The counters are read one by one without the lock, so under load they may be slightly out of
    // step with each other and with open.
    c.accepted = m_accepted.load(std::memory_order_relaxed);
    c.perPeer = m_refusedPerPeer.load(std::memory_order_relaxed);
    c.total = m_refusedTotal.load(std::memory_order_relaxed);
    c.badRequest = m_refusedBad.load(std::memory_order_relaxed);
    c.timeout = m_refusedTimeout.load(std::memory_order_relaxed);
    c.handOff = m_refusedHandOff.load(std::memory_order_relaxed);
    return c;
}

void ConnectionGate::released(const sockaddr* peer)
{
    if (peer)
        forget(peer);
}

// Sleeps until a connection comes or speaks, or the earliest deadline here or in the HTTP layer
// is due. A deadline the HTTP layer sets later lies at least its limit ahead, so waking by then
// at the latest misses none.
void ConnectionGate::loop()
{
    epoll_event events[256];
    // The first pass does not sleep; it only works out the first real timeout.
    int timeoutMs = 0;
    while (!m_quit) {
        // On failure, such as an interrupting signal, n is -1: the events are skipped and the
        // deadlines are still handled.
        const int n = ::epoll_wait(m_epoll, events, 256, timeoutMs);
        for (int i = 0; i < n && !m_quit; ++i) {
            const int fd = events[i].data.fd;
            if (fd == m_listen)
                acceptAll();
            else if (fd != m_wake)
                inspect(fd);
        }
        const auto now = Clock::now();
        // The latest moment to wake, only ever lowered below. With a limit of 30 s, a waiting
        // connection due in 12 s and an HTTP one due in 5 s, the thread sleeps 5 s.
        Clock::time_point next = now + m_deadlines.limit();
        expire(now, next);
        m_deadlines.sweep(now, &next);
        timeoutMs = msUntil(now, next);
    }
}

void ConnectionGate::acceptAll()
{
    for (;;) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int fd =
            ::accept4(m_listen, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // Only this one connection was lost; others may still be queued.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // EAGAIN, or out of descriptors: the next wake tries again
        }
        const auto* p = reinterpret_cast<const sockaddr*>(&peer);
        // A refused connection was not counted, so it is closed directly and not through refuse(),
        // which would call forget().
        if (!admit(p)) {
            (void)!::send(fd, tooMany().data(), tooMany().size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            ::close(fd);
            continue;
        }
        const bool viaProxy = isTrustedProxy(p);
        // Nothing has to be read here, so the connection skips m_waiting and the first-line
        // deadline.
        if (!m_limits.checkRequestLine && !viaProxy) {
            if (!m_handOff(fd, p, length)) {
                m_refusedHandOff.fetch_add(1, std::memory_order_relaxed);
                forget(p);
            }
            continue;
        }
        // One deadline from the accept covers both the PROXY header and the request line; arriving
        // bytes do not extend it. The entry must exist before inspect() looks it up.
        m_waiting[fd] = Waiting{peer, length, Clock::now() + m_firstLine, viaProxy};
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET; // edge: peeked bytes stay, only new ones wake
        ev.data.fd = fd;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev);
        inspect(fd); // the request may already be there
    }
}

// The descriptor must have left m_waiting before this, since its number can be reused by the next
// accept once it is closed.
void ConnectionGate::refuse(int fd, const sockaddr* peer, const std::string* answer)
{
    // A single try without blocking, so a peer that does not read cannot hold up the gate's only
    // thread; MSG_NOSIGNAL avoids SIGPIPE when it has gone.
    if (answer)
        (void)!::send(fd, answer->data(), answer->size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::close(fd);
    forget(peer);
}

void ConnectionGate::dropWaiting(int fd)
{
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
    // Ends the life of the entry, so callers copy the peer address before calling this.
    m_waiting.erase(fd);
}

void ConnectionGate::handOff(int fd, const Waiting& w)
{
    const auto* peer = reinterpret_cast<const sockaddr*>(&w.peer);
    dropWaiting(fd);
    if (!m_handOff(fd, peer, w.length)) {
        // The hand-off contract has the socket closed by now, so only the count is given back; a
        // second close could hit a reused descriptor.
        m_refusedHandOff.fetch_add(1, std::memory_order_relaxed);
        forget(peer);
    }
}

// Reads the PROXY header of a trusted proxy's connection off the stream; the connection's peer
// becomes the client it names. False when the connection is done with here (refused, or waiting
// for the rest of the header).
bool ConnectionGate::readProxyHeader(int fd, Waiting& w)
{
    const sockaddr_storage proxyAddress = w.peer; // w goes with the waiting entry
    const auto* proxy = reinterpret_cast<const sockaddr*>(&proxyAddress);
    char bytes[ProxyHeader::kMaxLength];
    // Only peeked, so an incomplete header stays on the stream and is parsed again from its start
    // when more arrives.
    const ssize_t n = ::recv(fd, bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return false;
    if (n <= 0) {
        dropWaiting(fd);
        refuse(fd, proxy, nullptr);
        return false;
    }
    const ProxyHeader::Result header =
        ProxyHeader::parse(std::string_view(bytes, static_cast<std::size_t>(n)));
    if (header.verdict == ProxyHeader::Verdict::NeedMore)
        return false;
    if (header.verdict == ProxyHeader::Verdict::Bad) {
        if (m_log)
            m_log(peerText(proxy), header.why);
        dropWaiting(fd);
        m_refusedBad.fetch_add(1, std::memory_order_relaxed);
        refuse(fd, proxy, &badRequest());
        return false;
    }
    // Taken off the stream: what follows is the client's own bytes.
    if (::recv(fd, bytes, header.length, MSG_DONTWAIT) != static_cast<ssize_t>(header.length)) {
        dropWaiting(fd);
        refuse(fd, proxy, nullptr);
        return false;
    }
    // Later wakes go straight to the request line, and the client is not counted twice.
    w.proxyHeaderDue = false;
    if (header.verdict == ProxyHeader::Verdict::Proxied) {
        const auto* client = reinterpret_cast<const sockaddr*>(&header.client);
        if (!countClient(client)) {
            if (m_log)
                m_log(peerText(client), "over the connection limit per client address");
            dropWaiting(fd);
            // Given the proxy's address because the client was not counted; forgetting the client
            // would take away the count of one of its other connections.
            refuse(fd, proxy, &tooMany());
            return false;
        }
        // The connection is now counted under the client, so later refusals and the hand-off must
        // use this address.
        std::memcpy(&w.peer, &header.client, sizeof w.peer);
        w.length = header.clientLength;
    }
    return true;
}

void ConnectionGate::inspect(int fd)
{
    const auto it = m_waiting.find(fd);
    if (it == m_waiting.end())
        return;
    if (it->second.proxyHeaderDue && !readProxyHeader(fd, it->second))
        return;
    // A copy, because the calls below erase the entry before they use its address.
    const Waiting w = it->second;
    // Only trusted proxies' connections get this far without the check; with their header read,
    // nothing else is needed here.
    if (!m_limits.checkRequestLine) {
        handOff(fd, w);
        return;
    }
    const auto* peer = reinterpret_cast<const sockaddr*>(&w.peer);
    // One byte over the limit, so a header block that exceeds it can be told from one that just
    // fits.
    char start[RequestLine::kMaxHeaderBlock + 1];
    const ssize_t n = ::recv(fd, start, sizeof start, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) { // closed by the peer before a request
        dropWaiting(fd);
        refuse(fd, peer, nullptr);
        return;
    }
    const std::string_view bytes(start, static_cast<std::size_t>(n));
    switch (RequestLine::check(bytes)) {
    case RequestLine::Verdict::NeedMore:
        // Too few bytes for a whole signature keep waiting, until the deadline at the latest.
        if (!ProxyHeader::looksLikeOne(bytes) || bytes.size() < ProxyHeader::kSignatureLength)
            return;
        [[fallthrough]]; // a whole PROXY signature where a request line belongs
    case RequestLine::Verdict::Bad:
        // Other malformed first lines are answered and counted but not logged.
        if (m_log && ProxyHeader::looksLikeOne(bytes))
            m_log(peerText(peer), "PROXY protocol header from an address not given as a trusted proxy");
        dropWaiting(fd);
        m_refusedBad.fetch_add(1, std::memory_order_relaxed);
        refuse(fd, peer, &badRequest());
        return;
    case RequestLine::Verdict::TooLarge:
        dropWaiting(fd);
        refuse(fd, peer, &headersTooLarge());
        return;
    case RequestLine::Verdict::Good:
        handOff(fd, w);
        return;
    }
}

void ConnectionGate::expire(Clock::time_point now, Clock::time_point& next)
{
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        // A deadline equal to now has expired, as in the sweep of the HTTP layer's connections.
        if (it->second.deadline > now) {
            next = std::min(next, it->second.deadline);
            ++it;
            continue;
        }
        const int fd = it->first;
        const sockaddr_storage peer = it->second.peer;
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
        // Erased through the iterator to keep the walk valid, which dropWaiting() would not; the
        // address was copied first because the entry ends here.
        it = m_waiting.erase(it);
        m_refusedTimeout.fetch_add(1, std::memory_order_relaxed);
        refuse(fd, reinterpret_cast<const sockaddr*>(&peer), nullptr);
    }
}

} // namespace qrv::server

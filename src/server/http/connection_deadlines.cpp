/*
 * Keeps for each connection the moment by which its request must be complete and shuts down the
 * sockets of those past it. One mutex guards the map, since the gate's thread sweeps it while the
 * HTTP layer reports progress.
 */
#include "server/http/connection_deadlines.h"

#include <sys/socket.h>

namespace qrv::server {

void ConnectionDeadlines::started(const void* connection, int fd, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    m_entries[connection] = Entry{fd, now + m_limit};
}

void ConnectionDeadlines::requestReceived(const void* connection)
{
    std::lock_guard lock(m_mutex);
    // An unknown connection is left alone; operator[] would add an entry with descriptor 0, which
    // a later sweep would shut down.
    if (const auto it = m_entries.find(connection); it != m_entries.end())
        it->second.deadline = Clock::time_point::max();
}

void ConnectionDeadlines::answered(const void* connection, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    if (const auto it = m_entries.find(connection); it != m_entries.end())
        it->second.deadline = now + m_limit;
}

void ConnectionDeadlines::closed(const void* connection)
{
    std::lock_guard lock(m_mutex);
    m_entries.erase(connection);
}

int ConnectionDeadlines::sweep(Clock::time_point now, Clock::time_point* next)
{
    int n = 0;
    // Under the lock: the HTTP layer reports a close before it closes the descriptor, so the
    // descriptor shut down here is still the connection's.
    std::lock_guard lock(m_mutex);
    for (auto& [connection, e] : m_entries) {
        if (e.deadline > now) {
            if (next && e.deadline < *next)
                *next = e.deadline;
            continue;
        }
        ::shutdown(e.fd, SHUT_RDWR);
        // Parked so the next sweep does not shut it down and count it again; closed() removes the
        // entry.
        e.deadline = Clock::time_point::max();
        ++n;
    }
    return n;
}

} // namespace qrv::server

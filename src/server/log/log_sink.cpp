#include "server/log/log_sink.h"

#include "core/errors.h"
#include "server/log/journal_stream.h"

#include <QString>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qrv::server {

int openOwnerOnly(const std::string& path)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

int LogSink::openPath(const std::string& path)
{
    const int fd = openOwnerOnly(path);
    if (fd < 0)
        throw core::Error(
            QStringLiteral("Não foi possível abrir o arquivo %1.").arg(QString::fromStdString(path)));
    return fd;
}

LogSink::LogSink(std::FILE* stream)
{
    if (!stream)
        return;
    std::fflush(stream);
    m_fd = ::fileno(stream);
    m_journal = JournalStream::isJournal(m_fd);
    learnKind();
    start();
}

// Whether a line can go straight onto the descriptor without the caller waiting: a regular file
// takes it into the page cache, a socket is written with MSG_DONTWAIT; a pipe or a terminal can
// block, and its lines always go through the writer.
void LogSink::learnKind()
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        return;
    m_socket = S_ISSOCK(st.st_mode);
    m_direct = m_socket || S_ISREG(st.st_mode);
}

LogSink::LogSink(std::string path, Delivery delivery) : m_path(std::move(path)), m_delivery(delivery)
{
    m_fd = openPath(m_path);
    m_ownsFd = true;
    learnKind();
    if (m_delivery == Delivery::Batched)
        start();
}

void LogSink::writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // a log that cannot be written must not stop the server
        done += static_cast<std::size_t>(n);
    }
}

// What of `bytes` went out before the descriptor would have made the caller wait.
std::size_t LogSink::writeWithoutWaiting(int fd, bool socket, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            socket ? ::send(fd, bytes.data() + done, bytes.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL)
                   : ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return done;
        if (n <= 0)
            return bytes.size(); // a log that cannot be written must not stop the server
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// With m_mutex held by `lock`: writes the line on this thread when nothing is queued or being
// written (so lines keep their order), the writer sleeps, and nothing was written for a gathering
// time (lines that come closer are a busy server's: they are gathered into one write); what the
// descriptor did not take at once is queued first in line, for the writer. False when the line
// was not this thread's to write.
bool LogSink::writeNow(std::string& line, std::unique_lock<std::mutex>& lock)
{
    if (!m_direct || !m_idle || m_writing || !m_pending.empty())
        return false;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastWrite < kGather)
        return false;
    m_lastWrite = now;
    m_writing = true;
    const int fd = m_fd;
    lock.unlock();
    const std::size_t done = writeWithoutWaiting(fd, m_socket, line);
    lock.lock();
    m_writing = false;
    if (done < line.size()) // lines queued meanwhile come after the rest of this one
        m_pending.insert(0, line, done);
    return true;
}

LogSink::~LogSink()
{
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    if (m_ownsFd && m_fd >= 0)
        ::close(m_fd);
}

void LogSink::start()
{
    m_thread = std::thread([this] { writeLoop(); });
}

void LogSink::write(std::string line)
{
    if (m_fd < 0)
        return;
    if (m_journal)
        line.insert(0, JournalStream::prefix(JournalStream::priorityOf(line)));
    line += '\n';
    if (m_delivery == Delivery::Immediate) {
        std::lock_guard lock(m_mutex);
        writeAll(m_fd, line);
        return;
    }
    bool wake = false;
    {
        std::unique_lock lock(m_mutex);
        if (writeNow(line, lock)) {
            // The rest of a line the descriptor did not take goes to the writer.
            wake = !m_pending.empty() && m_idle;
            if (wake)
                m_idle = false;
            m_drained.notify_all();
        } else {
            m_pending += line;
            wake = m_idle;
            m_idle = false;
        }
    }
    // Only a writer asleep with nothing queued is woken; one that is gathering takes the line with
    // its batch, so a busy server makes no wake-up system call per line.
    if (wake)
        m_wake.notify_one();
}

void LogSink::writeLoop()
{
    std::string batch;
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_pending.empty() && !m_quit) {
            m_idle = true;
            m_wake.wait(lock, [this] { return m_quit || !m_pending.empty(); });
        }
        m_idle = false; // at work from here: lines queue behind what it writes
        if (m_pending.empty() && m_quit)
            return;
        // The lines of the next moment join this batch: one write for all of them. A line being
        // written by the thread that made it goes first.
        m_wake.wait_for(lock, kGather, [this] { return m_quit || m_urgent; });
        m_drained.wait(lock, [this] { return !m_writing; });
        m_urgent = false;
        batch.swap(m_pending);
        m_writing = true;
        m_lastWrite = std::chrono::steady_clock::now();
        const int fd = m_fd;
        lock.unlock();
        writeAll(fd, batch);
        batch.clear();
        lock.lock();
        m_writing = false;
        m_drained.notify_all();
    }
}

void LogSink::flush()
{
    std::unique_lock lock(m_mutex);
    hurry();
    m_drained.wait(lock, [this] { return m_pending.empty() && !m_writing; });
}

// With m_mutex held: the writer stops gathering and writes what is queued now.
void LogSink::hurry()
{
    if (m_pending.empty())
        return;
    m_urgent = true;
    m_wake.notify_one();
}

bool LogSink::reopen()
{
    if (!m_ownsFd || m_path.empty())
        return true;
    const int fd = openOwnerOnly(m_path);
    if (fd < 0)
        return false;
    // Lines queued before the rotation go to the old file.
    std::unique_lock lock(m_mutex);
    hurry();
    m_drained.wait(lock, [this] { return m_pending.empty() && !m_writing; });
    ::close(m_fd);
    m_fd = fd;
    return true;
}

} // namespace qrv::server

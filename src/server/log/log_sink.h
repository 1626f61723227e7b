#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qrv::server {

// Whole lines from many threads onto a file, never waiting on it: a line that comes while nothing
// is queued or being written, none was written for a moment, and the file takes it at once (a
// regular file, the journal's socket without waiting), is written by the calling thread; otherwise
// it is queued, and a thread of its own writes each batch of queued lines with one system call. So
// an idle server's call wakes no other thread for its line, and a busy one makes no system call per
// line. A log
// file given by path is created readable by its owner only and can be reopened (rotation, on
// SIGHUP). On standard error under systemd each line starts with its priority for the journal
// (JournalStream).
class LogSink {
public:
    LogSink() = default;                 // disabled: write() does nothing
    explicit LogSink(std::FILE* stream); // not owned (stderr); null: disabled
    // Batched: write() queues. Immediate: write() writes the line before it returns (the call record,
    // which its readers expect to hold a call once it is answered).
    enum class Delivery { Batched, Immediate };
    explicit LogSink(std::string path, Delivery delivery = Delivery::Batched); // throws core::Error
    ~LogSink();
    LogSink(const LogSink&) = delete;
    LogSink& operator=(const LogSink&) = delete;

    bool enabled() const { return m_fd >= 0; }
    void write(std::string line); // a newline is added
    // Closes and opens the file again by its path (after it was moved away); false when it failed
    // (the old file goes on receiving lines).
    bool reopen();
    // Waits until every line queued so far is written.
    void flush();

private:
    void start();
    void writeLoop();
    void hurry();
    bool writeNow(std::string& line, std::unique_lock<std::mutex>& lock);
    static void writeAll(int fd, const std::string& bytes);
    static std::size_t writeWithoutWaiting(int fd, bool socket, const std::string& bytes);
    static int openPath(const std::string& path);
    void learnKind();

    std::string m_path;
    int m_fd = -1;
    bool m_ownsFd = false;
    bool m_journal = false; // the stream is systemd's journal: lines carry their priority
    bool m_direct = false;  // a regular file or a socket: a line may be written without waiting
    bool m_socket = false;
    Delivery m_delivery = Delivery::Batched;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_drained;
    std::string m_pending;
    bool m_writing = false;
    bool m_quit = false;
    bool m_idle = true; // the writer sleeps (or has not begun) with nothing queued: a new line must wake it
    bool m_urgent = false; // flush() or reopen() waits: write what is queued without gathering
    // How long the writer gathers lines into one batch: the most a line waits to reach the file.
    static constexpr std::chrono::milliseconds kGather{10};
    std::chrono::steady_clock::time_point m_lastWrite{}; // of a line or a batch
    std::thread m_thread;
};

// A file for lines of its own (the call record): opened for appending, created owner-only, written
// through a LogSink.
int openOwnerOnly(const std::string& path); // -1 on failure

} // namespace qrv::server

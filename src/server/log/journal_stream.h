#pragma once
#include <string_view>

namespace qrv::server {

// The journal behind standard error: under systemd, stderr is a stream into the journal
// (JOURNAL_STREAM names its device and inode), which reads a "<N>" before a line as the line's
// syslog priority. Elsewhere lines go out as they are.
class JournalStream {
public:
    enum Priority { Critical = 2, Error = 3, Warning = 4, Notice = 5, Info = 6 };
    // Whether the file descriptor is the stream systemd gave (checked against JOURNAL_STREAM).
    static bool isJournal(int fd);
    // "<N>" for the priority.
    static const char* prefix(Priority priority);
    // A server log line's priority: a fault is critical, a call the server failed (5xx) an error, a
    // refused call a notice, the rest information.
    static Priority priorityOf(std::string_view logLine);
};

} // namespace qrv::server

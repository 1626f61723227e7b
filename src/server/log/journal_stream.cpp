/*
 * Tells whether a descriptor is the journal's stream and ranks log lines by searching their text,
 * without parsing the JSON.
 */
#include "server/log/journal_stream.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qrv::server {

bool JournalStream::isJournal(int fd)
{
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (!stream || !*stream)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    unsigned long long dev = 0, ino = 0;
    if (std::sscanf(stream, "%llu:%llu", &dev, &ino) != 2)
        return false;
    // Both must match: stderr redirected to a file leaves the variable set but has another inode.
    return dev == static_cast<unsigned long long>(st.st_dev) &&
           ino == static_cast<unsigned long long>(st.st_ino);
}

const char* JournalStream::prefix(Priority priority)
{
    static const char* const texts[] = {"<0>", "<1>", "<2>", "<3>", "<4>", "<5>", "<6>", "<7>"};
    return texts[priority];
}

JournalStream::Priority JournalStream::priorityOf(std::string_view line)
{
    if (line.find("\"event\":\"fault\"") != std::string_view::npos)
        return Critical;
    // Successful calls and events lack "ok":false; among them, a string ending in failed makes the
    // line a Warning.
    if (line.find("\"ok\":false") == std::string_view::npos)
        return line.find("failed\"") != std::string_view::npos ? Warning : Info;
    // 503 matches on its first digit; a refused call with 404 is a Notice.
    return line.find("\"status\":5") != std::string_view::npos ? Error : Notice;
}

} // namespace qrv::server

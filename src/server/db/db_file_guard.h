#pragma once
#include <QString>
#include <atomic>
#include <mutex>
#include <string>
#include <sys/types.h>

namespace qrv::server {

// Notices a SQLite database file deleted or replaced while the server has it open: SQLite would go
// on writing to the removed file, and every write acknowledged from then on would be lost. Other
// databases are always intact here.
//
// Every call asks, twice; a lookup of the path per ask made the threads of a busy server queue on
// the file's directory entry. On a local file system the file and its folder are watched instead
// (inotify): while nothing happened to either, the file is the one opened, and the path is looked
// up only after something did.
class DbFileGuard {
public:
    explicit DbFileGuard(const std::string& dbUrl); // takes the file's identity now
    ~DbFileGuard();
    DbFileGuard(const DbFileGuard&) = delete;
    DbFileGuard& operator=(const DbFileGuard&) = delete;

    bool intact() const;
    // The same answer, from the path looked up now: what intact() is checked against.
    bool intactByPath() const;
    static QString text();

private:
    bool nothingHappened() const;
    void watch();

    std::string m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    int m_notify = -1; // inotify on the file and its folder; -1: every ask looks the path up
    mutable std::mutex m_draining;
    mutable std::atomic<int> m_looking{0};         // asks between draining the events and looking up
    mutable std::atomic<bool> m_byPathOnly{false}; // once the file was found gone or replaced
};

} // namespace qrv::server

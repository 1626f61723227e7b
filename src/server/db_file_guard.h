#pragma once
#include <QString>
#include <string>
#include <sys/types.h>

namespace qrv::server {

// Notices a SQLite database file deleted or replaced while the server has it open: SQLite would go
// on writing to the removed file, and every write acknowledged from then on would be lost. Other
// databases are always intact here.
class DbFileGuard {
public:
    explicit DbFileGuard(const std::string& dbUrl); // takes the file's identity now
    bool intact() const;
    static QString text();

private:
    std::string m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

} // namespace qrv::server

#include "server/db/db_file_guard.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace qrv::server {
namespace {

// File systems whose changes all pass through this kernel, so that a watch sees every one of them
// (on a network file system another machine's deletion would go unseen).
bool seenWholeByWatches(const std::string& path)
{
    struct statfs fs {};
    if (::statfs(path.c_str(), &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC: // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

DbFileGuard::DbFileGuard(const std::string& dbUrl)
{
    if (!dbUrl.starts_with("sqlite:"))
        return;
    m_path = dbUrl.substr(7);
    struct stat st {};
    if (::stat(m_path.c_str(), &st) == 0) {
        m_device = st.st_dev;
        m_inode = st.st_ino;
        watch();
    }
}

DbFileGuard::~DbFileGuard()
{
    if (m_notify >= 0)
        ::close(m_notify);
}

void DbFileGuard::watch()
{
    if (!seenWholeByWatches(m_path))
        return;
    m_notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_notify < 0)
        return;
    // The file itself (removed, its last link gone, moved) and its folder (a name made, removed or
    // moved in or out, the folder itself removed or moved).
    const bool watched =
        ::inotify_add_watch(m_notify, m_path.c_str(), IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB) >= 0 &&
        ::inotify_add_watch(m_notify, folderOf(m_path).c_str(),
                            IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                IN_MOVE_SELF | IN_ONLYDIR) >= 0;
    // What happened before the watches were set is not in them: the identity must still hold.
    if (!watched || !intactByPath()) {
        ::close(m_notify);
        m_notify = -1;
    }
}

bool DbFileGuard::intactByPath() const
{
    if (m_path.empty())
        return true;
    struct stat st {};
    return ::stat(m_path.c_str(), &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode;
}

// No event is waiting, no other ask is between taking events and looking the path up (it may have
// taken the very event this ask would have seen), and none that did found the file gone: read in
// this order, as the asks that take events write them in the other.
bool DbFileGuard::nothingHappened() const
{
    int pending = 0;
    return ::ioctl(m_notify, FIONREAD, &pending) == 0 && pending == 0 && m_looking.load() == 0 &&
           !m_byPathOnly.load();
}

bool DbFileGuard::intact() const
{
    if (m_path.empty())
        return true;
    if (m_notify < 0)
        return intactByPath();
    if (nothingHappened())
        return true;
    if (m_byPathOnly.load())
        return intactByPath();
    // Something happened to the file or its folder (often SQLite's own files beside it): the
    // events are taken, then the path is looked up.
    std::lock_guard lock(m_draining);
    m_looking.fetch_add(1);
    alignas(inotify_event) char buf[4096];
    while (::read(m_notify, buf, sizeof buf) > 0) {
    }
    const bool ok = intactByPath();
    if (!ok)
        m_byPathOnly.store(true);
    m_looking.fetch_sub(1);
    return ok;
}

QString DbFileGuard::text()
{
    return QStringLiteral(
        "O arquivo do banco de dados foi removido ou substituído enquanto o servidor estava no ar: "
        "nada mais é gravado. Avise o administrador do sistema.");
}

} // namespace qrv::server

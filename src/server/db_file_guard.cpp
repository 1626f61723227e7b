/*
 * Records the device and inode of the file behind a "sqlite:" URL, then checks that the same path
 * still leads to that file.
 */
#include "db_file_guard.h"

#include <sys/stat.h>

namespace qrv::server {

DbFileGuard::DbFileGuard(const std::string& dbUrl)
{
    if (!dbUrl.starts_with("sqlite:"))
        return;
    m_path = dbUrl.substr(7);
    struct stat st {};
    if (::stat(m_path.c_str(), &st) == 0) {
        m_device = st.st_dev;
        m_inode = st.st_ino;
    }
}

bool DbFileGuard::intact() const
{
    if (m_path.empty())
        return true;
    struct stat st {};
    // A path that can no longer be read counts as not intact.
    return ::stat(m_path.c_str(), &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode;
}

QString DbFileGuard::text()
{
    return QStringLiteral(
        "O arquivo do banco de dados foi removido ou substituído enquanto o servidor estava no ar: "
        "nada mais é gravado. Avise o administrador do sistema.");
}

} // namespace qrv::server

/*
 * Identifies a file by device and inode while holding it open. take() records both, stillAt()
 * compares them with what the path leads to now, and release() closes the descriptor.
 */
#include "base/FileIdentity.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

FileIdentity::~FileIdentity()
{
    release();
}

// The source is left with -1, so its destructor does not close the descriptor that moved here.
FileIdentity::FileIdentity(FileIdentity&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_device(other.m_device)
    , m_inode(other.m_inode)
{
}

FileIdentity& FileIdentity::operator=(FileIdentity&& other) noexcept
{
    if (this != &other) {
        release();
        m_fd = std::exchange(other.m_fd, -1);
        m_device = other.m_device;
        m_inode = other.m_inode;
    }
    return *this;
}

bool FileIdentity::take(const QString& path)
{
    // The earlier file is given up first, so a failed take() leaves nothing held.
    release();
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    struct stat info { };
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0) {
        release();
        return false;
    }
    m_device = info.st_dev;
    m_inode = info.st_ino;
    return true;
}

bool FileIdentity::stillAt(const QString& path) const
{
    struct stat open { };
    struct stat there { };
    // The open descriptor keeps the inode number from being reused, so equal numbers mean the same
    // file.
    return m_fd >= 0 && ::fstat(m_fd, &open) == 0 && open.st_nlink > 0 &&
        ::stat(QFile::encodeName(path).constData(), &there) == 0 && there.st_dev == m_device && there.st_ino == m_inode;
}

void FileIdentity::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

#pragma once

#include <QString>
#include <sys/types.h>

// Which file a store has open, to tell whether the file at its path is still that one (not removed, not
// replaced) before it acknowledges what it wrote. Holds a handle of its own on the file.
class FileIdentity {
public:
    FileIdentity() = default;
    ~FileIdentity();
    FileIdentity(FileIdentity&& other) noexcept;
    FileIdentity& operator=(FileIdentity&& other) noexcept;
    FileIdentity(const FileIdentity&) = delete;
    FileIdentity& operator=(const FileIdentity&) = delete;

    // Takes the file now at `path`; false when there is none.
    bool take(const QString& path);
    // The same device and inode are at `path`, and the file is not unlinked.
    bool stillAt(const QString& path) const;
    void release();

private:
    int m_fd = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

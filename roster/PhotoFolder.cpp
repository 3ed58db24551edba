/*
 * Stores photos under the SHA-256 of their content and reads them back by that name. put() hashes
 * the bytes, skips a file already there with the same length, and otherwise writes under a
 * temporary name and renames, so that readers do not meet a half-written photo. After Sync::Later,
 * syncPhoto() waits for the content and syncNames() for the folder's entries. The object holds
 * only the folder's path; calls meet in the file system alone.
 */
#include "roster/PhotoFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Lower case only, as hashOf writes it; 32 bytes make 64 digits. A slash or a dot is refused, so a
// hash cannot lead path() out of the folder.
bool isHash(const QString& text)
{
    if (text.size() != 64)
        return false;
    for (QChar c : text)
        if (!c.isDigit() && (c < QLatin1Char('a') || c > QLatin1Char('f')))
            return false;
    return true;
}

}  // namespace

PhotoFolder::PhotoFolder(QString directory)
    : m_directory(std::move(directory))
{
}

QString PhotoFolder::hashOf(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString PhotoFolder::extensionOf(const QByteArray& bytes)
{
    return bytes.startsWith("\x89PNG\r\n\x1a\n") ? QStringLiteral("png") : QStringLiteral("jpg");
}

QString PhotoFolder::path(const QString& hash) const
{
    return isHash(hash) ? m_directory + QLatin1Char('/') + hash : QString();
}

std::optional<QString> PhotoFolder::put(const QByteArray& bytes, QString* error, Sync sync)
{
    const QString hash = hashOf(bytes);
    const QString target = path(hash);
    // A file of another length, such as a cut one, does not count as stored and is replaced below.
    if (QFile::exists(target) && QFile(target).size() == bytes.size())
        return hash;
    if (!QDir().mkpath(m_directory)) {
        *error = QStringLiteral("cannot create the photo folder %1").arg(m_directory);
        return std::nullopt;
    }
    if (sync == Sync::Now) {
        // Until commit() succeeds the target keeps its former content.
        QSaveFile file(target);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            *error = QStringLiteral("cannot write %1: %2").arg(target, file.errorString());
            return std::nullopt;
        }
        return hash;
    }
    // Written beside its name and renamed onto it whole, as QSaveFile does, its writing to disk started but not
    // waited for (and readable by its owner only: a face is personal data).
    QTemporaryFile file(target + QStringLiteral(".XXXXXX"));
    // The random suffix gives threads storing the same photo a file each. The flush hands Qt's
    // buffer to the system, without which sync_file_range would have nothing to start on.
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush()) {
        *error = QStringLiteral("cannot write %1: %2").arg(target, file.errorString());
        return std::nullopt;
    }
    ::sync_file_range(file.handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
    file.close();
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(target).constData()) != 0) {
        *error = QStringLiteral("cannot write %1: %2").arg(target, QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    // Switched off only after the rename, so that on each failure above the destructor removes the
    // temporary file.
    file.setAutoRemove(false);
    return hash;
}

namespace {

// fsync (or fdatasync) of a file or folder by name; false with `error`.
bool syncPath(const QString& path, int flags, bool dataOnly, QString* error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | flags);
    const bool synced = fd >= 0 && (dataOnly ? ::fdatasync(fd) : ::fsync(fd)) == 0;
    // Saved before close(), which may overwrite errno.
    const int code = errno;
    if (fd >= 0)
        ::close(fd);
    if (!synced)
        *error = QStringLiteral("cannot write %1 to disk: %2").arg(path, QString::fromLocal8Bit(std::strerror(code)));
    return synced;
}

}  // namespace

bool PhotoFolder::syncPhoto(const QString& hash, QString* error) const
{
    const QString target = path(hash);
    if (target.isEmpty()) {
        *error = QStringLiteral("not a photo name: %1").arg(hash);
        return false;
    }
    return syncPath(target, 0, true, error);
}

bool PhotoFolder::syncNames(QString* error) const
{
    return syncPath(m_directory, O_DIRECTORY, false, error);
}

std::optional<QByteArray> PhotoFolder::read(const QString& hash) const
{
    QFile file(path(hash));
    // A malformed hash has an empty path and is refused before any open.
    if (!isHash(hash) || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

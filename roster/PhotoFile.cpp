#include "roster/PhotoFile.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

PhotoFile::Result failed(PhotoFile::Fault fault, QString detail)
{
    return PhotoFile::Result{std::nullopt, fault, std::move(detail)};
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

PhotoFile::Result PhotoFile::read(const QString& path, const QString& folder, qint64 maxBytes)
{
    // A link is followed only to a place inside the folder; the open itself never follows one (O_NOFOLLOW), so a
    // link swapped in after this test fails to open rather than being read.
    QString target = path;
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString resolved = info.canonicalFilePath();
        const QString root = QDir(folder).canonicalPath();
        if (resolved.isEmpty() || root.isEmpty() || !resolved.startsWith(root + QLatin1Char('/')))
            return failed(Fault::OutsideFolder, info.symLinkTarget());
        target = resolved;
    }
    // O_NONBLOCK: opening a FIFO with no writer would otherwise wait forever.
    const Descriptor fd(::open(QFile::encodeName(target).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0)
        return failed(Fault::CannotOpen, systemError());
    struct stat st { };
    if (::fstat(fd.get(), &st) != 0)
        return failed(Fault::CannotOpen, systemError());
    if (!S_ISREG(st.st_mode))
        return failed(Fault::NotRegular, target);
    if (st.st_size > maxBytes)
        return failed(Fault::TooLarge, QString::number((st.st_size + 1023) / 1024));
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failed(Fault::CannotOpen, systemError());
        if (n == 0)
            break;  // shrank underneath: what was read is judged as it is (a cut photo fails its decoding)
        done += n;
    }
    bytes.truncate(done);
    return Result{bytes, Fault::None, {}};
}

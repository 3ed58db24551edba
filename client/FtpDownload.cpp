#include "client/FtpDownload.h"

#include "client/CurlApi.h"
#include "client/PortableSocket.h"
#include "client/TransportError.h"

#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <QUrl>
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace {

// A CR, LF or NUL in a name would let it end the FTP command and start another one.
bool breaksCommandLine(const QString& text)
{
    for (const QChar ch : text)
        if (ch == QLatin1Char('\r') || ch == QLatin1Char('\n') || ch.unicode() == 0)
            return true;
    return false;
}

// A reply line that refuses: "4xx text" or "5xx text".
bool isRefusal(const QString& line)
{
    return line.size() >= 3 && (line[0] == QLatin1Char('4') || line[0] == QLatin1Char('5')) && line[1].isDigit() &&
        line[2].isDigit();
}

// The size in a "150 Opening BINARY mode data connection for p.jpg (70000 bytes)." reply; -1 when none.
qint64 announcedSize(const QString& line)
{
    static const QRegularExpression pattern(QStringLiteral("\\((\\d+) bytes\\)"));
    if (line.startsWith(QLatin1String("150"))) {
        const QRegularExpressionMatch match = pattern.match(line);
        if (match.hasMatch())
            return match.captured(1).toLongLong();
    }
    if (line.startsWith(QLatin1String("213 ")))
        return line.mid(4).trimmed().toLongLong();
    return -1;
}

// The numeric address of a socket's peer, IPv4-mapped addresses written as IPv4.
QString peerAddressOf(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return QString();
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&address)->sin_addr, text, sizeof text);
    } else if (address.ss_family == AF_INET6) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr, text, sizeof text);
    }
    QString result = QString::fromLatin1(text);
    if (result.startsWith(QLatin1String("::ffff:")) && result.contains(QLatin1Char('.')))
        result.remove(0, 7);
    return result;
}

}  // namespace

FtpDownload::FtpDownload(FtpLimits limits)
    : m_limits(limits)
{
}

FtpDownload::~FtpDownload() = default;  // only open inside retrieve(); its cleanup sends QUIT when still up

QString FtpDownload::photoDirectory(const QString& ftpUrl)
{
    const QStringList pieces = ftpUrl.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    QString directory;
    if (pieces.size() >= 5)
        for (qsizetype i = 3; i < pieces.size() - 1; ++i)
            directory += QLatin1Char('/') + pieces[i];
    return directory.isEmpty() ? QStringLiteral("/") : directory;
}

TransportFault FtpDownload::retrieve(const QString& host, const QString& directory, const QString& sourceFile,
                                     const QString& destFile)
{
    using Code = TransportFault::Code;
    // libcurl reads an empty name or one ending in "/" as a directory and would list it into the file.
    if (sourceFile.isEmpty() || sourceFile.endsWith(QLatin1Char('/')))
        return {Code::InvalidAddress, QStringLiteral("No photo file name to retrieve (\"%1\")").arg(sourceFile)};
    if (breaksCommandLine(directory) || breaksCommandLine(sourceFile))
        return {Code::InvalidAddress,
                QStringLiteral("The photo's directory or file name holds a line break; it is not sent to the server")};

    QSaveFile file(destFile);
    if (!file.open(QIODevice::WriteOnly))
        return {Code::LocalFile,
                QStringLiteral("Cannot create the local file %1: %2").arg(destFile, file.errorString())};

    const QString urlHost =
        host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')) ? QStringLiteral("[%1]").arg(host) : host;
    const QString peer = QStringLiteral("%1:%2").arg(urlHost).arg(kPort);
    const QByteArray base = "ftp://" + urlHost.toUtf8() + ':' + QByteArray::number(kPort) + '/';

    m_curl.emplace();
    m_lastReply.clear();
    m_controlPeer.clear();
    m_foreignAddress.clear();
    m_announcedBytes = -1;
    m_receivedBytes = 0;
    m_tooLarge = false;
    m_foreignPeer = false;
    m_watch.begin(m_limits.read, m_limits.total);
    struct Quit {
        FtpDownload* self;
        ~Quit()
        {
            self->boundQuit();
            self->m_curl.reset();  // QUIT if the control connection is still up, then close
            self->m_file = nullptr;
            self->m_watch.clearCancel();
        }
    } quit{this};

    CURL* curl = m_curl->get();
    curlApi().easySetopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    curlApi().easySetopt(curl, CURLOPT_USERNAME, "anonymous");
    curlApi().easySetopt(curl, CURLOPT_PASSWORD, "");
    curlApi().easySetopt(curl, CURLOPT_FTPPORT, "-");  // active mode on the control connection's own address
    curlApi().easySetopt(curl, CURLOPT_TRANSFERTEXT, 0L);
    curlApi().easySetopt(curl, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);  // no SIZE before RETR
    curlApi().easySetopt(curl, CURLOPT_PROXY, "");
    curlApi().easySetopt(curl, CURLOPT_NOPROXY, "*");
    curlApi().easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
    curlApi().easySetopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_limits.connect.count()));
    if (m_limits.read.count() > 0)
        curlApi().easySetopt(curl, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(m_limits.read.count()));
    if (m_limits.maxFileBytes > 0)
        curlApi().easySetopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_limits.maxFileBytes));
    curlApi().easySetopt(curl, CURLOPT_HEADERFUNCTION, &FtpDownload::onReply);
    curlApi().easySetopt(curl, CURLOPT_HEADERDATA, this);
    curlApi().easySetopt(curl, CURLOPT_WRITEFUNCTION, &FtpDownload::onData);
    curlApi().easySetopt(curl, CURLOPT_WRITEDATA, this);
    curlApi().easySetopt(curl, CURLOPT_NOPROGRESS, 0L);
    curlApi().easySetopt(curl, CURLOPT_XFERINFOFUNCTION, &FtpDownload::onProgress);
    curlApi().easySetopt(curl, CURLOPT_XFERINFODATA, this);
    curlApi().easySetopt(curl, CURLOPT_PREREQFUNCTION, &FtpDownload::onConnected);
    curlApi().easySetopt(curl, CURLOPT_PREREQDATA, this);
    curl_sockopt_callback socketOptions = [](void* self, curl_socket_t fd, curlsocktype purpose) {
        return onSocket(self, static_cast<int>(fd), static_cast<int>(purpose));
    };
    curlApi().easySetopt(curl, CURLOPT_SOCKOPTFUNCTION, socketOptions);
    curlApi().easySetopt(curl, CURLOPT_SOCKOPTDATA, this);

    // First pass: USER, PASS and the PWD that libcurl sends after every login; nothing else.
    curlApi().easySetopt(curl, CURLOPT_URL, base.constData());
    curlApi().easySetopt(curl, CURLOPT_NOBODY, 1L);
    curlApi().easySetopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curlApi().easySetopt(curl, CURLOPT_TIMEOUT_MS, m_watch.remainingMs());
    CURLcode code = curlApi().easyPerform(curl);
    if (code != CURLE_OK)
        return faultOf(code, peer);
    char* controlIp = nullptr;
    curlApi().easyGetinfo(curl, CURLINFO_PRIMARY_IP, &controlIp);
    m_controlPeer = controlIp ? QString::fromLatin1(controlIp) : QString();

    // Second pass on the same connection: CWD only when the reported directory differs, then RETR.
    const char* entryPath = nullptr;
    curlApi().easyGetinfo(curl, CURLINFO_FTP_ENTRY_PATH, &entryPath);
    const bool inPlace = entryPath && QString::fromUtf8(entryPath) == directory;
    QByteArray path;
    if (inPlace) {
        path = QUrl::toPercentEncoding(sourceFile);
    } else {
        // One CWD to everything before the last "/", so "/a/b" + "/" + file; "/" + "/" + file changes to "/".
        curlApi().easySetopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
        path = QUrl::toPercentEncoding(directory + QLatin1Char('/') + sourceFile);
    }
    curlApi().easySetopt(curl, CURLOPT_URL, (base + path).constData());
    curlApi().easySetopt(curl, CURLOPT_NOBODY, 0L);
    curlApi().easySetopt(curl, CURLOPT_TIMEOUT_MS, m_watch.remainingMs());
    m_watch.resume();
    m_file = &file;
    code = curlApi().easyPerform(curl);
    m_file = nullptr;
    if (code == CURLE_WRITE_ERROR && !m_tooLarge && m_watch.expiry() == DeadlineWatch::Expiry::None)
        return {Code::LocalFile,
                QStringLiteral("Cannot write the local file %1: %2").arg(destFile, file.errorString())};
    if (code != CURLE_OK)
        return faultOf(code, peer);
    if (m_announcedBytes >= 0 && m_receivedBytes < m_announcedBytes)
        return {Code::FileIncomplete,
                QStringLiteral("The file arrived incomplete: %1 of %2 bytes (%3)")
                    .arg(m_receivedBytes)
                    .arg(m_announcedBytes)
                    .arg(peer)};
    if (!file.commit())
        return {Code::LocalFile,
                QStringLiteral("Cannot write the local file %1: %2").arg(destFile, file.errorString())};
    return {};
}

void FtpDownload::boundQuit()
{
    // libcurl would wait for the answer to its QUIT by its own response limit (minutes), outside the total
    // limit, so a server gone silent held the call long after its fault. The QUIT is sent here instead, its
    // answer awaited a second at most and never past the total limit; then the control connection is shut,
    // and libcurl's own QUIT fails at once.
    curl_socket_t control = CURL_SOCKET_BAD;
    if (curlApi().easyGetinfo(m_curl->get(), CURLINFO_ACTIVESOCKET, &control) != CURLE_OK || control == CURL_SOCKET_BAD)
        return;
    const auto socket = static_cast<PortableSocket::Handle>(control);
    long waitMs = 1000;
    if (m_limits.total.count() > 0)
        waitMs = m_watch.totalPassed() ? 0 : std::min(waitMs, m_watch.remainingMs());
    static const char quit[] = "QUIT\r\n";
    if (waitMs > 0 && ::send(socket, quit, sizeof quit - 1, PortableSocket::kNoSignal) == sizeof quit - 1) {
        PortableSocket::PollEntry answer{};
        answer.fd = socket;
        answer.events = POLLIN;
        PortableSocket::poll(&answer, 1, static_cast<int>(waitMs));
    }
    ::shutdown(socket, PortableSocket::kShutdownBoth);
}

TransportFault FtpDownload::faultOf(int code, const QString& peer) const
{
    using Code = TransportFault::Code;
    switch (m_watch.expiry()) {
    case DeadlineWatch::Expiry::Cancelled:
        return {Code::Cancelled, QStringLiteral("Cancelled")};
    case DeadlineWatch::Expiry::Idle:
        return {Code::ReadTimedOut, QStringLiteral("Read timed out (%1)").arg(peer)};
    case DeadlineWatch::Expiry::Total:
        return {Code::TotalTimedOut,
                QStringLiteral("The download took longer than %1 ms (%2)").arg(m_limits.total.count()).arg(peer)};
    case DeadlineWatch::Expiry::None:
        break;
    }
    // curl's own timer is the total limit's backstop; once connected, nothing else of curl's times out.
    if (code == CURLE_OPERATION_TIMEDOUT && m_limits.total.count() > 0 &&
        (m_watch.totalPassed() || m_watch.wasConnected() || !m_controlPeer.isEmpty()))
        return {Code::TotalTimedOut,
                QStringLiteral("The download took longer than %1 ms (%2)").arg(m_limits.total.count()).arg(peer)};
    if (m_foreignPeer)
        return {
            Code::FtpForeignDataPeer,
            QStringLiteral("The data connection came from %1, not from the server (%2)").arg(m_foreignAddress, peer)};
    if (m_tooLarge || code == CURLE_FILESIZE_EXCEEDED)
        return {Code::FileTooLarge,
                QStringLiteral("The file is larger than %1 bytes (%2)").arg(m_limits.maxFileBytes).arg(peer)};
    if (isRefusal(m_lastReply))
        return {Code::FtpRefused, m_lastReply};
    long osErrno = 0;
    curlApi().easyGetinfo(m_curl->get(), CURLINFO_OS_ERRNO, &osErrno);
    curl_off_t connectedAt = 0;
    curlApi().easyGetinfo(m_curl->get(), CURLINFO_CONNECT_TIME_T, &connectedAt);
    return TransportError::ftpFault(code, osErrno, QString::fromUtf8(m_curl->errorText()), peer, connectedAt > 0);
}

size_t FtpDownload::onReply(char* data, size_t size, size_t count, void* self)
{
    auto* ftp = static_cast<FtpDownload*>(self);
    const size_t bytes = size * count;
    ftp->m_watch.moved();
    const QString line = QString::fromUtf8(data, static_cast<qsizetype>(bytes)).trimmed();
    if (!line.isEmpty()) {
        ftp->m_lastReply = line;
        const qint64 announced = announcedSize(line);
        if (announced >= 0)
            ftp->m_announcedBytes = announced;
        // A file announced beyond the limit is not fetched at all.
        if (ftp->m_limits.maxFileBytes > 0 && announced > ftp->m_limits.maxFileBytes) {
            ftp->m_tooLarge = true;
            return 0;
        }
    }
    return bytes;
}

int FtpDownload::onConnected(void* self, char*, char*, int, int)
{
    // The second pass reuses the connection and reports no connect time; its start keeps the idle clock on.
    static_cast<FtpDownload*>(self)->m_watch.connected();
    return CURL_PREREQFUNC_OK;
}

int FtpDownload::onSocket(void* self, int fd, int purpose)
{
    auto* ftp = static_cast<FtpDownload*>(self);
    if (purpose != CURLSOCKTYPE_ACCEPT)
        return CURL_SOCKOPT_OK;
    // Anyone who can reach the listening port could otherwise hand us the "photo".
    const QString from = peerAddressOf(fd);
    if (ftp->m_controlPeer.isEmpty() || from != ftp->m_controlPeer) {
        ftp->m_foreignPeer = true;
        ftp->m_foreignAddress = from;
        return CURL_SOCKOPT_ERROR;
    }
    return CURL_SOCKOPT_OK;
}

size_t FtpDownload::onData(char* data, size_t size, size_t count, void* self)
{
    auto* ftp = static_cast<FtpDownload*>(self);
    const size_t bytes = size * count;
    ftp->m_watch.moved();
    if (ftp->m_limits.maxFileBytes > 0 &&
        ftp->m_receivedBytes + static_cast<qint64>(bytes) > ftp->m_limits.maxFileBytes) {
        ftp->m_tooLarge = true;
        return 0;
    }
    if (!ftp->m_file || ftp->m_file->write(data, static_cast<qint64>(bytes)) != static_cast<qint64>(bytes))
        return 0;
    ftp->m_receivedBytes += static_cast<qint64>(bytes);
    return bytes;
}

int FtpDownload::onProgress(void* self, long long dlTotal, long long dlNow, long long ulTotal, long long ulNow)
{
    Q_UNUSED(dlTotal);
    Q_UNUSED(ulTotal);
    return static_cast<FtpDownload*>(self)->m_watch.shouldStop(dlNow + ulNow) ? 1 : 0;
}

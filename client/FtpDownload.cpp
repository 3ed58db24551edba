#include "FtpDownload.h"

#include "AppSettings.h"
#include "ExchangeNotice.h"
#include "FaceClient.h"
#include "TransportError.h"

#include <QSaveFile>
#include <QStringList>
#include <QUrl>
#include <curl/curl.h>
#include <mutex>

namespace {

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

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

FtpLimits limitsFromSettings()
{
    FtpLimits limits;
    limits.connect = std::chrono::milliseconds(
        AppSettings::integer(QStringLiteral("ftp_connect_timeout_ms"), static_cast<int>(limits.connect.count())));
    limits.read = std::chrono::milliseconds(
        AppSettings::integer(QStringLiteral("ftp_read_timeout_ms"), static_cast<int>(limits.read.count())));
    return limits;
}

}  // namespace

FtpDownload::FtpDownload()
    : m_limits(limitsFromSettings())
{
    initCurlOnce();
}

FtpDownload::~FtpDownload()
{
    // Only open inside retrieve(); the cleanup sends QUIT when a connection is still up.
    if (m_curl)
        curl_easy_cleanup(m_curl);
}

QString FtpDownload::photoDirectory(const QString& ftpUrl)
{
    const QStringList pieces = ftpUrl.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    QString directory;
    if (pieces.size() >= 5)
        for (qsizetype i = 3; i < pieces.size() - 1; ++i)
            directory += QLatin1Char('/') + pieces[i];
    return directory.isEmpty() ? QStringLiteral("/") : directory;
}

std::optional<QString> FtpDownload::retrieve(const QString& host, const QString& directory,
                                             const QString& sourceFile, const QString& destFile)
{
    // libcurl reads an empty name or one ending in "/" as a directory and would list it into the file.
    if (sourceFile.isEmpty() || sourceFile.endsWith(QLatin1Char('/')))
        return QStringLiteral("No photo file name to retrieve (\"%1\")").arg(sourceFile);
    if (breaksCommandLine(directory) || breaksCommandLine(sourceFile))
        return QStringLiteral("The photo's directory or file name holds a line break; it is not sent to the server");

    QSaveFile file(destFile);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Cannot create the local file %1: %2").arg(destFile, file.errorString());

    const QString urlHost = host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('['))
                                ? QStringLiteral("[%1]").arg(host)
                                : host;
    const QString peer = QStringLiteral("%1:%2").arg(urlHost).arg(kPort);
    const QByteArray base = "ftp://" + urlHost.toUtf8() + ':' + QByteArray::number(kPort) + '/';

    m_curl = curl_easy_init();
    m_errorBuffer[0] = '\0';
    m_lastReply.clear();
    m_readTimedOut = false;
    m_onConnection = false;
    m_lastBytes = 0;
    m_lastActivity = std::chrono::steady_clock::now();
    struct Quit {
        FtpDownload* self;
        ~Quit()
        {
            curl_easy_cleanup(self->m_curl);  // QUIT if the control connection is still up, then close
            self->m_curl = nullptr;
            self->m_file = nullptr;
            self->m_cancelled = false;
        }
    } quit{this};

    CURL* curl = m_curl;
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(curl, CURLOPT_USERNAME, "anonymous");
    curl_easy_setopt(curl, CURLOPT_PASSWORD, "");
    curl_easy_setopt(curl, CURLOPT_FTPPORT, "-");  // active mode on the control connection's own address
    curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(curl, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);  // no SIZE before RETR
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, m_errorBuffer);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_limits.connect.count()));
    if (m_limits.read.count() > 0)
        curl_easy_setopt(curl, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(m_limits.read.count()));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &FtpDownload::onReply);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &FtpDownload::onData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &FtpDownload::onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &FtpDownload::onConnected);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, this);

    // First pass: USER, PASS and the PWD that libcurl sends after every login; nothing else.
    curl_easy_setopt(curl, CURLOPT_URL, base.constData());
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK)
        return faultText(code, peer);

    // Second pass on the same connection: CWD only when the reported directory differs, then RETR.
    const char* entryPath = nullptr;
    curl_easy_getinfo(curl, CURLINFO_FTP_ENTRY_PATH, &entryPath);
    const bool inPlace = entryPath && QString::fromUtf8(entryPath) == directory;
    QByteArray path;
    if (inPlace) {
        path = QUrl::toPercentEncoding(sourceFile);
    } else {
        // One CWD to everything before the last "/", so "/a/b" + "/" + file; "/" + "/" + file changes to "/".
        curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
        path = QUrl::toPercentEncoding(directory + QLatin1Char('/') + sourceFile);
    }
    curl_easy_setopt(curl, CURLOPT_URL, (base + path).constData());
    curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
    m_file = &file;
    code = curl_easy_perform(curl);
    m_file = nullptr;
    if (code == CURLE_WRITE_ERROR && !m_readTimedOut && !m_cancelled)
        return QStringLiteral("Cannot write the local file %1: %2").arg(destFile, file.errorString());
    if (code != CURLE_OK)
        return faultText(code, peer);
    if (!file.commit())
        return QStringLiteral("Cannot write the local file %1: %2").arg(destFile, file.errorString());
    return std::nullopt;
}

std::optional<QString> FtpDownload::faultText(int code, const QString& peer) const
{
    if (m_cancelled)
        return QStringLiteral("Cancelled");
    if (m_readTimedOut)
        return QStringLiteral("Read timed out (%1)").arg(peer);
    if (isRefusal(m_lastReply))
        return m_lastReply;
    long osErrno = 0;
    curl_easy_getinfo(m_curl, CURLINFO_OS_ERRNO, &osErrno);
    curl_off_t connectedAt = 0;
    curl_easy_getinfo(m_curl, CURLINFO_CONNECT_TIME_T, &connectedAt);
    return TransportError::ftpText(code, osErrno, QString::fromUtf8(m_errorBuffer), peer, connectedAt > 0);
}

size_t FtpDownload::onReply(char* data, size_t size, size_t count, void* self)
{
    auto* ftp = static_cast<FtpDownload*>(self);
    const size_t bytes = size * count;
    ftp->m_lastActivity = std::chrono::steady_clock::now();
    const QString line = QString::fromUtf8(data, static_cast<qsizetype>(bytes)).trimmed();
    if (!line.isEmpty())
        ftp->m_lastReply = line;
    return bytes;
}

int FtpDownload::onConnected(void* self, char*, char*, int, int)
{
    auto* ftp = static_cast<FtpDownload*>(self);
    ftp->m_onConnection = true;
    ftp->m_lastActivity = std::chrono::steady_clock::now();
    return CURL_PREREQFUNC_OK;
}

size_t FtpDownload::onData(char* data, size_t size, size_t count, void* self)
{
    auto* ftp = static_cast<FtpDownload*>(self);
    const size_t bytes = size * count;
    ftp->m_lastActivity = std::chrono::steady_clock::now();
    if (!ftp->m_file || ftp->m_file->write(data, static_cast<qint64>(bytes)) != static_cast<qint64>(bytes))
        return 0;
    return bytes;
}

int FtpDownload::onProgress(void* self, long long dlTotal, long long dlNow, long long ulTotal, long long ulNow)
{
    Q_UNUSED(dlTotal);
    Q_UNUSED(ulTotal);
    auto* ftp = static_cast<FtpDownload*>(self);
    if (ftp->m_cancelled)
        return 1;
    const auto now = std::chrono::steady_clock::now();
    curl_off_t connectedAt = 0;
    curl_easy_getinfo(ftp->m_curl, CURLINFO_CONNECT_TIME_T, &connectedAt);
    const long long bytes = dlNow + ulNow;
    // The second pass reuses the connection and reports no connect time; its start keeps the idle clock on.
    if ((connectedAt == 0 && !ftp->m_onConnection) || bytes != ftp->m_lastBytes) {
        // The idle clock runs only while connected and nothing moves.
        ftp->m_lastBytes = bytes;
        ftp->m_lastActivity = now;
        return 0;
    }
    const auto limit = ftp->m_limits.read;
    if (limit.count() > 0 && now - ftp->m_lastActivity >= limit) {
        ftp->m_readTimedOut = true;
        return 1;
    }
    return 0;
}

bool TFaceClient::Offline_DownloadImg(const QString& ftpUrl, const QString& ASourceFile, const QString& ADestFile)
{
    bool outcome = false;
    const ExchangeNotice notice(*this, false, QStringLiteral("DownloadImg"),
                                {{QStringLiteral("ftpUrl"), ftpUrl},
                                 {QStringLiteral("ASourceFile"), ASourceFile},
                                 {QStringLiteral("ADestFile"), ADestFile}},
                                outcome);
    // rltMsg is left alone unless the download fails.
    const std::optional<QString> fault =
        IdFTP->retrieve(OfflineDeviceIP, FtpDownload::photoDirectory(ftpUrl), ASourceFile, ADestFile);
    if (fault) {
        rltMsg = *fault;
        return false;
    }
    outcome = true;
    return true;
}

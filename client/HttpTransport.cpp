#include "HttpTransport.h"

#include "TransportError.h"

#include <curl/curl.h>
#include <mutex>

namespace {

constexpr const char* kAccept = "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
constexpr const char* kUserAgent = "User-Agent: Mozilla/3.0 (compatible; Indy Library)";

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QString peerOf(CURL* curl)
{
    char* ip = nullptr;
    long port = 0;
    curl_easy_getinfo(curl, CURLINFO_PRIMARY_IP, &ip);
    curl_easy_getinfo(curl, CURLINFO_PRIMARY_PORT, &port);
    if (ip && *ip && port > 0)
        return QStringLiteral("%1:%2").arg(QString::fromLatin1(ip)).arg(port);
    // Only the host and port of the URL: its path and query may carry the password or the token.
    char* url = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url);
    if (!url)
        return QString();
    QByteArray authority = url;
    const qsizetype schemeEnd = authority.indexOf("://");
    if (schemeEnd >= 0)
        authority.remove(0, schemeEnd + 3);
    for (const char end : {'/', '?', '#'}) {
        const qsizetype at = authority.indexOf(end);
        if (at >= 0)
            authority.truncate(at);
    }
    const qsizetype userEnd = authority.lastIndexOf('@');
    if (userEnd >= 0)
        authority.remove(0, userEnd + 1);
    return QString::fromUtf8(authority);
}

// Only http and https URLs are sent; without this libcurl would guess a scheme and take the first path word
// of an unbound client's URL ("device/openDoorControl") for a host name.
bool isHttpUrl(const QByteArray& url)
{
    const QByteArray lower = url.left(8).toLower();
    return lower.startsWith("http://") || lower.startsWith("https://");
}

}  // namespace

HttpTransport::HttpTransport(HttpLimits limits)
    : m_limits(limits)
{
    initCurlOnce();
    m_share = curl_share_init();
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    for (curl_slist** list : {&m_headers, &m_formHeaders}) {
        *list = curl_slist_append(*list, kAccept);
        *list = curl_slist_append(*list, kUserAgent);
        *list = curl_slist_append(*list, "Expect:");
    }
    m_formHeaders = curl_slist_append(m_formHeaders, "Content-Type: application/x-www-form-urlencoded");
    openHandle();
}

HttpTransport::~HttpTransport()
{
    curl_easy_cleanup(m_curl);
    curl_share_cleanup(m_share);
    curl_slist_free_all(m_headers);
    curl_slist_free_all(m_formHeaders);
}

void HttpTransport::openHandle()
{
    m_curl = curl_easy_init();
    curl_easy_setopt(m_curl, CURLOPT_SHARE, m_share);
    curl_easy_setopt(m_curl, CURLOPT_COOKIEFILE, "");  // cookie engine on, nothing read from disk
    curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(m_curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(m_curl, CURLOPT_PROXY, "");
    curl_easy_setopt(m_curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(m_curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, m_errorBuffer);
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &HttpTransport::onBody);
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(m_curl, CURLOPT_HEADERFUNCTION, &HttpTransport::onHeader);
    curl_easy_setopt(m_curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &HttpTransport::onProgress);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(m_curl, CURLOPT_PREREQFUNCTION, &HttpTransport::onConnected);
    curl_easy_setopt(m_curl, CURLOPT_PREREQDATA, this);
}

void HttpTransport::closeConnection()
{
    // The connection cache belongs to the easy handle; a fresh handle starts without it.
    curl_easy_cleanup(m_curl);
    openHandle();
}

HttpResponse HttpTransport::send(HttpMethod method, const QByteArray& url, const QByteArray& formBody)
{
    HttpResponse response;
    if (!isHttpUrl(url)) {
        response.error = QStringLiteral("Invalid address");
        return response;
    }
    m_current = &response;
    m_errorBuffer[0] = '\0';
    m_readTimedOut = false;
    m_tooLarge = false;
    m_onConnection = false;
    m_lastBytes = 0;
    m_lastActivity = std::chrono::steady_clock::now();

    curl_easy_setopt(m_curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_limits.connect.count()));
    curl_easy_setopt(m_curl, CURLOPT_CUSTOMREQUEST, nullptr);
    const bool withBody = method == HttpMethod::Post || method == HttpMethod::Put;
    if (withBody) {
        curl_easy_setopt(m_curl, CURLOPT_POST, 1L);
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(formBody.size()));
        curl_easy_setopt(m_curl, CURLOPT_COPYPOSTFIELDS, formBody.constData());
        curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_formHeaders);
        if (method == HttpMethod::Put)
            curl_easy_setopt(m_curl, CURLOPT_CUSTOMREQUEST, "PUT");
    } else {
        curl_easy_setopt(m_curl, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
        if (method == HttpMethod::Delete)
            curl_easy_setopt(m_curl, CURLOPT_CUSTOMREQUEST, "DELETE");
    }

    const CURLcode code = curl_easy_perform(m_curl);
    m_current = nullptr;
    // A cancel that arrived before the request started still ends it; it ends no later one.
    m_cancelled = false;
    curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &response.status);

    if (code != CURLE_OK) {
        long osErrno = 0;
        curl_easy_getinfo(m_curl, CURLINFO_OS_ERRNO, &osErrno);
        if (m_readTimedOut)
            response.error = QStringLiteral("Read timed out (%1)").arg(peerOf(m_curl));
        else if (m_tooLarge)
            response.error = QStringLiteral("The reply is larger than %1 bytes").arg(m_limits.maxReplyBytes);
        else
            response.error = TransportError::text(code, osErrno, QString::fromUtf8(m_errorBuffer), peerOf(m_curl));
        return response;
    }
    if (response.status >= 400) {
        response.error = response.statusLine.isEmpty()
                             ? QStringLiteral("HTTP/1.1 %1").arg(response.status)
                             : response.statusLine;
        return response;
    }
    response.transferred = true;
    return response;
}

int HttpTransport::onProgress(void* self, long long dlTotal, long long dlNow, long long ulTotal, long long ulNow)
{
    Q_UNUSED(dlTotal);
    Q_UNUSED(ulTotal);
    auto* transport = static_cast<HttpTransport*>(self);
    if (transport->m_cancelled)
        return 1;
    const auto now = std::chrono::steady_clock::now();
    curl_off_t connectedAt = 0;
    curl_easy_getinfo(transport->m_curl, CURLINFO_CONNECT_TIME_T, &connectedAt);
    const long long bytes = dlNow + ulNow;
    // A kept connection reports no connect time; the request going out on it starts the idle clock too.
    if ((connectedAt == 0 && !transport->m_onConnection) || bytes != transport->m_lastBytes) {
        // The idle clock runs only while connected and nothing moves.
        transport->m_lastBytes = bytes;
        transport->m_lastActivity = now;
        return 0;
    }
    const auto limit = transport->m_limits.read;
    if (limit.count() > 0 && now - transport->m_lastActivity >= limit) {
        transport->m_readTimedOut = true;
        return 1;
    }
    return 0;
}

int HttpTransport::onConnected(void* self, char*, char*, int, int)
{
    auto* transport = static_cast<HttpTransport*>(self);
    transport->m_onConnection = true;
    transport->m_lastActivity = std::chrono::steady_clock::now();
    return CURL_PREREQFUNC_OK;
}

size_t HttpTransport::onBody(char* data, size_t size, size_t count, void* self)
{
    auto* transport = static_cast<HttpTransport*>(self);
    const size_t bytes = size * count;
    if (transport->m_current) {
        QByteArray& body = transport->m_current->body;
        if (static_cast<qint64>(bytes) > transport->m_limits.maxReplyBytes - body.size()) {
            transport->m_tooLarge = true;
            return 0;  // ends the transfer with a write error
        }
        body.append(data, static_cast<qsizetype>(bytes));
    }
    transport->m_lastActivity = std::chrono::steady_clock::now();
    return bytes;
}

size_t HttpTransport::onHeader(char* data, size_t size, size_t count, void* self)
{
    auto* transport = static_cast<HttpTransport*>(self);
    const size_t bytes = size * count;
    transport->m_lastActivity = std::chrono::steady_clock::now();
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(bytes)).trimmed();
    if (transport->m_current && line.startsWith("HTTP/")) {
        transport->m_current->statusLine = QString::fromLatin1(line);
        transport->m_current->body.clear();  // a 100 Continue precedes the real reply
    }
    return bytes;
}

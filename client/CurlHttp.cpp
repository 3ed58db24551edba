/*
 * Runs one request at a time on a kept libcurl handle. openHandle() sets the lasting options;
 * send() sets those of the request, points m_current at its response and blocks in easyPerform,
 * while curl calls the static functions here. These fill the response, feed the watch and can
 * break off the transfer; the flag or expiry they leave tells send() which fault to report.
 * Cookies sit in a share outside the handle, so a new handle drops the connection but keeps them.
 * The owner must have begun the watch before send(), which reads the remaining time from it.
 */
#include "client/CurlHttp.h"

#include "client/CurlApi.h"
#include "client/TransportError.h"

#include <QByteArrayView>

namespace {

constexpr const char* kAccept = "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
constexpr const char* kUserAgent = "User-Agent: Mozilla/3.0 (compatible; Indy Library)";

QString peerOf(CURL* curl)
{
    char* ip = nullptr;
    long port = 0;
    curlApi().easyGetinfo(curl, CURLINFO_PRIMARY_IP, &ip);
    curlApi().easyGetinfo(curl, CURLINFO_PRIMARY_PORT, &port);
    // Without a connection curl has no peer address, and the URL's authority is used instead.
    if (ip && *ip && port > 0)
        return QStringLiteral("%1:%2").arg(QString::fromLatin1(ip)).arg(port);
    // Only the host and port of the URL: its path and query may carry the password or the token.
    char* url = nullptr;
    curlApi().easyGetinfo(curl, CURLINFO_EFFECTIVE_URL, &url);
    if (!url)
        return QString();
    // For example, once the scheme is off, "u:p@h:8443/a?t=1" is cut at the slash to "u:p@h:8443",
    // and dropping the user part leaves "h:8443".
    QByteArray authority = url;
    const qsizetype schemeEnd = authority.indexOf("://");
    if (schemeEnd >= 0)
        authority.remove(0, schemeEnd + 3);
    // Each cut only shortens the text, so the earliest of the three characters decides, whatever
    // the order of the loop.
    for (const char end : {'/', '?', '#'}) {
        const qsizetype at = authority.indexOf(end);
        if (at >= 0)
            authority.truncate(at);
    }
    // Only after the cuts: an '@' in the path or query would otherwise be taken for the end of the
    // user part.
    const qsizetype userEnd = authority.lastIndexOf('@');
    if (userEnd >= 0)
        authority.remove(0, userEnd + 1);
    return QString::fromUtf8(authority);
}

}  // namespace

void CurlHttp::ShareDeleter::operator()(CURLSH* share) const
{
    curlApi().shareCleanup(share);
}

CurlHttp::CurlHttp(DeadlineWatch& watch)
    : m_watch(watch)
{
    openHandle();  // curl's global set-up runs before the share is made
    m_share.reset(curlApi().shareInit());
    if (m_share) {
        // No lock functions are set, so the share must not be used by two threads at once.
        curlApi().shareSetopt(m_share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curlApi().easySetopt(m_curl.get(), CURLOPT_SHARE, m_share.get());
    }
}

CurlHttp::~CurlHttp()
{
    m_curl = CurlEasy();  // the handle goes before the share it uses
}

void CurlHttp::openHandle()
{
    // Frees the old handle together with its header lists, so both list pointers must be set again
    // below. A new handle also starts with curl's defaults, hence the full set of options each
    // time.
    m_curl = CurlEasy();
    CURL* curl = m_curl.get();
    // "Expect:" with no value removes that header; curl could otherwise add it to a larger body
    // and wait for a 100 Continue before sending.
    m_headers = m_curl.headerList({kAccept, kUserAgent, "Expect:"});
    m_formHeaders =
        m_curl.headerList({kAccept, kUserAgent, "Expect:", "Content-Type: application/x-www-form-urlencoded"});
    if (m_share)
        curlApi().easySetopt(curl, CURLOPT_SHARE, m_share.get());
    curlApi().easySetopt(curl, CURLOPT_COOKIEFILE, "");  // cookie engine on, nothing read from disk
    curlApi().easySetopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curlApi().easySetopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curlApi().easySetopt(curl, CURLOPT_PROXY, "");
    curlApi().easySetopt(curl, CURLOPT_NOPROXY, "*");
    // A redirect comes back to the caller as it is: its status is below 400, so send() reports it
    // as transferred.
    curlApi().easySetopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curlApi().easySetopt(curl, CURLOPT_PATH_AS_IS, 1L);  // the path goes out as built, "%2E" segments included
    // Keeps curl from using signals for its time-outs, which would disturb a program with several
    // threads.
    curlApi().easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
    curlApi().easySetopt(curl, CURLOPT_TCP_NODELAY, 1L);
    curlApi().easySetopt(curl, CURLOPT_WRITEFUNCTION, &CurlHttp::onBody);
    curlApi().easySetopt(curl, CURLOPT_WRITEDATA, this);
    curlApi().easySetopt(curl, CURLOPT_HEADERFUNCTION, &CurlHttp::onHeader);
    curlApi().easySetopt(curl, CURLOPT_HEADERDATA, this);
    // curl leaves progress calls off by default; without this the idle limit and a cancel would
    // not be checked during a transfer.
    curlApi().easySetopt(curl, CURLOPT_NOPROGRESS, 0L);
    curlApi().easySetopt(curl, CURLOPT_XFERINFOFUNCTION, &CurlHttp::onProgress);
    curlApi().easySetopt(curl, CURLOPT_XFERINFODATA, this);
    curlApi().easySetopt(curl, CURLOPT_PREREQFUNCTION, &CurlHttp::onConnected);
    curlApi().easySetopt(curl, CURLOPT_PREREQDATA, this);
}

void CurlHttp::closeConnection()
{
    // The connection cache belongs to the easy handle; a fresh handle starts without it.
    openHandle();
}

HttpResponse CurlHttp::send(HttpMethod method, const QByteArray& url, const QByteArray& formBody,
                            const HttpLimits& limits)
{
    HttpResponse response;
    m_limits = limits;
    CURL* curl = m_curl.get();
    // Points at a local, so it is set back to null as soon as easyPerform returns.
    m_current = &response;
    m_curl.clearError();
    m_tooLarge = false;
    m_headerTooLarge = false;
    m_headerBytes = 0;

    curlApi().easySetopt(curl, CURLOPT_URL, url.constData());
    curlApi().easySetopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_limits.connect.count()));
    // curl's own timer backs the progress check, which a peer that sends nothing at all may never reach.
    curlApi().easySetopt(curl, CURLOPT_TIMEOUT_MS, m_watch.remainingMs());
    // Options outlast a request: without this reset, a GET after a DELETE would go out as DELETE.
    curlApi().easySetopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
    const bool withBody = method == HttpMethod::Post || method == HttpMethod::Put;
    if (withBody) {
        curlApi().easySetopt(curl, CURLOPT_POST, 1L);
        // The size has to be set before COPYPOSTFIELDS, which copies that many bytes; with an
        // earlier request's size it would copy too few or read past the end.
        curlApi().easySetopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(formBody.size()));
        curlApi().easySetopt(curl, CURLOPT_COPYPOSTFIELDS, formBody.constData());
        curlApi().easySetopt(curl, CURLOPT_HTTPHEADER, m_formHeaders);
        // A PUT is a POST with another method name, so body and form headers are handled alike.
        if (method == HttpMethod::Put)
            curlApi().easySetopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
    } else {
        curlApi().easySetopt(curl, CURLOPT_HTTPGET, 1L);
        curlApi().easySetopt(curl, CURLOPT_HTTPHEADER, m_headers);
        if (method == HttpMethod::Delete)
            curlApi().easySetopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE");
    }

    const CURLcode code = curlApi().easyPerform(curl);
    m_current = nullptr;
    curlApi().easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);

    if (code != CURLE_OK) {
        const QString peer = peerOf(curl);
        using Code = TransportFault::Code;
        // The watch is asked before the curl code, because a stop from onProgress() reaches this
        // point only as a general "aborted by callback".
        const DeadlineWatch::Expiry expiry = m_watch.expiry();
        if (expiry == DeadlineWatch::Expiry::Cancelled) {
            response.fault = {Code::Cancelled, QStringLiteral("Cancelled")};
        } else if (expiry == DeadlineWatch::Expiry::Idle) {
            response.fault = {Code::ReadTimedOut, QStringLiteral("Read timed out (%1)").arg(peer)};
        } else if (expiry == DeadlineWatch::Expiry::Total ||
                   (code == CURLE_OPERATION_TIMEDOUT && (m_watch.totalPassed() || m_watch.wasConnected()))) {
            // curl's own time-out counts as the total limit once a connection was made or the
            // total has passed. With a connect limit of 5 s and a total of 30 s, a time-out at 5 s
            // without a connection fails both tests and is left to TransportError.
            response.fault = {Code::TotalTimedOut,
                              QStringLiteral("No whole reply within %1 ms (%2)").arg(m_limits.total.count()).arg(peer)};
        } else if (m_tooLarge) {
            response.fault = {Code::ReplyTooLarge,
                              QStringLiteral("The reply is larger than %1 bytes").arg(m_limits.maxReplyBytes)};
        } else if (m_headerTooLarge) {
            response.fault = {Code::HeaderTooLarge,
                              QStringLiteral("The reply's header is larger than %1 bytes (%2)")
                                  .arg(m_limits.maxHeaderBytes)
                                  .arg(peer)};
        } else {
            long osErrno = 0;
            curlApi().easyGetinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
            response.fault = TransportError::fault(code, osErrno, QString::fromUtf8(m_curl.errorText()), peer);
        }
        response.error = response.fault.message;
        return response;
    }
    // curl counts an error status as a successful transfer, so it is sorted out here. The body
    // stays in the response, while `transferred` is left as it was.
    if (response.status >= 400) {
        response.fault = {TransportFault::Code::HttpStatus,
                          response.statusLine.isEmpty() ? QStringLiteral("HTTP/1.1 %1").arg(response.status)
                                                        : response.statusLine};
        response.error = response.fault.message;
        return response;
    }
    response.transferred = true;
    return response;
}

int CurlHttp::onProgress(void* self, long long dlTotal, long long dlNow, long long ulTotal, long long ulNow)
{
    Q_UNUSED(dlTotal);
    Q_UNUSED(ulTotal);
    auto* transport = static_cast<CurlHttp*>(self);
    // Both directions are added up, so either one restarts the idle clock: 300 bytes sent and then
    // 200 received make 300, then 500. A non-zero result makes curl abort.
    return transport->m_watch.shouldStop(dlNow + ulNow) ? 1 : 0;
}

int CurlHttp::onConnected(void* self, char*, char*, int, int)
{
    // A kept connection reports no connect time; the request going out on it starts the idle clock too.
    static_cast<CurlHttp*>(self)->m_watch.connected();
    return CURL_PREREQFUNC_OK;
}

size_t CurlHttp::onBody(char* data, size_t size, size_t count, void* self)
{
    auto* transport = static_cast<CurlHttp*>(self);
    const size_t bytes = size * count;
    if (transport->m_current) {
        QByteArray& body = transport->m_current->body;
        // Compares with the room left. With a limit of 1000 and 900 bytes held, a chunk of 100
        // still fits; one of 200 is refused whole, and the 900 stay in the body.
        if (static_cast<qint64>(bytes) > transport->m_limits.maxReplyBytes - body.size()) {
            transport->m_tooLarge = true;
            return 0;  // ends the transfer with a write error
        }
        body.append(data, static_cast<qsizetype>(bytes));
    }
    transport->m_watch.moved();
    return bytes;
}

size_t CurlHttp::onHeader(char* data, size_t size, size_t count, void* self)
{
    auto* transport = static_cast<CurlHttp*>(self);
    const size_t bytes = size * count;
    transport->m_watch.moved();
    // Counts over the whole request, interim replies included; only send() sets it back to 0.
    transport->m_headerBytes += static_cast<qint64>(bytes);
    if (transport->m_headerBytes > transport->m_limits.maxHeaderBytes) {
        transport->m_headerTooLarge = true;
        return 0;
    }
    // Only a status line is kept: the other header lines are not copied at all.
    const QByteArrayView raw(data, static_cast<qsizetype>(bytes));
    if (transport->m_current && raw.trimmed().startsWith("HTTP/")) {
        // A later status line replaces an earlier one, so the last reply's line remains.
        transport->m_current->statusLine = QString::fromLatin1(raw.trimmed());
        transport->m_current->body.clear();  // a 100 Continue precedes the real reply
    }
    return bytes;
}

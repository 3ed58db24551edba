/*
 * Picks a client for each request by its URL scheme and refuses any other URL before either client
 * is involved. Both clients are given the same deadline watch, which is begun before the exchange
 * starts. A cancel from another thread acts through that watch.
 */
#include "client/HttpTransport.h"

#include "client/CurlHttp.h"
#include "client/LanHttp.h"

namespace {

bool hasScheme(const QByteArray& url, QByteArrayView scheme)
{
    return url.size() > scheme.size() &&
        QByteArrayView(url).first(scheme.size()).compare(scheme, Qt::CaseInsensitive) == 0;
}

}  // namespace

HttpTransport::HttpTransport(HttpLimits limits)
    : m_limits(limits)
    , m_lan(std::make_unique<LanHttp>(m_watch))
{
}

HttpTransport::~HttpTransport() = default;

HttpResponse HttpTransport::send(HttpMethod method, const QByteArray& url, const QByteArray& formBody)
{
    // Only http and https URLs are sent: an unbound client's URL ("device/openDoorControl") names no host.
    const bool plain = hasScheme(url, "http://");
    if (!plain && !hasScheme(url, "https://")) {
        HttpResponse response;
        response.fault = {TransportFault::Code::InvalidAddress, QStringLiteral("Invalid address")};
        response.error = response.fault.message;
        return response;
    }
    m_watch.begin(m_limits.read, m_limits.total);
    HttpResponse response;
    if (plain) {
        response = m_lan->send(method, url, formBody, m_limits);
    } else {
        if (!m_curl)
            m_curl = std::make_unique<CurlHttp>(m_watch);
        response = m_curl->send(method, url, formBody, m_limits);
    }
    // A cancel that arrived during this exchange must not carry over to the next one.
    m_watch.clearCancel();
    return response;
}

void HttpTransport::closeConnection()
{
    m_lan->closeConnection();
    if (m_curl)
        m_curl->closeConnection();
}

void HttpTransport::cancel()
{
    // The cancel is recorded before the wake, so the woken exchange can find it.
    m_watch.cancel();
    m_lan->wake();
}

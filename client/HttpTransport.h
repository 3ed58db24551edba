#pragma once

#include "client/DeadlineWatch.h"
#include "client/TransportFault.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <memory>

class CurlHttp;
class LanHttp;

enum class HttpMethod { Get, Post, Put, Delete };

// Connect, read (idle) and total limits of every exchange; a zero duration means "no limit". A reply body
// beyond maxReplyBytes or a header beyond maxHeaderBytes is a fault, so that a peer that never ends its reply
// cannot exhaust the memory.
struct HttpLimits {
    std::chrono::milliseconds connect{5000};
    std::chrono::milliseconds read{30000};
    qint64 maxReplyBytes = 64 * 1024 * 1024;
    std::chrono::milliseconds total{60000};
    qint64 maxHeaderBytes = 256 * 1024;
};

struct HttpResponse {
    bool transferred = false;  // a complete reply with a status below 400 arrived
    long status = 0;
    QString statusLine;  // "HTTP/1.1 500 Internal Server Error"
    QByteArray body;
    QString error;  // set when !transferred: fault.message
    TransportFault fault;
};

// The one HTTP client of a device client instance: HTTP/1.1, fixed Accept and User-Agent texts, cookies
// kept for the life of the instance, no proxy, no redirects. The connection is kept alive between
// requests until closeConnection(). Plain http (the terminals on the LAN) goes through a small client of
// its own on Asio; https (the cloud platform) through libcurl, loaded on the first such request.
class HttpTransport {
public:
    explicit HttpTransport(HttpLimits limits = {});
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // `formBody` is sent as application/x-www-form-urlencoded with POST and PUT; GET and DELETE send none.
    HttpResponse send(HttpMethod method, const QByteArray& url, const QByteArray& formBody = {});

    // Drops the kept connection; the next request opens a new one. Cookies stay.
    void closeConnection();

    void setLimits(HttpLimits limits) { m_limits = limits; }
    HttpLimits limits() const { return m_limits; }

    // Ends a running send() from another thread with a "Cancelled" fault.
    void cancel();

private:
    HttpLimits m_limits;
    DeadlineWatch m_watch;  // begun for every send(), read by both sides
    std::unique_ptr<LanHttp> m_lan;
    std::unique_ptr<CurlHttp> m_curl;  // made on the first https request
};

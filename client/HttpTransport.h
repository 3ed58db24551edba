#pragma once

#include "client/CurlEasy.h"
#include "client/DeadlineWatch.h"
#include "client/TransportFault.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <memory>

typedef void CURLSH;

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
// requests until closeConnection().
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
    void cancel() { m_watch.cancel(); }

private:
    struct ShareDeleter {
        void operator()(CURLSH* share) const;
    };

    void openHandle();
    static int onProgress(void* self, long long, long long, long long, long long);
    static int onConnected(void* self, char*, char*, int, int);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static size_t onHeader(char* data, size_t size, size_t count, void* self);

    HttpLimits m_limits;
    std::unique_ptr<CURLSH, ShareDeleter> m_share;  // the cookies, shared by every handle of this transport
    CurlEasy m_curl;
    struct curl_slist* m_headers = nullptr;  // Accept, User-Agent, no Expect; owned by m_curl
    struct curl_slist* m_formHeaders = nullptr;  // the same plus the form content type

    // State of the running request, read by the callbacks.
    HttpResponse* m_current = nullptr;
    DeadlineWatch m_watch;
    qint64 m_headerBytes = 0;
    bool m_tooLarge = false;
    bool m_headerTooLarge = false;
};

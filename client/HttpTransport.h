#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>

typedef void CURL;
typedef void CURLSH;
struct curl_slist;

enum class HttpMethod { Get, Post, Put, Delete };

// Connect and read (idle) limits; a zero duration means "no limit". A reply body beyond maxReplyBytes is a
// fault, so that a peer that never ends its body cannot exhaust the memory.
struct HttpLimits {
    std::chrono::milliseconds connect{5000};
    std::chrono::milliseconds read{30000};
    qint64 maxReplyBytes = 64 * 1024 * 1024;
};

struct HttpResponse {
    bool transferred = false;  // a complete reply with a status below 400 arrived
    long status = 0;
    QString statusLine;        // "HTTP/1.1 500 Internal Server Error"
    QByteArray body;
    QString error;             // set when !transferred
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

    // Ends a running send() from another thread with a "Cancelled" error.
    void cancel() { m_cancelled = true; }

private:
    void openHandle();
    static int onProgress(void* self, long long, long long, long long, long long);
    static int onConnected(void* self, char*, char*, int, int);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static size_t onHeader(char* data, size_t size, size_t count, void* self);

    HttpLimits m_limits;
    CURL* m_curl = nullptr;
    CURLSH* m_share = nullptr;
    curl_slist* m_headers = nullptr;      // Accept, User-Agent, no Expect
    curl_slist* m_formHeaders = nullptr;  // the same plus the form content type
    char m_errorBuffer[256] = {};

    // State of the running request, read by the callbacks.
    HttpResponse* m_current = nullptr;
    std::chrono::steady_clock::time_point m_lastActivity;
    long long m_lastBytes = 0;
    bool m_onConnection = false;  // a connection, new or kept, carries the request
    bool m_readTimedOut = false;
    bool m_tooLarge = false;
    std::atomic<bool> m_cancelled{false};
};

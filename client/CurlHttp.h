#pragma once

#include "client/CurlEasy.h"
#include "client/DeadlineWatch.h"
#include "client/HttpTransport.h"

#include <QByteArray>
#include <memory>

typedef void CURLSH;

// The transport's HTTPS side on libcurl (the cloud platform): cookies kept for the life of the instance, the
// connection kept alive until closeConnection(). Made on the first https request, so that libcurl is loaded
// only by the programs that use it.
class CurlHttp {
public:
    explicit CurlHttp(DeadlineWatch& watch);  // the owner's watch: begun and cleared around every send()
    ~CurlHttp();
    CurlHttp(const CurlHttp&) = delete;
    CurlHttp& operator=(const CurlHttp&) = delete;

    HttpResponse send(HttpMethod method, const QByteArray& url, const QByteArray& formBody, const HttpLimits& limits);
    void closeConnection();

private:
    struct ShareDeleter {
        void operator()(CURLSH* share) const;
    };

    void openHandle();
    static int onProgress(void* self, long long, long long, long long, long long);
    static int onConnected(void* self, char*, char*, int, int);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static size_t onHeader(char* data, size_t size, size_t count, void* self);

    DeadlineWatch& m_watch;
    HttpLimits m_limits;
    std::unique_ptr<CURLSH, ShareDeleter> m_share;  // the cookies, shared by every handle of this transport
    CurlEasy m_curl;
    struct curl_slist* m_headers = nullptr;  // Accept, User-Agent, no Expect; owned by m_curl
    struct curl_slist* m_formHeaders = nullptr;  // the same plus the form content type

    // State of the running request, read by the callbacks.
    HttpResponse* m_current = nullptr;
    qint64 m_headerBytes = 0;
    bool m_tooLarge = false;
    bool m_headerTooLarge = false;
};

#pragma once

#include "client/DeadlineWatch.h"
#include "client/HttpTransport.h"

#include <QByteArray>
#include <memory>

// The transport's plain HTTP/1.1 side (the terminals on the LAN), on Boost.Asio with Beast's reply parser:
// one kept-alive connection to one host, cookies of its own, the limits of HttpLimits checked between the
// socket's events. A kept connection the peer closed meanwhile is noticed before the request goes out, and a
// request it swallows without a byte of reply is sent once more on a new connection.
class LanHttp {
public:
    explicit LanHttp(DeadlineWatch& watch);  // the owner's watch: begun and cleared around every send()
    ~LanHttp();
    LanHttp(const LanHttp&) = delete;
    LanHttp& operator=(const LanHttp&) = delete;

    // `url` starts with "http://".
    HttpResponse send(HttpMethod method, const QByteArray& url, const QByteArray& formBody, const HttpLimits& limits);
    void closeConnection();

    // From another thread: a running send() looks at its watch (and a cancel there) at once.
    void wake();

private:
    struct State;
    std::unique_ptr<State> m_state;  // Asio stays out of this header
};

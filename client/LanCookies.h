#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <vector>

// The cookies of the plain HTTP client, kept for the life of the instance: each for the host that set it
// (never a wider domain) and its path, dropped when the peer expires it. Secure cookies are never sent over
// plain HTTP, so they are not kept at all.
class LanCookies {
public:
    // One Set-Cookie value, from a reply to `path` on `host`.
    void store(const QByteArray& host, const QByteArray& path, QByteArrayView setCookie);
    // Appends "Cookie: a=1; b=2\r\n" with the cookies for `path` on `host`, or nothing when there are none.
    void appendHeader(const QByteArray& host, const QByteArray& path, QByteArray& into) const;
    bool empty() const { return m_cookies.empty(); }

private:
    struct Cookie {
        QByteArray host;
        QByteArray path;
        QByteArray name;
        QByteArray value;
    };
    std::vector<Cookie> m_cookies;
};

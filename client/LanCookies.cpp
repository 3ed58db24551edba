#include "client/LanCookies.h"

#include <QDateTime>
#include <QList>
#include <algorithm>

namespace {

QByteArray pathOnly(const QByteArray& target)
{
    const qsizetype query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

// The directory of the request's path, the path a cookie without one of its own gets.
QByteArray defaultPath(const QByteArray& target)
{
    const QByteArray path = pathOnly(target);
    const qsizetype last = path.lastIndexOf('/');
    if (!path.startsWith('/') || last <= 0)
        return "/";
    return path.left(last);
}

bool pathMatches(const QByteArray& cookiePath, const QByteArray& requestPath)
{
    if (requestPath == cookiePath)
        return true;
    return requestPath.startsWith(cookiePath) && (cookiePath.endsWith('/') || requestPath.at(cookiePath.size()) == '/');
}

}  // namespace

void LanCookies::store(const QByteArray& host, const QByteArray& path, QByteArrayView setCookie)
{
    const QList<QByteArray> parts = setCookie.toByteArray().split(';');
    const QByteArray pair = parts.value(0).trimmed();
    const qsizetype equals = pair.indexOf('=');
    if (equals <= 0)
        return;
    Cookie cookie{host, defaultPath(path), pair.left(equals).trimmed(), pair.mid(equals + 1).trimmed()};
    bool expired = false;
    bool secure = false;
    bool hasMaxAge = false;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray attribute = parts.at(i).trimmed();
        const qsizetype at = attribute.indexOf('=');
        const QByteArray key = (at < 0 ? attribute : attribute.left(at)).trimmed().toLower();
        const QByteArray value = at < 0 ? QByteArray() : attribute.mid(at + 1).trimmed();
        if (key == "path" && value.startsWith('/')) {
            cookie.path = value;
        } else if (key == "max-age") {
            bool number = false;
            const qlonglong seconds = value.toLongLong(&number);
            if (number) {
                hasMaxAge = true;
                expired = seconds <= 0;
            }
        } else if (key == "expires" && !hasMaxAge) {
            const QDateTime when = QDateTime::fromString(QString::fromLatin1(value), Qt::RFC2822Date);
            if (when.isValid())
                expired = when <= QDateTime::currentDateTimeUtc();
        } else if (key == "secure") {
            secure = true;
        }
    }
    const auto same = [&cookie](const Cookie& kept) {
        return kept.host == cookie.host && kept.path == cookie.path && kept.name == cookie.name;
    };
    m_cookies.erase(std::remove_if(m_cookies.begin(), m_cookies.end(), same), m_cookies.end());
    if (!expired && !secure)
        m_cookies.push_back(std::move(cookie));
}

void LanCookies::appendHeader(const QByteArray& host, const QByteArray& path, QByteArray& into) const
{
    if (m_cookies.empty())
        return;
    const QByteArray requestPath = pathOnly(path);
    bool first = true;
    for (const Cookie& cookie : m_cookies) {
        if (cookie.host != host || !pathMatches(cookie.path, requestPath))
            continue;
        into += first ? "Cookie: " : "; ";
        into += cookie.name;
        into += '=';
        into += cookie.value;
        first = false;
    }
    if (!first)
        into += "\r\n";
}

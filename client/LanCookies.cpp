/*
 * Keeps the cookies that replies set and writes the matching ones into later request headers.
 * Storing parses one Set-Cookie value, removes the kept cookie of the same host, path and name,
 * and adds the new one unless it is expired or secure. Sending selects by exact host and by path
 * prefix, in the order the cookies were last stored. Both sides drop the query from the request
 * target first, so a "/" inside a query never counts as part of the path.
 */
#include "client/LanCookies.h"

#include <QDateTime>
#include <QList>
#include <QRegularExpression>
#include <QStringList>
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
    // "/a/b?x=1" gives "/a"; "/login" has its only slash at 0 and gives "/", as does a target
    // without a leading slash.
    if (!path.startsWith('/') || last <= 0)
        return "/";
    return path.left(last);
}

// A cookie's expiry date in any of the forms servers send ("Thu, 01 Jan 1970 00:00:00 GMT",
// "Thursday, 01-Jan-70 00:00:00 GMT"); invalid when it is none of them.
QDateTime expiryOf(const QByteArray& text)
{
    static const QRegularExpression form(
        QStringLiteral("(\\d{1,2})[ -]([A-Za-z]{3})[A-Za-z]*[ -](\\d{2,4}) (\\d{1,2}):(\\d{2}):(\\d{2})"));
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(text));
    if (!match.hasMatch())
        return {};
    static const QStringList months = {QStringLiteral("jan"), QStringLiteral("feb"), QStringLiteral("mar"),
                                       QStringLiteral("apr"), QStringLiteral("may"), QStringLiteral("jun"),
                                       QStringLiteral("jul"), QStringLiteral("aug"), QStringLiteral("sep"),
                                       QStringLiteral("oct"), QStringLiteral("nov"), QStringLiteral("dec")};
    // An unknown month name gives -1 + 1 = 0, which makes the date invalid, so the caller ignores
    // the attribute.
    const int month = static_cast<int>(months.indexOf(match.captured(2).toLower())) + 1;
    int year = match.captured(3).toInt();
    // Two-digit years below 70 fall in this century: "69" becomes 2069 and "70" becomes 1970.
    if (match.captured(3).size() == 2)
        year += year < 70 ? 2000 : 1900;
    const QDate date(year, month, match.captured(1).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    return QDateTime(date, time, Qt::UTC);
}

bool pathMatches(const QByteArray& cookiePath, const QByteArray& requestPath)
{
    if (requestPath == cookiePath)
        return true;
    // The prefix must end at a segment boundary: "/a" matches "/a/b" but not "/ab". Equal paths
    // have already returned, so a matching request path is longer and at() stays in range.
    return requestPath.startsWith(cookiePath) && (cookiePath.endsWith('/') || requestPath.at(cookiePath.size()) == '/');
}

}  // namespace

void LanCookies::store(const QByteArray& host, const QByteArray& path, QByteArrayView setCookie)
{
    const QList<QByteArray> parts = setCookie.toByteArray().split(';');
    const QByteArray pair = parts.value(0).trimmed();
    const qsizetype equals = pair.indexOf('=');
    // Drops a pair without "=" or with an empty name. Only the first "=" splits, so "a=b=c" keeps
    // the value "b=c".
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
                // Max-Age wins over Expires in either order: a later Expires is skipped, an
                // earlier one is overwritten. A value that is not a number leaves both flags
                // alone.
                hasMaxAge = true;
                expired = seconds <= 0;
            }
        } else if (key == "expires" && !hasMaxAge) {
            const QDateTime when = expiryOf(value);
            if (when.isValid())
                expired = when <= QDateTime::currentDateTimeUtc();
        } else if (key == "secure") {
            secure = true;
        }
    }
    const auto same = [&cookie](const Cookie& kept) {
        return kept.host == cookie.host && kept.path == cookie.path && kept.name == cookie.name;
    };
    // Removal comes before the expiry test, so an already expired cookie deletes the kept one,
    // which is how a server clears it.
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
    // If no cookie matched, nothing was written, and a lone line end here would close the header
    // block early.
    if (!first)
        into += "\r\n";
}

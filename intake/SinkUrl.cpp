/*
 * Splits a sink's URL into the parts a sink connects with, and refuses one that holds a password
 * or does not fit its kind. The original text is kept beside the parts: masked and cursorKey work
 * from the text, label and secretKey from the parts. Error messages show the URL through masked,
 * so a refused password is not repeated in them.
 */
#include "intake/SinkUrl.h"

#include <QCryptographicHash>
#include <QUrl>
#include <QUrlQuery>

namespace {

// A query item that carries a password whatever the scheme: password, sslpassword, passwd, pass, pwd and
// the like. `passfile` names a file of passwords (libpq's own way) and is no secret itself.
bool isPasswordItem(const QString& name)
{
    const QString n = name.toLower();
    return n.contains(QLatin1String("passw")) || n == QLatin1String("pass") || n == QLatin1String("pwd") ||
        n == QLatin1String("pw");
}

const char* const kPasswordAdvice =
    "keep it in the keyring instead (miravelctl events forward-secret URL, the secret on stdin; for PostgreSQL "
    "also ~/.pgpass or PGPASSWORD)";

}  // namespace

// Unlike parse, this reads the text in Qt's tolerant mode and needs no known scheme, so it can
// also judge text that parse would refuse.
bool SinkUrl::holdsPassword(const QString& text)
{
    const QUrl url(text);
    if (!url.password().isEmpty())
        return true;
    // The query is split while still encoded, so a %26 inside a value does not start a new item;
    // names are decoded afterwards, so "pass%77ord" is found as "password".
    for (const auto& [name, value] : QUrlQuery(url.query(QUrl::FullyEncoded)).queryItems(QUrl::FullyDecoded))
        if (isPasswordItem(name))
            return true;
    return false;
}

std::optional<SinkUrl> SinkUrl::parse(const QString& text, QString* error)
{
    auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    const QUrl url(text, QUrl::StrictMode);
    // masked reads only the text, so a SinkUrl with nothing else filled in is enough here.
    if (!url.isValid() || url.host().isEmpty())
        return fail(QStringLiteral("\"%1\" is not a URL with a host").arg(SinkUrl{.text = text}.masked()));
    SinkUrl sink;
    sink.text = text;
    sink.scheme = url.scheme().toLower();
    sink.user = url.userName();
    sink.host = url.host();
    // Drops the leading slash: "/events" becomes the database or topic prefix "events".
    sink.path = url.path().mid(url.path().startsWith(QLatin1Char('/')) ? 1 : 0);
    if (sink.scheme == QLatin1String("postgresql") || sink.scheme == QLatin1String("postgres")) {
        sink.kind = Kind::Postgres;
        sink.port = url.port(5432);
    } else if (sink.scheme == QLatin1String("mqtt") || sink.scheme == QLatin1String("mqtts")) {
        sink.kind = Kind::Mqtt;
        sink.tls = sink.scheme == QLatin1String("mqtts");
        sink.port = url.port(sink.tls ? 8883 : 1883);
    } else if (sink.scheme == QLatin1String("http") || sink.scheme == QLatin1String("https")) {
        sink.kind = Kind::Webhook;
        sink.tls = sink.scheme == QLatin1String("https");
        sink.port = url.port(sink.tls ? 443 : 80);
        // A webhook's path stays encoded, so that a %2F in it is not mistaken for a separator.
        sink.path = url.path(QUrl::FullyEncoded).mid(1);
    } else {
        return fail(QStringLiteral("%1: the scheme is not postgresql, mqtt, mqtts, http or https").arg(sink.masked()));
    }
    if (!url.password().isEmpty())
        return fail(
            QStringLiteral("%1: the URL holds a password; %2").arg(sink.masked(), QLatin1String(kPasswordAdvice)));
    for (const auto& [name, value] : QUrlQuery(url.query(QUrl::FullyEncoded)).queryItems(QUrl::FullyDecoded))
        if (isPasswordItem(name))
            return fail(QStringLiteral("%1: the URL holds a password (its query item \"%2\"); %3")
                            .arg(sink.masked(), name, QLatin1String(kPasswordAdvice)));
    if (sink.kind == Kind::Postgres && (sink.path.isEmpty() || sink.path.contains(QLatin1Char('/'))))
        return fail(QStringLiteral("%1: name one database after the host").arg(sink.masked()));
    // '+' and '#' are MQTT's wildcards and may not stand in a published topic. In a URL '#' starts
    // the fragment, so it shows up there and not in the path.
    if (sink.kind == Kind::Mqtt &&
        (sink.path.isEmpty() || sink.path.contains(QLatin1Char('+')) || url.hasFragment() || url.hasQuery()))
        return fail(QStringLiteral("%1: name a topic prefix without + or #").arg(sink.masked()));
    return sink;
}

QString SinkUrl::masked() const
{
    const QUrl url(text);
    if (!url.isValid() || url.host().isEmpty()) {
        // Whatever is there up to the host may be a password: only the scheme is kept.
        const qsizetype colon = text.indexOf(QLatin1String("://"));
        return colon > 0 ? text.left(colon) + QStringLiteral("://…") : QStringLiteral("…");
    }
    QUrl shown = url.adjusted(QUrl::RemovePassword | QUrl::RemoveQuery | QUrl::RemoveFragment);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        const QString path = shown.path(QUrl::FullyEncoded);
        const qsizetype second = path.indexOf(QLatin1Char('/'), 1);
        // For webhooks only the first part of the path is shown, as later parts often carry a
        // token: /services/T1/B2 becomes /services/…, while /hook stays whole.
        if (second > 0 && second + 1 < path.size())
            shown.setPath(path.left(second) + QStringLiteral("/%E2%80%A6"), QUrl::TolerantMode);
    }
    // The ellipsis was put in percent-encoded and comes out so; it is turned back into the
    // readable sign here.
    return shown.toString(QUrl::FullyEncoded).replace(QLatin1String("%E2%80%A6"), QStringLiteral("…"));
}

QString SinkUrl::label() const
{
    const QString shownHost = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return QStringLiteral("%1://%2:%3").arg(scheme, shownHost).arg(port);
}

QString SinkUrl::secretKey() const
{
    QString key = QStringLiteral("forward/%1://").arg(scheme);
    if (!user.isEmpty())
        key += user + QLatin1Char('@');
    return key + QStringLiteral("%1:%2/%3").arg(host).arg(port).arg(path);
}

// Hashes the text as given and keeps 32 hex digits (128 bits). Any change to the text, even in the
// query or from postgres to postgresql, gives another key.
QString SinkUrl::cursorKey() const
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

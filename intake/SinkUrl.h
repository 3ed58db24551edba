#pragma once

#include <QString>
#include <optional>

// One forwarding destination as the setting `event_forward` or `--forward` names it:
// postgresql://[user@]host[:port]/db, mqtt[s]://[user@]host[:port]/prefix or an http[s]:// webhook URL.
// A URL never carries a password (neither in its user part nor in a query item such as `password` or
// `sslpassword`): passwords and secrets come from the keyring (events forward-secret) or libpq's own ways.
struct SinkUrl {
    enum class Kind { Postgres, Mqtt, Webhook };

    Kind kind = Kind::Webhook;
    QString text;  // as given
    QString scheme;
    QString user;
    QString host;
    int port = 0;  // the scheme's default when the URL has none
    QString path;  // without the leading "/" (the database or the topic prefix; the webhook's whole path)
    bool tls = false;

    // Nullopt with the reason in `error` (which never repeats a password the URL holds).
    static std::optional<SinkUrl> parse(const QString& text, QString* error);
    // Whether `text` holds a password anywhere (user part or query): such a URL is refused outright, not
    // left out, because the secret is already where it must not be (a command line, a settings file).
    static bool holdsPassword(const QString& text);
    // The URL as it may be shown or logged: no password, no query, no fragment; of a webhook's path only
    // the first segment (services keep their secret in the rest, e.g. /services/T0001/B0002/<token>).
    QString masked() const;
    // The sink as /metrics names it: scheme, host and port only ("https://hooks.example:443").
    QString label() const;
    // The keyring entry that holds this sink's password or signing secret.
    QString secretKey() const;
    // The key of its delivery cursor in the journal: a digest of the whole URL.
    QString cursorKey() const;
};

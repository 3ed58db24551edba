#pragma once

#include <QString>
#include <optional>

// One forwarding destination as the setting `event_forward` or `--forward` names it:
// postgresql://[user@]host[:port]/db, mqtt[s]://[user@]host[:port]/prefix or an http[s]:// webhook URL.
// A URL never carries a password: passwords and secrets come from libpq's own ways or the keyring.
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
    // The URL as it may be shown or logged: no password, no query, no fragment.
    QString masked() const;
    // The keyring entry that holds this sink's password or signing secret.
    QString secretKey() const;
    // The key of its delivery cursor in the journal: a digest of the whole URL.
    QString cursorKey() const;
};

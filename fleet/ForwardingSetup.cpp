/*
 * Turns forwarding URLs into sinks of one forwarder. Each URL is parsed, its password is looked up
 * where one may be needed, and the new sink gets a lookup that holds its own copy of what was
 * found. A URL that does not parse is reported and passed over, so the loop still reaches the
 * rest.
 */
#include "fleet/ForwardingSetup.h"

#include "base/AppSettings.h"
#include "fleet/KeyringPasswordStore.h"
#include "intake/EventJournal.h"

#include <map>

ForwardingSetup::ForwardingSetup(EventJournal& journal)
    : m_journal(journal)
    , m_forwarder(journal)
{
}

QStringList ForwardingSetup::urls(const QStringList& given)
{
    // An empty list falls back to the setting too. Two blanks between URLs there do no harm, as
    // empty parts are dropped.
    if (!given.isEmpty())
        return given;
    return AppSettings::text(QStringLiteral("event_forward")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

void ForwardingSetup::setUp(const QStringList& urls, const std::function<void(const QString&)>& refused)
{
    const ForwarderSettings settings = ForwarderSettings::fromSettings();
    KeyringPasswordStore keyring;
    for (const QString& text : urls) {
        QString error;
        const std::optional<SinkUrl> url = SinkUrl::parse(text, &error);
        if (!url) {
            refused(error);
            continue;
        }
        // A webhook always signs; a database or broker needs a password only with a user name.
        std::map<QString, QString> secrets;
        if (url->kind == SinkUrl::Kind::Webhook || !url->user.isEmpty()) {
            const PasswordStore::ReadResult found = keyring.read(url->secretKey());
            if (found.lookup == PasswordStore::Lookup::Found)
                secrets[url->secretKey()] = found.password;
            else if (found.lookup == PasswordStore::Lookup::Failed && url->kind == SinkUrl::Kind::Webhook)
                refused(QStringLiteral("%1: the keyring cannot be read: %2").arg(url->masked(), found.error));
        }
        // The map is captured by value because the lookup is moved into the sink and may be called
        // after this pass of the loop has ended.
        SecretLookup lookup = [secrets](const QString& key) -> std::optional<QString> {
            const auto found = secrets.find(key);
            return found == secrets.end() ? std::nullopt : std::optional<QString>(found->second);
        };
        if (!m_forwarder.addSink(*url, EventForwarder::makeSink(*url, std::move(lookup), settings), &error))
            refused(QStringLiteral("%1: the journal cannot keep its cursor: %2").arg(url->masked(), error));
    }
}

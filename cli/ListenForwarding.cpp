/*
 * Sets up an event forwarder over the journal with one sink for each usable URL. The list comes
 * from urls; setUp parses it, reads the secrets from the keyring and hands each sink a lookup that
 * answers from its own copy. Faults while forwarding and URLs that cannot be used are told through
 * the same callback.
 */
#include "cli/ListenForwarding.h"

#include "base/AppSettings.h"
#include "fleet/KeyringPasswordStore.h"
#include "intake/EventJournal.h"

#include <map>

ListenForwarding::ListenForwarding(EventJournal& journal, std::function<void(const QString&)> say)
    : m_journal(journal)
    , m_say(std::move(say))
    , m_forwarder(journal)
{
    // Captures a copy of the callback instead of this. An empty error means that the sink has
    // recovered.
    m_forwarder.setFaultReporter([say = m_say](const QString& url, const QString& error) {
        say(error.isEmpty() ? QStringLiteral("miravelctl: forwarding to %1 works again").arg(url)
                            : QStringLiteral("miravelctl: forwarding to %1 fails, retrying: %2").arg(url, error));
    });
}

QStringList ListenForwarding::urls(const QStringList& given)
{
    if (!given.isEmpty())
        return given;
    return AppSettings::text(QStringLiteral("event_forward")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

void ListenForwarding::setUp(const QStringList& urls)
{
    const ForwarderSettings settings = ForwarderSettings::fromSettings();
    KeyringPasswordStore keyring;
    for (const QString& text : urls) {
        QString error;
        const std::optional<SinkUrl> url = SinkUrl::parse(text, &error);
        if (!url) {
            // No parsed URL exists here to be masked, so the error text takes its place in the
            // message.
            m_say(QStringLiteral("miravelctl: not forwarding to %1; intake goes on").arg(error));
            continue;
        }
        // A webhook always signs; a database or broker needs a password only with a user name.
        std::map<QString, QString> secrets;
        if (url->kind == SinkUrl::Kind::Webhook || !url->user.isEmpty()) {
            const PasswordStore::ReadResult found = keyring.read(url->secretKey());
            // A secret that is not found does not keep the sink out: it is added all the same, and
            // its lookup returns nullopt.
            if (found.lookup == PasswordStore::Lookup::Found)
                secrets[url->secretKey()] = found.password;
            else if (found.lookup == PasswordStore::Lookup::Failed && url->kind == SinkUrl::Kind::Webhook)
                m_say(QStringLiteral("miravelctl: the keyring cannot be read for %1: %2")
                          .arg(url->masked(), found.error));
        }
        // The lookup owns its map, so it stays valid after this pass of the loop ends.
        SecretLookup lookup = [secrets](const QString& key) -> std::optional<QString> {
            const auto found = secrets.find(key);
            return found == secrets.end() ? std::nullopt : std::optional<QString>(found->second);
        };
        if (!m_forwarder.addSink(*url, EventForwarder::makeSink(*url, std::move(lookup), settings), &error))
            m_say(QStringLiteral("miravelctl: not forwarding to %1: the journal cannot keep its cursor: %2")
                      .arg(url->masked(), error));
    }
}

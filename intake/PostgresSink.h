#pragma once

#include "intake/EventSink.h"
#include "intake/SinkUrl.h"

#include <chrono>
#include <memory>

// Events into the PostgreSQL table `miravel_events` (created when missing), keyed by (source, journal_id):
// each batch is one INSERT … ON CONFLICT DO NOTHING in one transaction, so a batch sent again after a fault
// adds nothing twice. The password is libpq's own (PGPASSWORD, .pgpass) unless the keyring holds one.
class PostgresSink final : public EventSink {
public:
    PostgresSink(SinkUrl url, SecretLookup secrets, std::chrono::milliseconds timeout);
    ~PostgresSink() override;

    DeliveryResult deliver(const QString& source, const std::vector<EventRow>& rows) override;

private:
    bool connect(QString* error);

    SinkUrl m_url;
    SecretLookup m_secrets;
    std::chrono::milliseconds m_timeout;
    struct Session;  // the open connection (libpqxx's types stay in the source)
    std::unique_ptr<Session> m_session;
};

#pragma once

#include "intake/EventSink.h"
#include "intake/ForwarderSettings.h"
#include "intake/SinkUrl.h"

#include <chrono>
#include <memory>

// Events into the PostgreSQL table `miravel_events` (made, or brought from an older form, when the sink
// connects), keyed by (source, journal_id): each batch is one INSERT … ON CONFLICT DO NOTHING, so a batch sent
// again after a fault adds nothing twice. The password is libpq's own (PGPASSWORD, .pgpass) unless the keyring
// holds one.
//
// Every wait is bounded, so that a database that stops answering (a frozen server, a dead peer) is told
// within the forwarder's timeout: libpq runs without blocking and the sink waits on its socket with a deadline
// (connect and each statement), the server's `statement_timeout` bounds the statement there, and TCP
// keepalives (with `tcp_user_timeout`) find a peer that has gone.
class PostgresSink final : public EventSink {
public:
    PostgresSink(SinkUrl url, SecretLookup secrets, const ForwarderSettings& settings);
    ~PostgresSink() override;

    DeliveryResult deliver(const QString& source, const std::vector<EventRow>& rows) override;
    // Connects at start (making or migrating the table then, and telling a wrong URL at once).
    QString idle() override;

    // The terminal's milliseconds (a wall-clock reading, see client/TimeStamps.h) are read in this zone into
    // the typed `device_at`: the PC's own zone, as PostgreSQL names it.
    static QString deviceZone();

    struct Connection;  // libpq's connection and the waits on it (kept in the source)

private:
    bool connect(QString* error);

    SinkUrl m_url;
    SecretLookup m_secrets;
    ForwarderSettings m_settings;
    QString m_zone;  // as the server accepted it
    std::unique_ptr<Connection> m_connection;
};

#pragma once

#include "intake/EventJournal.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

// What one call of deliver() achieved. A sink that waits for each batch's confirmation takes and confirms
// the same rows; one that keeps messages in flight (MQTT) takes rows now and confirms them in later calls.
struct DeliveryResult {
    size_t taken = 0;  // of the rows given, the first `taken` are now the sink's (confirmed or in flight)
    qint64 confirmedId = 0;  // every row up to this journal id is confirmed by the peer; 0: none newly
    size_t altered = 0;  // confirmed rows the sink had to change to store them (NUL became U+FFFD)
    QString error;  // a fault: whatever the sink held unconfirmed is dropped and offered again
};

// Looks a secret up by its keyring key; nullopt when there is none. Called on the sink's own thread.
using SecretLookup = std::function<std::optional<QString>(const QString& key)>;

// One forwarding destination. A sink is used by one thread at a time (its forwarder's); it connects on
// demand and again after a fault, and reports faults in texts that never carry a password.
class EventSink {
public:
    virtual ~EventSink() = default;
    // `source` is the journal's own id; `rows` ascending by id, following what the sink took before (or
    // following its cursor after a fault). With no rows the sink only waits a little for confirmations of
    // what it has in flight.
    virtual DeliveryResult deliver(const QString& source, const std::vector<EventRow>& rows) = 0;
    // Whether rows it took still wait for their confirmation.
    virtual bool awaiting() const { return false; }
    // Called while there is nothing to deliver (at least once at start): a sink that keeps a session (MQTT)
    // opens it and keeps it alive here. A fault comes back as its text.
    virtual QString idle() { return QString(); }
};

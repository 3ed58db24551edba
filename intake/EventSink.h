#pragma once

#include "intake/EventJournal.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

// What a delivery attempt achieved: the first `confirmed` rows are confirmed by the peer (in order); the
// rest are not, and `error` says why when something failed.
struct DeliveryResult {
    size_t confirmed = 0;
    QString error;
};

// Looks a secret up by its keyring key; nullopt when there is none. Called on the sink's own thread.
using SecretLookup = std::function<std::optional<QString>(const QString& key)>;

// One forwarding destination. A sink is used by one thread at a time (its forwarder's); it connects on
// demand and again after a fault, and reports faults in texts that never carry a password.
class EventSink {
public:
    virtual ~EventSink() = default;
    // `source` is the journal's own id; `rows` ascending by id.
    virtual DeliveryResult deliver(const QString& source, const std::vector<EventRow>& rows) = 0;
};

#pragma once

#include "intake/EventSink.h"
#include "intake/ForwarderSettings.h"
#include "intake/SinkUrl.h"

#include <chrono>
#include <deque>
#include <unordered_map>

struct mosquitto;

// Events to an MQTT broker: each as JSON on `<prefix>/<deviceKey>/<kind>` with QoS 1, confirmed only by the
// broker's acknowledgement (at least once). Up to kInFlight messages are in flight at once: the next rows are
// published while acknowledgements come in, and a row counts as confirmed once it and every row before it are
// acknowledged. A `status` event (a terminal's watch state) goes as one retained object on
// `<prefix>/<deviceKey>/status`, so that a subscriber arriving later reads each terminal's state at once; the
// service's own state is the retained "online" on `<prefix>/miravel/status`, "offline" as its will and on a
// clean stop.
//
// User and password from the keyring; mqtts:// verifies the broker against the system's CA store. The client
// lives on the forwarder's thread (no thread of libmosquitto's).
class MqttSink final : public EventSink {
public:
    static constexpr size_t kInFlight = 2000;

    MqttSink(SinkUrl url, SecretLookup secrets, const ForwarderSettings& settings);
    ~MqttSink() override;

    DeliveryResult deliver(const QString& source, const std::vector<EventRow>& rows) override;
    bool awaiting() const override { return !m_flight.empty(); }
    // Connects (saying "online") and keeps the session alive while no event comes.
    QString idle() override;

    // The topic of one event; the key's characters that MQTT reserves in topics become "_".
    static QByteArray topicOf(const QString& prefix, const EventRecord& event);
    // The retained object of a `status` event: site, terminal, serial, ip, state, checks (parsed), since,
    // checkedAt.
    static QByteArray statusJson(const EventRecord& event, const QString& site);
    // Where the service's own "online"/"offline" is kept.
    static QByteArray serviceTopic(const QString& prefix);

private:
    struct InFlight {
        qint64 id = 0;
        int mid = 0;
        bool acknowledged = false;
        std::chrono::steady_clock::time_point sent;
    };

    bool connect(QString* error);
    void drop(bool clean);
    // One turn of libmosquitto's loop, waiting at most `wait`; false (with the reason) when the link broke.
    bool pump(std::chrono::milliseconds wait, QString* error);
    static void onConnect(mosquitto*, void* self, int code);
    static void onPublish(mosquitto*, void* self, int mid);

    SinkUrl m_url;
    SecretLookup m_secrets;
    ForwarderSettings m_settings;
    mosquitto* m_client = nullptr;
    int m_connectCode = -1;  // the CONNACK's code; -1 while none came
    std::deque<InFlight> m_flight;  // published, oldest first, until confirmed in order
    std::unordered_map<int, uint64_t> m_byMid;  // message id → its entry's number, until acknowledged
    uint64_t m_frontNumber = 0;  // the number of m_flight.front(); each published entry gets the next
};

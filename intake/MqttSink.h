#pragma once

#include "intake/EventSink.h"
#include "intake/SinkUrl.h"

#include <chrono>
#include <map>

struct mosquitto;

// Events to an MQTT broker: each as JSON on `<prefix>/<deviceKey>/<kind>` with QoS 1, confirmed only by the
// broker's acknowledgement (at least once). User and password from the keyring; mqtts:// verifies the broker
// against the system's CA store. The client lives on the forwarder's thread (no thread of libmosquitto's).
class MqttSink final : public EventSink {
public:
    MqttSink(SinkUrl url, SecretLookup secrets, std::chrono::milliseconds timeout);
    ~MqttSink() override;

    DeliveryResult deliver(const QString& source, const std::vector<EventRow>& rows) override;

    // The topic of one event; the key's characters that MQTT reserves in topics become "_".
    static QByteArray topicOf(const QString& prefix, const EventRecord& event);

private:
    bool connect(QString* error);
    void drop();
    static void onConnect(mosquitto*, void* self, int code);
    static void onPublish(mosquitto*, void* self, int mid);

    SinkUrl m_url;
    SecretLookup m_secrets;
    std::chrono::milliseconds m_timeout;
    mosquitto* m_client = nullptr;
    int m_connectCode = -1;  // the CONNACK's code; -1 while none came
    std::map<int, size_t> m_waiting;  // message id → row index, until acknowledged
    std::vector<bool> m_acknowledged;
};

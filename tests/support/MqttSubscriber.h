#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct mosquitto;

// A test's MQTT subscriber on its own libmosquitto thread: subscribes with QoS 1 and keeps every message.
class MqttSubscriber {
public:
    struct Message {
        std::string topic;
        std::string payload;
        bool retained = false;  // delivered from the broker's store (a message kept before subscribing)
    };

    MqttSubscriber();
    ~MqttSubscriber();

    // Connects, subscribes to `filter` and waits for the broker's grant.
    bool start(const std::string& host, uint16_t port, const std::string& filter, std::string* error);
    std::vector<Message> messages() const;
    // Waits until `predicate(messages)` holds or `limit` passes.
    template <class Predicate> bool waitFor(Predicate predicate, std::chrono::milliseconds limit) const
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return predicate(m_messages); });
    }

private:
    static void onMessage(mosquitto*, void* self, const struct mosquitto_message* message);
    static void onSubscribe(mosquitto*, void* self, int, int, const int*);

    mosquitto* m_client = nullptr;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Message> m_messages;
    bool m_subscribed = false;
};

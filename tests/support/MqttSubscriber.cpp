/*
 * Receives MQTT messages on libmosquitto's network thread and hands them to the test's thread.
 * start() connects, subscribes and starts that thread, which runs the two static callbacks; they
 * find the object through the pointer given to mosquitto_new. Messages and the subscribed flag are
 * guarded by m_mutex, and each change wakes the waits on m_changed.
 */
#include "tests/support/MqttSubscriber.h"

#include <mosquitto.h>

MqttSubscriber::MqttSubscriber()
{
    mosquitto_lib_init();
}

MqttSubscriber::~MqttSubscriber()
{
    if (m_client) {
        mosquitto_disconnect(m_client);
        // The thread has to end before the client is destroyed, since its callbacks use this
        // object's members.
        mosquitto_loop_stop(m_client, true);
        mosquitto_destroy(m_client);
    }
}

void MqttSubscriber::onMessage(mosquitto*, void* self, const mosquitto_message* message)
{
    auto* subscriber = static_cast<MqttSubscriber*>(self);
    std::lock_guard lock(subscriber->m_mutex);
    // The payload is copied by its length: it has no terminating zero, and libmosquitto frees the
    // message after the callback.
    subscriber->m_messages.push_back(
        {message->topic, std::string(static_cast<const char*>(message->payload), size_t(message->payloadlen)),
         message->retain});
    subscriber->m_changed.notify_all();
}

void MqttSubscriber::onSubscribe(mosquitto*, void* self, int, int, const int*)
{
    auto* subscriber = static_cast<MqttSubscriber*>(self);
    std::lock_guard lock(subscriber->m_mutex);
    subscriber->m_subscribed = true;
    subscriber->m_changed.notify_all();
}

bool MqttSubscriber::start(const std::string& host, uint16_t port, const std::string& filter, std::string* error)
{
    m_client = mosquitto_new(nullptr, true, this);
    mosquitto_message_callback_set(m_client, onMessage);
    mosquitto_subscribe_callback_set(m_client, onSubscribe);
    int code = mosquitto_connect(m_client, host.c_str(), port, 60);
    if (code == MOSQ_ERR_SUCCESS)
        code = mosquitto_subscribe(m_client, nullptr, filter.c_str(), 1);
    if (code == MOSQ_ERR_SUCCESS)
        code = mosquitto_loop_start(m_client);
    if (code != MOSQ_ERR_SUCCESS) {
        *error = mosquitto_strerror(code);
        return false;
    }
    std::unique_lock lock(m_mutex);
    // The flag is checked before waiting, so a grant that came earlier is not missed.
    if (!m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_subscribed; })) {
        *error = "the broker did not grant the subscription";
        return false;
    }
    return true;
}

std::vector<MqttSubscriber::Message> MqttSubscriber::messages() const
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}

/*
 * Publishes journal rows to an MQTT broker and reports which of them it has acknowledged.
 * deliver() enters each published row in m_flight, in order, and in m_byMid under its message id;
 * onPublish() marks the entry, and deliver() takes marked entries off the front and reports the
 * last one's row id. Both callbacks run inside mosquitto_loop() on the calling thread, so the
 * shared state needs no lock but moves on only while a method turns the loop. After an error the
 * client is dropped with all it had in flight, and the next deliver() or idle() connects anew.
 */
#include "intake/MqttSink.h"

#include "intake/ForwardedEvent.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <mosquitto.h>

#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

QString errorText(int code)
{
    // This code means that the reason is in errno, so the text must be fetched before another call
    // can overwrite it.
    if (code == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromUtf8(mosquitto_strerror(code));
}

// The first field of that name wins; a missing one gives a null string.
QString fieldValue(const EventRecord& event, const char* name)
{
    for (const EventField& field : event.fields)
        if (field.name == QLatin1String(name))
            return field.value;
    return QString();
}

const char kOnline[] = "online";
const char kOffline[] = "offline";

}  // namespace

MqttSink::MqttSink(SinkUrl url, SecretLookup secrets, const ForwarderSettings& settings)
    : m_url(std::move(url))
    , m_secrets(std::move(secrets))
    , m_settings(settings)
{
    initLibrary();
}

MqttSink::~MqttSink()
{
    drop(true);
}

// Ends the session and forgets what was in flight. m_frontNumber is kept: with m_flight empty, the
// next entry published takes that number.
void MqttSink::drop(bool clean)
{
    if (m_client) {
        if (clean && m_connectCode == 0) {
            // A clean stop says "offline" itself (a clean disconnect does not send the will), waiting a moment
            // for the broker to take it.
            int mid = 0;
            const QByteArray topic = serviceTopic(m_url.path);
            if (mosquitto_publish(m_client, &mid, topic.constData(), int(sizeof kOffline - 1), kOffline, 1, true) ==
                MOSQ_ERR_SUCCESS) {
                // The number does not matter here, only that the entry exists: onPublish() erases
                // it when the acknowledgement comes, which ends the loop below. The wait lasts
                // about 2 s at most, or the timeout if that is shorter.
                m_byMid[mid] = 0;
                const auto until = Clock::now() + std::min(m_settings.timeout, std::chrono::milliseconds(2000));
                while (m_byMid.count(mid) && Clock::now() < until &&
                       mosquitto_loop(m_client, 20, 1) == MOSQ_ERR_SUCCESS) { }
            }
        }
        mosquitto_disconnect(m_client);
        mosquitto_destroy(m_client);
        m_client = nullptr;
    }
    m_flight.clear();
    m_byMid.clear();
}

void MqttSink::onConnect(mosquitto*, void* self, int code)
{
    static_cast<MqttSink*>(self)->m_connectCode = code;
}

void MqttSink::onPublish(mosquitto*, void* self, int mid)
{
    auto* sink = static_cast<MqttSink*>(self);
    const auto found = sink->m_byMid.find(mid);
    // The "online" message is published without an entry in m_byMid, so its acknowledgement stops
    // here.
    if (found == sink->m_byMid.end())
        return;
    const uint64_t number = found->second;
    sink->m_byMid.erase(found);
    // Numbers run on without gaps, so the distance from the front is the index: with the front at
    // 100, number 103 is m_flight[3]. The check keeps a number outside the queue from being used
    // as an index.
    if (number >= sink->m_frontNumber && number - sink->m_frontNumber < sink->m_flight.size())
        sink->m_flight[size_t(number - sink->m_frontNumber)].acknowledged = true;
}

QByteArray MqttSink::serviceTopic(const QString& prefix)
{
    return (prefix + QLatin1String("/miravel/status")).toUtf8();
}

bool MqttSink::connect(QString* error)
{
    // A fresh client each time: nothing of a broken session is sent again behind the forwarder's back.
    drop(false);
    // A broker ends the older session when a client id connects again, so each connection gets its
    // own: "miravel-" and 16 hex digits.
    const QByteArray id = "miravel-" + QUuid::createUuid().toByteArray(QUuid::Id128).left(16);
    m_client = mosquitto_new(id.constData(), true, this);
    if (!m_client) {
        *error = QCoreApplication::translate("EventForwarder", "无法创建 MQTT 客户端");
        return false;
    }
    auto fail = [&](const QString& reason) {
        *error = reason;
        drop(false);
        return false;
    };
    mosquitto_connect_callback_set(m_client, onConnect);
    mosquitto_publish_callback_set(m_client, onPublish);
    // libmosquitto's default of 20 messages in flight would make every batch wait for its acknowledgements.
    mosquitto_int_option(m_client, MOSQ_OPT_SEND_MAXIMUM, int(kInFlight));
    const std::optional<QString> password = m_secrets ? m_secrets(m_url.secretKey()) : std::nullopt;
    if (!m_url.user.isEmpty() || password)
        mosquitto_username_pw_set(m_client, m_url.user.toUtf8().constData(),
                                  password ? password->toUtf8().constData() : nullptr);
    const QByteArray serviceStatus = serviceTopic(m_url.path);
    // The will travels in the CONNECT packet, so it must be set before connecting. The length
    // leaves out the closing zero: 7 bytes for "offline".
    mosquitto_will_set(m_client, serviceStatus.constData(), int(sizeof kOffline - 1), kOffline, 1, true);
    if (m_url.tls) {
        const int code = mosquitto_tls_set(m_client, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr);
        if (code != MOSQ_ERR_SUCCESS)
            return fail(QStringLiteral("TLS: %1").arg(errorText(code)));
    }
    // Must be reset before the loop runs: onConnect() puts the broker's code here, and a value
    // below 0 means no answer yet.
    m_connectCode = -1;
    // Without blocking: the TCP connect, too, waits no longer than the limit below.
    const int code = mosquitto_connect_async(m_client, m_url.host.toUtf8().constData(), m_url.port, 30);
    if (code != MOSQ_ERR_SUCCESS)
        return fail(QCoreApplication::translate("EventForwarder", "无法连接：%1").arg(errorText(code)));
    const auto deadline = Clock::now() + m_settings.timeout;
    while (m_connectCode < 0 && Clock::now() < deadline) {
        const int step = mosquitto_loop(m_client, 50, 1);
        if (step != MOSQ_ERR_SUCCESS)
            return fail(QCoreApplication::translate("EventForwarder", "代理服务器关闭了连接：%1").arg(errorText(step)));
    }
    if (m_connectCode != 0) {
        const int refused = m_connectCode;
        m_connectCode = -1;
        return fail(refused < 0 ? QCoreApplication::translate("EventForwarder", "代理服务器未回应连接")
                                : QCoreApplication::translate("EventForwarder", "代理服务器拒绝了连接：%1")
                                      .arg(QString::fromUtf8(mosquitto_connack_string(refused))));
    }
    int mid = 0;
    mosquitto_publish(m_client, &mid, serviceStatus.constData(), int(sizeof kOnline - 1), kOnline, 1, true);
    return true;
}

// A "/" in the key would add a topic level, and "+" and "#" are wildcards that may not stand in a
// published topic: key "a/b#1" of kind "status" under "hq" gives hq/a_b_1/status. An empty key
// becomes "_" so that its level is not empty.
QByteArray MqttSink::topicOf(const QString& prefix, const EventRecord& event)
{
    QString key = event.deviceKey;
    for (QChar& c : key)
        if (c == QLatin1Char('/') || c == QLatin1Char('+') || c == QLatin1Char('#') || c == QChar(0))
            c = QLatin1Char('_');
    if (key.isEmpty())
        key = QStringLiteral("_");
    return (prefix + QLatin1Char('/') + key + QLatin1Char('/') + event.kind).toUtf8();
}

// Put together as text, which keeps the keys in this order. The checks field holds JSON text and
// goes in as an array; text that does not parse, or is no array, becomes [].
QByteArray MqttSink::statusJson(const EventRecord& event, const QString& site)
{
    QJsonParseError parsed{};
    const QJsonDocument checks = QJsonDocument::fromJson(fieldValue(event, "checks").toUtf8(), &parsed);
    QByteArray out = "{\"site\":" + ForwardedEvent::quotedText(site);
    for (const char* name : {"terminal", "serial", "ip", "state"})
        out += ",\"" + QByteArray(name) + "\":" + ForwardedEvent::quotedText(fieldValue(event, name));
    out += ",\"checks\":" +
        (parsed.error == QJsonParseError::NoError && checks.isArray() ? checks.toJson(QJsonDocument::Compact)
                                                                      : QByteArray("[]"));
    for (const char* name : {"since", "checkedAt"})
        out += ",\"" + QByteArray(name) + "\":" + ForwardedEvent::quotedText(fieldValue(event, name));
    return out + '}';
}

bool MqttSink::pump(std::chrono::milliseconds wait, QString* error)
{
    const int code = mosquitto_loop(m_client, static_cast<int>(wait.count()), 1);
    if (code == MOSQ_ERR_SUCCESS)
        return true;
    *error = QCoreApplication::translate("EventForwarder", "与代理服务器的连接中断：%1").arg(errorText(code));
    return false;
}

QString MqttSink::idle()
{
    QString error;
    if (!m_client && !connect(&error))
        return error;
    if (!pump(std::chrono::milliseconds(0), &error))
        drop(false);
    return error;
}

// The confirmed id may belong to a row of an earlier call, as m_flight lives on between calls;
// taken counts the rows published in this one.
DeliveryResult MqttSink::deliver(const QString& source, const std::vector<EventRow>& rows)
{
    DeliveryResult result;
    if (!m_client && !connect(&result.error))
        return result;
    // Judged by the oldest message alone: acknowledgements for later ones do not extend its time.
    auto silent = [&] {
        return !m_flight.empty() && Clock::now() - m_flight.front().sent > m_settings.timeout &&
            !m_flight.front().acknowledged;
    };
    for (const EventRow& row : rows) {
        // A full window waits for acknowledgements, never longer than the limit for the oldest.
        while (m_flight.size() >= kInFlight && m_flight.front().acknowledged == false && result.error.isEmpty()) {
            if (silent())
                result.error =
                    QCoreApplication::translate("EventForwarder", "代理服务器未确认 %1 条消息").arg(m_byMid.size());
            else
                pump(std::chrono::milliseconds(10), &result.error);
        }
        // Only the front is taken off: if row 8 is acknowledged before row 7, both stay until 7
        // is, and then 8 is the confirmed id.
        while (!m_flight.empty() && m_flight.front().acknowledged) {
            result.confirmedId = m_flight.front().id;
            m_flight.pop_front();
            ++m_frontNumber;
        }
        if (!result.error.isEmpty())
            break;
        const bool status = row.event.kind == QLatin1String("status");
        const QByteArray payload =
            status ? statusJson(row.event, m_settings.site) : ForwardedEvent::json(source, row, m_settings.site);
        int mid = 0;
        const int code = mosquitto_publish(m_client, &mid, topicOf(m_url.path, row.event).constData(),
                                           static_cast<int>(payload.size()), payload.constData(), 1, status);
        if (code != MOSQ_ERR_SUCCESS) {
            result.error = QCoreApplication::translate("EventForwarder", "无法发布：%1").arg(errorText(code));
            break;
        }
        // This is the number the entry gets from the push_back below, so it must be computed
        // first. No acknowledgement is handled in between, as the loop is not turned here.
        m_byMid[mid] = m_frontNumber + m_flight.size();
        m_flight.push_back({.id = row.id, .mid = mid, .acknowledged = false, .sent = Clock::now()});
        // Acknowledgements are read as they come, so that the broker's answers never pile up unread.
        if (++result.taken % 128 == 0 && !pump(std::chrono::milliseconds(0), &result.error))
            break;
    }
    // What came in meanwhile. With few rows to send (or none), a few milliseconds first: rows arriving one by
    // one and acknowledgements coming in one by one are then taken in batches, not a journal read each.
    if (result.error.isEmpty()) {
        // With a batch of 200 this means fewer than 50 rows; the lower limit of 1 keeps the pause
        // for an empty call when batch is under 4.
        if (rows.size() < static_cast<size_t>(std::max(1, m_settings.batch / 4)))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        pump(std::chrono::milliseconds(0), &result.error);
    }
    // Has to come before drop(), which empties m_flight: acknowledgements that arrived ahead of an
    // error are still reported.
    while (!m_flight.empty() && m_flight.front().acknowledged) {
        result.confirmedId = m_flight.front().id;
        m_flight.pop_front();
        ++m_frontNumber;
    }
    if (result.error.isEmpty() && silent())
        result.error = QCoreApplication::translate("EventForwarder", "代理服务器未确认 %1 条消息").arg(m_byMid.size());
    if (!result.error.isEmpty())
        drop(false);
    return result;
}

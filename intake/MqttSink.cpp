#include "intake/MqttSink.h"

#include "intake/ForwardedEvent.h"

#include <QUuid>
#include <mosquitto.h>

#include <mutex>

namespace {

void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

QString errorText(int code)
{
    if (code == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromUtf8(mosquitto_strerror(code));
}

}  // namespace

MqttSink::MqttSink(SinkUrl url, SecretLookup secrets, std::chrono::milliseconds timeout)
    : m_url(std::move(url))
    , m_secrets(std::move(secrets))
    , m_timeout(timeout)
{
    initLibrary();
}

MqttSink::~MqttSink()
{
    drop();
}

void MqttSink::drop()
{
    if (m_client) {
        mosquitto_disconnect(m_client);
        mosquitto_destroy(m_client);
        m_client = nullptr;
    }
    m_waiting.clear();
}

void MqttSink::onConnect(mosquitto*, void* self, int code)
{
    static_cast<MqttSink*>(self)->m_connectCode = code;
}

void MqttSink::onPublish(mosquitto*, void* self, int mid)
{
    auto* sink = static_cast<MqttSink*>(self);
    const auto found = sink->m_waiting.find(mid);
    if (found == sink->m_waiting.end())
        return;
    if (found->second < sink->m_acknowledged.size())
        sink->m_acknowledged[found->second] = true;
    sink->m_waiting.erase(found);
}

bool MqttSink::connect(QString* error)
{
    // A fresh client each time: nothing of a broken session is sent again behind the forwarder's back.
    drop();
    const QByteArray id = "miravel-" + QUuid::createUuid().toByteArray(QUuid::Id128).left(16);
    m_client = mosquitto_new(id.constData(), true, this);
    if (!m_client) {
        *error = QStringLiteral("the MQTT client cannot be made");
        return false;
    }
    mosquitto_connect_callback_set(m_client, onConnect);
    mosquitto_publish_callback_set(m_client, onPublish);
    const std::optional<QString> password = m_secrets ? m_secrets(m_url.secretKey()) : std::nullopt;
    if (!m_url.user.isEmpty() || password)
        mosquitto_username_pw_set(m_client, m_url.user.toUtf8().constData(),
                                  password ? password->toUtf8().constData() : nullptr);
    if (m_url.tls) {
        const int code = mosquitto_tls_set(m_client, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr);
        if (code != MOSQ_ERR_SUCCESS) {
            *error = QStringLiteral("TLS: %1").arg(errorText(code));
            drop();
            return false;
        }
    }
    m_connectCode = -1;
    const int code = mosquitto_connect(m_client, m_url.host.toUtf8().constData(), m_url.port, 30);
    if (code != MOSQ_ERR_SUCCESS) {
        *error = QStringLiteral("cannot connect: %1").arg(errorText(code));
        drop();
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + m_timeout;
    while (m_connectCode < 0 && std::chrono::steady_clock::now() < deadline) {
        const int step = mosquitto_loop(m_client, 50, 1);
        if (step != MOSQ_ERR_SUCCESS) {
            *error = QStringLiteral("the broker closed the connection: %1").arg(errorText(step));
            drop();
            return false;
        }
    }
    if (m_connectCode != 0) {
        *error = m_connectCode < 0 ? QStringLiteral("the broker did not answer the connection")
                                   : QStringLiteral("the broker refused the connection: %1")
                                         .arg(QString::fromUtf8(mosquitto_connack_string(m_connectCode)));
        drop();
        return false;
    }
    return true;
}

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

DeliveryResult MqttSink::deliver(const QString& source, const std::vector<EventRow>& rows)
{
    DeliveryResult result;
    if (!m_client && !connect(&result.error))
        return result;
    m_acknowledged.assign(rows.size(), false);
    m_waiting.clear();
    for (size_t i = 0; i < rows.size(); ++i) {
        const QByteArray payload = ForwardedEvent::json(source, rows[i]);
        int mid = 0;
        const int code = mosquitto_publish(m_client, &mid, topicOf(m_url.path, rows[i].event).constData(),
                                           static_cast<int>(payload.size()), payload.constData(), 1, false);
        if (code != MOSQ_ERR_SUCCESS) {
            result.error = QStringLiteral("cannot publish: %1").arg(errorText(code));
            break;
        }
        m_waiting[mid] = i;
    }
    const auto deadline = std::chrono::steady_clock::now() + m_timeout;
    while (!m_waiting.empty() && result.error.isEmpty()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            result.error = QStringLiteral("the broker did not acknowledge %1 messages").arg(m_waiting.size());
            break;
        }
        const int code = mosquitto_loop(m_client, 20, 1);
        if (code != MOSQ_ERR_SUCCESS)
            result.error = QStringLiteral("the connection to the broker broke: %1").arg(errorText(code));
    }
    while (result.confirmed < rows.size() && m_acknowledged[result.confirmed])
        ++result.confirmed;
    if (!result.error.isEmpty())
        drop();
    return result;
}

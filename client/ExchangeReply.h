#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

// An error inside an exchange (LAN or cloud); the exchange catches it and takes its fault path.
struct ExchangeFault {
    QString message;
};

// A parsed reply and its `data` member, which is parsed at most once and only by the first write that needs
// it. `data` must then be a JSON object or array (as a value or as JSON text); otherwise the read throws
// ExchangeFault, before anything that depends on it is written.
class ExchangeReply {
public:
    explicit ExchangeReply(QJsonObject json)
        : m_json(std::move(json))
    {
    }

    const QJsonObject& json() const { return m_json; }
    const QJsonValue& data();
    QString dataObjectText();
    QString dataMemberText(const QString& member);

private:
    QJsonObject m_json;
    std::optional<QJsonValue> m_data;
};

#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

// How a reply of the terminal or the cloud platform is read: the terms every operation is described in.
namespace ReplyTerms {

// The body parsed as JSON; nullopt when it is not JSON text. A JSON value other than an object is
// reported through `error` too, since every peer answers with one object.
std::optional<QJsonObject> parseReply(const QByteArray& body, QString* error);

// Any JSON text (object or array expected for "data object text"); nullopt when it is not JSON.
std::optional<QJsonValue> parseJson(const QString& text);

QString replyText(const QJsonObject& reply);
QString replyMessage(const QJsonObject& reply);
bool successTest(const QJsonObject& reply);
bool resultTest(const QJsonObject& reply);

// A member read as a 64-bit integer: fractions to the nearest integer (a half to the even one), strings by
// their decimal value when whole, true as 1; anything else 0.
qint64 integerValue(const QJsonValue& value);

// A member as text: a string gives its characters, null or absent empty text, anything else compact JSON.
QString valueText(const QJsonValue& value);

QString dataText(const QJsonObject& reply);

// The data text parsed and written back compactly; nullopt when `data` is absent, null, not JSON, or
// neither an object nor an array.
std::optional<QString> dataObjectText(const QJsonObject& reply);

}  // namespace ReplyTerms

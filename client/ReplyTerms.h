#pragma once

#include "client/ReplyDocument.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

// How a reply of the terminal or the cloud platform is read: the terms every operation is described in. A reply
// is parsed once (ReplyDocument); the Qt forms below serve the panels that read a data text again.
namespace ReplyTerms {

// The body parsed as JSON; nullopt when it is not JSON text. A JSON value other than an object is
// reported through `error` too, since every peer answers with one object.
std::optional<ReplyDocument> parseReply(const QByteArray& body, QString* error);

QString replyText(const ReplyDocument& reply);
// The same as UTF-8, as the writer makes it.
QByteArray replyTextUtf8(const ReplyDocument& reply);
QString replyMessage(const ReplyDocument& reply);
bool successTest(const ReplyDocument& reply);
bool resultTest(const ReplyDocument& reply);
QString dataText(const ReplyDocument& reply);
// A member of the reply as text (see valueText).
QString memberText(const ReplyDocument& reply, const char* name);

// The data text parsed and written back compactly; nullopt when `data` is absent, null, not JSON, or
// neither an object nor an array.
std::optional<QString> dataObjectText(const ReplyDocument& reply);

// A value read as a 64-bit integer: fractions to the nearest integer (a half to the even one), strings by
// their decimal value when whole, true as 1; anything else (or null: absent) 0.
qint64 integerValue(const ReplyDocument::Value* value);
qint64 integerValue(const QJsonValue& value);

// A value as text: a string gives its characters, null or absent empty text, anything else compact JSON.
QString valueText(const ReplyDocument::Value* value);
QString valueText(const QJsonValue& value);

// Any JSON text (object or array expected for "data object text"); nullopt when it is not JSON.
std::optional<QJsonValue> parseJson(const QString& text);

}  // namespace ReplyTerms

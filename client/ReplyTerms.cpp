/*
 * Reads JSON replies leniently: members of differing JSON types become text, a 64-bit integer or a
 * yes/no answer, and a missing member gives empty text, zero, false or nullopt rather than an
 * error. parseReply() comes first and admits only objects; the other reply functions look members
 * up in that tree and mostly hand them to valueText() or integerValue(). The QJsonValue overloads
 * apply the same rules to text read by parseJson().
 */
#include "client/ReplyTerms.h"

#include "client/CompactJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>
#include <limits>

namespace ReplyTerms {

namespace {

qint64 roundedInteger(double number)
{
    const double rounded = std::nearbyint(number);  // default rounding: half to even
    // The bound stays below 2^63 (about 9.22e18), beyond which the cast is undefined. The negated
    // test also catches NaN, which fails every comparison. In range, 2.5 gives 2 and 3.5 gives 4.
    if (!(rounded > -9.2e18 && rounded < 9.2e18))
        return 0;
    return static_cast<qint64>(rounded);
}

qint64 decimalText(const QString& text)
{
    bool ok = false;
    // The whole text must convert: "12.5", "12a" and values beyond 64 bits give 0, not a partial
    // number.
    const qint64 parsed = text.toLongLong(&ok, 10);
    return ok ? parsed : 0;
}

}  // namespace

std::optional<ReplyDocument> parseReply(const QByteArray& body, QString* error)
{
    std::optional<ReplyDocument> document = ReplyDocument::parse(body, error);
    if (document && !document->isObject()) {
        if (error)
            *error = QStringLiteral("The reply is not a JSON object");
        return std::nullopt;
    }
    return document;
}

QString replyText(const ReplyDocument& reply)
{
    return CompactJson::write(reply.root());
}

QByteArray replyTextUtf8(const ReplyDocument& reply)
{
    QByteArray out;
    out.reserve(4096);
    CompactJson::writeUtf8(out, reply.root());
    return out;
}

QString valueText(const ReplyDocument::Value* value)
{
    if (!value || value->IsNull())
        return QString();
    if (value->IsString())
        return QString::fromUtf8(value->GetString(), static_cast<qsizetype>(value->GetStringLength()));
    return CompactJson::write(*value);
}

QString memberText(const ReplyDocument& reply, const char* name)
{
    return valueText(reply.member(name));
}

QString replyMessage(const ReplyDocument& reply)
{
    return memberText(reply, "msg");
}

bool successTest(const ReplyDocument& reply)
{
    const ReplyDocument::Value* success = reply.member("success");
    if (!success)
        return false;
    // Judged by type, not by meaning: a non-empty string passes even when it reads "false" or "0",
    // and so does an empty object or array. False and null reach the default.
    switch (success->GetType()) {
    case rapidjson::kTrueType:
    case rapidjson::kObjectType:
    case rapidjson::kArrayType:
        return true;
    case rapidjson::kNumberType:
        return success->GetDouble() != 0.0;
    case rapidjson::kStringType:
        return success->GetStringLength() > 0;
    default:
        return false;
    }
}

qint64 integerValue(const ReplyDocument::Value* value)
{
    if (!value)
        return 0;
    switch (value->GetType()) {
    case rapidjson::kTrueType:
        return 1;
    case rapidjson::kNumberType:
        // The exact path comes first because a double holds only 53 bits and would alter large
        // integers. An unsigned value above the signed range falls through to the rounding and
        // gives 0.
        if (value->IsInt64())
            return value->GetInt64();
        return roundedInteger(value->GetDouble());
    case rapidjson::kStringType:
        return decimalText(QString::fromUtf8(value->GetString(), static_cast<qsizetype>(value->GetStringLength())));
    default:
        return 0;
    }
}

bool resultTest(const ReplyDocument& reply)
{
    // 1, true and "1" all pass; 1.2 rounds to 1 and passes too, while 1.5 rounds to 2 and fails.
    return integerValue(reply.member("result")) == 1;
}

QString dataText(const ReplyDocument& reply)
{
    return memberText(reply, "data");
}

std::optional<QString> dataObjectText(const ReplyDocument& reply)
{
    const ReplyDocument::Value* data = reply.member("data");
    if (!data || data->IsNull())
        return std::nullopt;
    if (data->IsObject() || data->IsArray())
        return CompactJson::write(*data);
    if (!data->IsString())
        return std::nullopt;
    // A string may itself hold JSON, so it is parsed as a document of its own, with the depth
    // limit counted afresh.
    const std::optional<ReplyDocument> parsed =
        ReplyDocument::parse(QByteArray(data->GetString(), static_cast<qsizetype>(data->GetStringLength())), nullptr);
    if (!parsed || !(parsed->root().IsObject() || parsed->root().IsArray()))
        return std::nullopt;
    return CompactJson::write(parsed->root());
}

std::optional<QJsonValue> parseJson(const QString& text)
{
    // Wrapping in an array lets scalars through the document parser too.
    QJsonParseError parseError{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + QByteArray("]"), &parseError);
    // Empty text wraps to "[]" and "1,2" to two elements; the size test refuses both.
    if (parseError.error != QJsonParseError::NoError || document.array().size() != 1)
        return std::nullopt;
    return document.array().first();
}

QString valueText(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isNull() || value.isUndefined())
        return QString();
    return CompactJson::write(value);
}

qint64 integerValue(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? 1 : 0;
    case QJsonValue::Double: {
        // toInteger() returns its default for a number that is no whole 64-bit value, so two
        // different defaults expose that case: 7 gives 7 twice, while 2.5 gives the minimum and
        // then the maximum and goes on to rounding.
        const qint64 exact = value.toInteger(std::numeric_limits<qint64>::min());
        if (exact == value.toInteger(std::numeric_limits<qint64>::max()))
            return exact;
        return roundedInteger(value.toDouble());
    }
    case QJsonValue::String:
        return decimalText(value.toString());
    default:
        return 0;
    }
}

}  // namespace ReplyTerms

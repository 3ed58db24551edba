#include "ReplyTerms.h"

#include "CompactJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>
#include <limits>

namespace ReplyTerms {

std::optional<QJsonObject> parseReply(const QByteArray& body, QString* error)
{
    // Read as UTF-8 text first, so that bytes which are not UTF-8 become replacement characters instead of
    // failing the whole reply.
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(QString::fromUtf8(body).toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("The reply is not JSON (%1 at offset %2)")
                         .arg(parseError.errorString())
                         .arg(parseError.offset);
        return std::nullopt;
    }
    if (!document.isObject()) {
        if (error)
            *error = QStringLiteral("The reply is not a JSON object");
        return std::nullopt;
    }
    return document.object();
}

std::optional<QJsonValue> parseJson(const QString& text)
{
    // Wrapping in an array lets scalars through the document parser too.
    QJsonParseError parseError{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + QByteArray("]"), &parseError);
    if (parseError.error != QJsonParseError::NoError || document.array().size() != 1)
        return std::nullopt;
    return document.array().first();
}

QString replyText(const QJsonObject& reply)
{
    return CompactJson::write(reply);
}

QString valueText(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isNull() || value.isUndefined())
        return QString();
    return CompactJson::write(value);
}

QString replyMessage(const QJsonObject& reply)
{
    return valueText(reply.value(QLatin1String("msg")));
}

bool successTest(const QJsonObject& reply)
{
    const QJsonValue success = reply.value(QLatin1String("success"));
    switch (success.type()) {
    case QJsonValue::Bool:
        return success.toBool();
    case QJsonValue::Double:
        return success.toDouble() != 0.0;
    case QJsonValue::String:
        return !success.toString().isEmpty();
    case QJsonValue::Object:
    case QJsonValue::Array:
        return true;
    default:
        return false;
    }
}

qint64 integerValue(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? 1 : 0;
    case QJsonValue::Double: {
        const qint64 exact = value.toInteger(std::numeric_limits<qint64>::min());
        if (exact == value.toInteger(std::numeric_limits<qint64>::max()))
            return exact;
        const double rounded = std::nearbyint(value.toDouble());  // default rounding: half to even
        if (!(rounded > -9.2e18 && rounded < 9.2e18))
            return 0;
        return static_cast<qint64>(rounded);
    }
    case QJsonValue::String: {
        bool ok = false;
        const qint64 parsed = value.toString().toLongLong(&ok, 10);
        return ok ? parsed : 0;
    }
    default:
        return 0;
    }
}

bool resultTest(const QJsonObject& reply)
{
    return integerValue(reply.value(QLatin1String("result"))) == 1;
}

QString dataText(const QJsonObject& reply)
{
    return valueText(reply.value(QLatin1String("data")));
}

std::optional<QString> dataObjectText(const QJsonObject& reply)
{
    const QJsonValue data = reply.value(QLatin1String("data"));
    if (data.isNull() || data.isUndefined())
        return std::nullopt;
    const std::optional<QJsonValue> parsed = parseJson(valueText(data));
    if (!parsed || !(parsed->isObject() || parsed->isArray()))
        return std::nullopt;
    return CompactJson::write(*parsed);
}

}  // namespace ReplyTerms

/*
 * Turns an operation given as a name and text arguments into a typed call on the client. The name
 * is looked up in the catalog, the text of the in-parameters goes through convert, and the values
 * are handed to the entry's invoke together with pointers for the out-parameters. JSON values are
 * first turned into text, so a call read from JSON meets the same range checks as one built by
 * hand. argumentError runs the same conversion without making a call.
 */
#include "client/OperationCall.h"

#include "base/Ipv4Address.h"
#include "client/FaceClient.h"
#include "client/OperationCatalog.h"

#include <QJsonValue>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Sets error only when it returns nullopt. The type held by the result must be the one argText or
// argInteger later asks for: qint64 for the integer kinds, bool for Bool, QString for the rest.
std::optional<ArgValue> convert(const ParamSpec& param, const QString& text, QString* error)
{
    auto integer = [&](qint64 min, qint64 max) -> std::optional<ArgValue> {
        const std::optional<qint64> value = parseDecimal(text, min, max);
        if (!value) {
            *error = QStringLiteral("--%1 takes a decimal integer from %2 to %3, not \"%4\"")
                         .arg(param.name)
                         .arg(min)
                         .arg(max)
                         .arg(text);
            return std::nullopt;
        }
        return ArgValue(*value);
    };
    switch (param.kind) {
    case ParamKind::Int32:
        return integer(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
    case ParamKind::Int64:
        return integer(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
    case ParamKind::UInt16:
        return integer(0, 65535);
    case ParamKind::Byte:
        return integer(0, 255);
    case ParamKind::Bool:
        if (text == QLatin1String("true"))
            return ArgValue(true);
        if (text == QLatin1String("false"))
            return ArgValue(false);
        *error = QStringLiteral("--%1 takes true or false, not \"%2\"").arg(param.name, text);
        return std::nullopt;
    case ParamKind::Ipv4:
        // Empty text passes, which agrees with the empty string an omitted address gets from
        // defaultValue.
        if (!text.isEmpty() && !Ipv4Address::isValid(text)) {
            *error = QStringLiteral("--%1: %2").arg(param.name, Ipv4Address::refusal(text));
            return std::nullopt;
        }
        break;
    case ParamKind::Text:
    case ParamKind::OutText:
        break;
    }
    return ArgValue(text);
}

// Must hold the same type that convert gives for the kind, because readers of InArgs throw on a
// mismatch.
ArgValue defaultValue(ParamKind kind)
{
    switch (kind) {
    case ParamKind::Int32:
    case ParamKind::Int64:
    case ParamKind::UInt16:
    case ParamKind::Byte:
        return qint64(0);
    case ParamKind::Bool:
        return false;
    default:
        return QString();
    }
}

CallOutcome usage(const QString& error)
{
    return CallOutcome::usage(error);
}

}  // namespace

QString argumentError(const ParamSpec& param, const QString& text)
{
    QString error;
    return convert(param, text, &error) ? QString() : error;
}

std::optional<qint64> parseDecimal(const QString& text, qint64 min, qint64 max)
{
    // Checked before toLongLong, which would also accept a leading plus or leading spaces. "007"
    // passes and gives 7.
    static const QRegularExpression pattern(QStringLiteral("^-?[0-9]+$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    // A number too large for qint64, such as 9223372036854775808, has the right form but leaves ok
    // false.
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

std::optional<OperationCall> operationCallFromJson(const QJsonObject& object, QString* error)
{
    const QJsonValue op = object.value(QLatin1String("op"));
    if (!op.isString() || op.toString().isEmpty()) {
        *error = QStringLiteral("\"op\" must be an operation name");
        return std::nullopt;
    }
    OperationCall call{op.toString(), {}};
    const QJsonValue args = object.value(QLatin1String("args"));
    if (args.isUndefined() || args.isNull())
        return call;
    if (!args.isObject()) {
        *error = QStringLiteral("\"args\" must be an object");
        return std::nullopt;
    }
    const QJsonObject members = args.toObject();
    // QJsonObject holds each key once and iterates in key order, so these arguments come out
    // sorted by name, not as written.
    for (auto it = members.begin(); it != members.end(); ++it) {
        const QJsonValue value = it.value();
        QString text;
        if (value.isString()) {
            text = value.toString();
        } else if (value.isBool()) {
            text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        } else if (value.isDouble()) {
            const double number = value.toDouble();
            // Above 2^53 a double no longer holds every integer, so larger numbers have to come as
            // JSON strings. 20.0 becomes "20", while 20.5 is refused. The bound also keeps the
            // cast to qint64 in range.
            if (std::floor(number) != number || std::abs(number) > 9007199254740992.0) {
                *error = QStringLiteral("argument \"%1\" must be a whole number").arg(it.key());
                return std::nullopt;
            }
            text = QString::number(static_cast<qint64>(number));
        } else {
            *error = QStringLiteral("argument \"%1\" must be a string, a number or a boolean").arg(it.key());
            return std::nullopt;
        }
        call.args.append({it.key(), text});
    }
    return call;
}

CallOutcome runOperationCall(TFaceClient& client, const OperationCall& call)
{
    const OperationEntry* entry = findOperation(call.op);
    if (!entry)
        return usage(QStringLiteral("unknown operation \"%1\"").arg(call.op));
    // A misspelt name is refused before any value is converted; otherwise it would be dropped and
    // its parameter would silently take the zero value.
    for (const auto& arg : call.args) {
        const QString& name = arg.first;
        const bool known = std::any_of(entry->params.begin(), entry->params.end(),
                                       [&name](const ParamSpec& p) { return p.name == name; });
        if (!known)
            return usage(QStringLiteral("%1 has no parameter --%2").arg(entry->name, name));
    }
    // Searches from the back, so the last of several equal names wins: length 5 followed by length
    // 20 gives 20, and the 5 is never converted. The pointer refers into call.args.
    auto given = [&](const QString& name) -> const QString* {
        for (auto it = call.args.crbegin(); it != call.args.crend(); ++it)
            if (it->first == name)
                return &it->second;
        return nullptr;
    };

    InArgs in;
    std::vector<QString> outValues;
    outValues.reserve(entry->params.size());
    // Each parameter that is not OutText adds exactly one element to in, given or not, since
    // entries read by position. DownloadImg with only ADestFile gets two empty strings first, so
    // its path is still at index 2.
    for (const ParamSpec& param : entry->params) {
        const QString* text = given(param.name);
        if (param.kind == ParamKind::OutText) {
            outValues.push_back(text ? *text : QString());
            continue;
        }
        if (!text) {
            in.push_back(defaultValue(param.kind));
            continue;
        }
        QString error;
        const std::optional<ArgValue> value = convert(param, *text, &error);
        if (!value)
            return usage(error);
        in.push_back(*value);
    }
    OutArgs out;
    // Pointers are taken after the last push_back, so growth of outValues cannot move the strings
    // they point to.
    for (QString& value : outValues)
        out.push_back(&value);

    CallOutcome outcome = entry->invoke(client, in, out);
    // The exchanges list their out-parameters; a call refused before it went out keeps the start values.
    if (outcome.out.isEmpty()) {
        // outIndex counts OutText parameters only, matching how outValues was filled. outUtf8 gets
        // an empty element for each, keeping it in step with out.
        size_t outIndex = 0;
        for (const ParamSpec& param : entry->params)
            if (param.kind == ParamKind::OutText) {
                outcome.out.append({param.name, std::move(outValues[outIndex++])});
                outcome.outUtf8.append(QByteArray());
            }
    }
    return outcome;
}

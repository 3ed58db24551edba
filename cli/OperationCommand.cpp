#include "OperationCommand.h"

#include "CtlOptions.h"
#include "FaceClient.h"
#include "OperationCatalog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cstdio>
#include <limits>
#include <map>

namespace {

QString jsonString(const QString& text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

const char* kindName(ParamKind kind)
{
    switch (kind) {
    case ParamKind::Text:
        return "text";
    case ParamKind::Int32:
        return "int32";
    case ParamKind::Int64:
        return "int64";
    case ParamKind::Byte:
        return "0..255";
    case ParamKind::Bool:
        return "true|false";
    case ParamKind::OutText:
        return "out text";
    }
    return "";
}

int usageError(const QString& message)
{
    std::fprintf(stderr, "miravelctl: %s\n", message.toUtf8().constData());
    return 2;
}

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
    case ParamKind::Byte:
        return integer(0, 255);
    case ParamKind::Bool:
        if (text == QLatin1String("true"))
            return ArgValue(true);
        if (text == QLatin1String("false"))
            return ArgValue(false);
        *error = QStringLiteral("--%1 takes true or false, not \"%2\"").arg(param.name, text);
        return std::nullopt;
    case ParamKind::Text:
    case ParamKind::OutText:
        break;
    }
    return ArgValue(text);
}

ArgValue defaultValue(ParamKind kind)
{
    switch (kind) {
    case ParamKind::Int32:
    case ParamKind::Int64:
    case ParamKind::Byte:
        return qint64(0);
    case ParamKind::Bool:
        return false;
    default:
        return QString();
    }
}

}  // namespace

int runOperationCommand(TFaceClient& client, const OperationEntry& entry, const QStringList& arguments)
{
    std::map<QString, QString> given;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (!arg.startsWith(QLatin1String("--")))
            return usageError(QStringLiteral("unexpected argument \"%1\" for %2").arg(arg, entry.name));
        const QString name = arg.mid(2);
        const auto param = std::find_if(entry.params.begin(), entry.params.end(),
                                        [&](const ParamSpec& p) { return p.name == name; });
        if (param == entry.params.end())
            return usageError(QStringLiteral("%1 has no parameter --%2").arg(entry.name, name));
        if (i + 1 >= arguments.size())
            return usageError(QStringLiteral("--%1 needs a value").arg(name));
        given[name] = arguments[++i];
    }

    InArgs in;
    std::vector<QString> outValues;
    outValues.reserve(entry.params.size());
    for (const ParamSpec& param : entry.params) {
        const auto it = given.find(param.name);
        if (param.kind == ParamKind::OutText) {
            outValues.push_back(it == given.end() ? QString() : it->second);
            continue;
        }
        if (it == given.end()) {
            in.push_back(defaultValue(param.kind));
            continue;
        }
        QString error;
        const std::optional<ArgValue> value = convert(param, it->second, &error);
        if (!value)
            return usageError(error);
        in.push_back(*value);
    }
    OutArgs out;
    for (QString& value : outValues)
        out.push_back(&value);

    const bool outcome = entry.invoke(client, in, out);

    QString line = QStringLiteral("{\"outcome\":%1,\"rltMsg\":%2,\"out\":{")
                       .arg(outcome ? QStringLiteral("true") : QStringLiteral("false"), jsonString(client.rltMsg));
    size_t outIndex = 0;
    for (const ParamSpec& param : entry.params) {
        if (param.kind != ParamKind::OutText)
            continue;
        if (outIndex > 0)
            line += QLatin1Char(',');
        line += jsonString(param.name) + QLatin1Char(':') + jsonString(outValues[outIndex]);
        ++outIndex;
    }
    line += QStringLiteral("}}\n");
    std::fputs(line.toUtf8().constData(), stdout);
    std::fflush(stdout);
    return outcome ? 0 : 1;
}

QString operationsHelp()
{
    QString help = QStringLiteral(
        "usage: miravelctl [--ip IP] [--pass PASSWORD] [--connect-timeout-ms N] [--read-timeout-ms N]\n"
        "                  [--url-root URL] [--version-no V] [--app-id ID] [--app-key KEY] [--app-secret SECRET]\n"
        "                  OPERATION [--NAME VALUE ...]\n"
        "\n"
        "The password may come from MIRAVEL_PASS, the cloud secret from MIRAVEL_APP_SECRET.\n"
        "Prints {\"outcome\":...,\"rltMsg\":...,\"out\":{...}}; exit 0 when the outcome is true, 1 when false,\n"
        "2 for a usage error, 3 when the cloud token gate stopped the operation.\n"
        "An out-parameter may be given its starting value like an in-parameter.\n"
        "\n"
        "Operations:\n");
    for (const OperationEntry& entry : operationCatalog()) {
        help += QStringLiteral("  ") + entry.name;
        for (const ParamSpec& param : entry.params)
            help += QStringLiteral(" [--%1 %2]").arg(param.name, QString::fromLatin1(kindName(param.kind)));
        help += QLatin1Char('\n');
    }
    return help;
}

#include "OperationCommand.h"

#include "CtlOptions.h"
#include "FaceClient.h"
#include "OperationCall.h"
#include "OperationCatalog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cstdio>
#include <algorithm>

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

}  // namespace

int runOperationCommand(TFaceClient& client, const OperationEntry& entry, const QStringList& arguments)
{
    OperationCall call{entry.name, {}};
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (!arg.startsWith(QLatin1String("--")))
            return usageError(QStringLiteral("unexpected argument \"%1\" for %2").arg(arg, entry.name));
        const QString name = arg.mid(2);
        const bool known = std::any_of(entry.params.begin(), entry.params.end(),
                                       [&](const ParamSpec& p) { return p.name == name; });
        if (!known)
            return usageError(QStringLiteral("%1 has no parameter --%2").arg(entry.name, name));
        if (i + 1 >= arguments.size())
            return usageError(QStringLiteral("--%1 needs a value").arg(name));
        call.args.append({name, arguments[++i]});
    }

    const CallResult result = runOperationCall(client, call);
    if (result.fault == CallFault::Usage)
        return usageError(result.error);

    QString line = QStringLiteral("{\"outcome\":%1,\"rltMsg\":%2,\"out\":{")
                       .arg(result.outcome ? QStringLiteral("true") : QStringLiteral("false"),
                            jsonString(result.rltMsg));
    for (qsizetype i = 0; i < result.out.size(); ++i) {
        if (i > 0)
            line += QLatin1Char(',');
        line += jsonString(result.out[i].first) + QLatin1Char(':') + jsonString(result.out[i].second);
    }
    line += QStringLiteral("}}\n");
    std::fputs(line.toUtf8().constData(), stdout);
    std::fflush(stdout);
    return result.outcome ? 0 : 1;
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

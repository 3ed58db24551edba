#include "cli/CtlOptions.h"

#include "base/Ipv4Address.h"

#include <limits>

std::optional<CtlOptions> parseCtlOptions(const QStringList& argv, QString* error)
{
    CtlOptions options;
    if (qEnvironmentVariableIsSet("MIRAVEL_PASS"))
        options.pass = qEnvironmentVariable("MIRAVEL_PASS");
    if (qEnvironmentVariableIsSet("MIRAVEL_APP_SECRET"))
        options.appSecret = qEnvironmentVariable("MIRAVEL_APP_SECRET");

    qsizetype i = 1;
    auto value = [&](const QString& name) -> std::optional<QString> {
        if (i + 1 >= argv.size()) {
            *error = QStringLiteral("%1 needs a value").arg(name);
            return std::nullopt;
        }
        i += 1;
        return argv[i];
    };
    auto milliseconds = [&](const QString& name, std::optional<int>& target) {
        const std::optional<QString> text = value(name);
        if (!text)
            return false;
        const std::optional<qint64> ms = parseDecimal(*text, 0, std::numeric_limits<int>::max());
        if (!ms) {
            *error = QStringLiteral("%1 takes a whole number of milliseconds, not \"%2\"").arg(name, *text);
            return false;
        }
        target = static_cast<int>(*ms);
        return true;
    };

    for (; i < argv.size(); ++i) {
        const QString& arg = argv[i];
        std::optional<QString>* textOption = nullptr;
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            options.help = true;
            continue;
        }
        if (arg == QLatin1String("--pass")) {
            const std::optional<QString> text = value(arg);
            if (!text)
                return std::nullopt;
            options.pass = *text;
            continue;
        }
        if (arg == QLatin1String("--connect-timeout-ms")) {
            if (!milliseconds(arg, options.connectTimeoutMs))
                return std::nullopt;
            continue;
        }
        if (arg == QLatin1String("--read-timeout-ms")) {
            if (!milliseconds(arg, options.readTimeoutMs))
                return std::nullopt;
            continue;
        }
        if (arg == QLatin1String("--max-time-ms")) {
            if (!milliseconds(arg, options.maxTimeMs))
                return std::nullopt;
            continue;
        }
        if (arg == QLatin1String("--batch")) {
            options.batch = true;
            continue;
        }
        if (arg == QLatin1String("--ip"))
            textOption = &options.ip;
        else if (arg == QLatin1String("--url-root"))
            textOption = &options.urlRoot;
        else if (arg == QLatin1String("--version-no"))
            textOption = &options.versionNo;
        else if (arg == QLatin1String("--app-id"))
            textOption = &options.appId;
        else if (arg == QLatin1String("--app-key"))
            textOption = &options.appKey;
        else if (arg == QLatin1String("--app-secret"))
            textOption = &options.appSecret;
        if (textOption) {
            const std::optional<QString> text = value(arg);
            if (!text)
                return std::nullopt;
            if (textOption == &options.ip && !Ipv4Address::isValid(*text)) {
                *error = QStringLiteral("--ip: ") + Ipv4Address::refusal(*text);
                return std::nullopt;
            }
            *textOption = *text;
            continue;
        }
        if (arg.startsWith(QLatin1String("--"))) {
            *error = QStringLiteral("unknown option %1").arg(arg);
            return std::nullopt;
        }
        options.command = arg;
        options.arguments = argv.mid(i + 1);
        break;
    }
    return options;
}

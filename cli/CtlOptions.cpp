/*
 * Turns miravelctl's argument list into a CtlOptions: values from the environment go in first, the
 * command line then overwrites them, and the first word that is no option becomes the command,
 * with the rest as its arguments. The accepted option names come from CommandTable::globalOptions,
 * so the name tests here must agree with that table. `error` is written without a null check, so
 * callers must pass a valid pointer.
 */
#include "cli/CtlOptions.h"

#include "base/Ipv4Address.h"
#include "cli/CommandArgs.h"
#include "cli/CommandTable.h"

#include <limits>

std::optional<CtlOptions> parseCtlOptions(const QStringList& argv, QString* error)
{
    CtlOptions options;
    if (qEnvironmentVariableIsSet("MIRAVEL_PASS"))
        options.pass = qEnvironmentVariable("MIRAVEL_PASS");
    // Set but empty counts as set, so an empty MIRAVEL_APP_SECRET still gives appSecret a value.
    if (qEnvironmentVariableIsSet("MIRAVEL_APP_SECRET"))
        options.appSecret = qEnvironmentVariable("MIRAVEL_APP_SECRET");

    // The options --help and the manual page list, from the one table.
    CommandSyntax syntax;
    for (const GlobalOption& option : CommandTable::globalOptions())
        (option.value.isEmpty() ? syntax.flags : syntax.valued) << option.name;
    syntax.flags << QStringLiteral("-h");
    syntax.stopAtWord = true;
    const std::optional<CommandArgs> args = CommandArgs::parse(argv.mid(1), syntax, error);
    if (!args)
        return std::nullopt;

    // In the order given, so that an option given twice keeps its last value and the first bad one is named.
    for (const auto& [name, text] : args->ordered) {
        std::optional<int>* milliseconds = name == QLatin1String("connect-timeout-ms") ? &options.connectTimeoutMs
            : name == QLatin1String("read-timeout-ms")                                 ? &options.readTimeoutMs
            : name == QLatin1String("max-time-ms")                                     ? &options.maxTimeMs
                                                                                       : nullptr;
        if (milliseconds) {
            // The upper limit makes the cast to int below lossless; 0 is accepted.
            const std::optional<qint64> ms = parseDecimal(text, 0, std::numeric_limits<int>::max());
            if (!ms) {
                *error = QStringLiteral("--%1 takes a whole number of milliseconds, not \"%2\"").arg(name, text);
                return std::nullopt;
            }
            *milliseconds = static_cast<int>(*ms);
        } else if (name == QLatin1String("batch-form")) {
            if (text != QLatin1String("escaped") && text != QLatin1String("reply")) {
                *error = QStringLiteral("--batch-form takes escaped or reply, not \"%1\"").arg(text);
                return std::nullopt;
            }
            options.batchForm =
                text == QLatin1String("reply") ? CtlOptions::BatchForm::Reply : CtlOptions::BatchForm::Escaped;
        } else if (name == QLatin1String("pass")) {
            options.pass = text;
        } else {
            // The last branch tests no name: a new valued option needs its own test here, or its
            // text would land in appSecret.
            std::optional<QString>* target = name == QLatin1String("ip") ? &options.ip
                : name == QLatin1String("url-root")                      ? &options.urlRoot
                : name == QLatin1String("version-no")                    ? &options.versionNo
                : name == QLatin1String("app-id")                        ? &options.appId
                : name == QLatin1String("app-key")                       ? &options.appKey
                                                                         : &options.appSecret;
            if (target == &options.ip && !Ipv4Address::isValid(text)) {
                *error = QStringLiteral("--ip: ") + Ipv4Address::refusal(text);
                return std::nullopt;
            }
            *target = text;
        }
    }
    options.help = args->has(QStringLiteral("help")) || args->flags.contains(QStringLiteral("-h"));
    options.batch = args->has(QStringLiteral("batch"));
    options.version = args->has(QStringLiteral("version"));
    // Tests for the option's presence, not for batchForm, since `--batch-form escaped` leaves the
    // same value as the default.
    if (args->has(QStringLiteral("batch-form")) && !options.batch) {
        *error = QStringLiteral("--batch-form is for --batch");
        return std::nullopt;
    }
    // Without a word, `command` stays empty, as with --help alone.
    if (!args->rest.isEmpty()) {
        options.command = args->rest.first();
        options.arguments = args->rest.mid(1);
    }
    return options;
}

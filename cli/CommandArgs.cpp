#include "cli/CommandArgs.h"

#include <QJsonDocument>
#include <cstdio>
#include <unistd.h>

std::optional<CommandArgs> CommandArgs::parse(const QStringList& arguments, const QStringList& valued,
                                              const QStringList& flags, QString* error)
{
    CommandArgs args;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (!arg.startsWith(QLatin1String("--"))) {
            args.words << arg;
            continue;
        }
        const QString name = arg.mid(2);
        if (flags.contains(name)) {
            args.flags << name;
        } else if (valued.contains(name)) {
            if (i + 1 >= arguments.size()) {
                *error = QStringLiteral("%1 needs a value").arg(arg);
                return std::nullopt;
            }
            args.values[name] << arguments[++i];
        } else {
            *error = QStringLiteral("unknown option %1").arg(arg);
            return std::nullopt;
        }
    }
    return args;
}

namespace CommandOutput {

void jsonLine(const QJsonObject& object)
{
    std::fputs((QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n').constData(), stdout);
    std::fflush(stdout);
}

void text(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void error(const QString& message)
{
    std::fprintf(stderr, "miravelctl: %s\n", message.toUtf8().constData());
}

int usage(const QString& message)
{
    error(message);
    return 2;
}

bool stderrIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace CommandOutput

/*
 * Sorts a command's arguments into options, flags and plain words by its CommandSyntax, and prints
 * what commands have to say. Parsing stops at the first error and hands back a message, which
 * parseOrSay prints through CommandOutput::usage. Option names are matched with their dashes but
 * stored without them, so has and value accept either spelling.
 */
#include "cli/CommandArgs.h"

#include "base/QtNoise.h"
#include "cli/JournalStream.h"

#include <QJsonDocument>
#include <cstdio>
#include <unistd.h>

namespace {

QString bare(const QString& name)
{
    return name.startsWith(QLatin1String("--")) ? name.mid(2) : name;
}

QStringList withDashes(const QStringList& names)
{
    QStringList dashed;
    for (const QString& name : names)
        dashed << (name.startsWith(QLatin1Char('-')) ? name : QStringLiteral("--") + name);
    return dashed;
}

}  // namespace

std::optional<CommandArgs> CommandArgs::parse(const QStringList& arguments, const CommandSyntax& syntax, QString* error)
{
    CommandArgs args;
    const auto fail = [&](const QString& text, const QString& argument) {
        *error = text.arg(argument);
        return std::nullopt;
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // The order of the tests matters: known options come first, so what is left with two
        // dashes is unknown. A single dash, as in -x, counts as a plain word.
        if (syntax.flags.contains(arg)) {
            args.flags << bare(arg);
        } else if (syntax.valued.contains(arg) || syntax.pairs.contains(arg)) {
            const int count = syntax.pairs.contains(arg) ? 2 : 1;
            // A lone "--port" at index 0 of one argument fails, as 0 + 1 >= 1. The value itself is
            // not looked at, so it may begin with dashes.
            if (i + count >= arguments.size())
                return fail(syntax.missingValue, arg);
            for (int n = 0; n < count; ++n)
                args.values[bare(arg)] << arguments[++i];
            // After the loop `i` stands on the last value taken. For a pair such as "--picture
            // NAME FILE" this list therefore gets FILE only, while `values` holds both.
            args.ordered.append({bare(arg), arguments[i]});
        } else if (arg.startsWith(QLatin1String("--"))) {
            return fail(syntax.unknownOption, arg);
        } else if (syntax.stopAtWord) {
            // The word itself goes into `rest`, and nothing after it is read as an option here.
            // `words` stays empty, so a minWords above 0 would fail.
            args.rest = arguments.mid(i);
            break;
        } else if (syntax.maxWords >= 0 && args.words.size() >= syntax.maxWords) {
            return fail(syntax.unexpectedWord.isEmpty() ? syntax.unknownOption : syntax.unexpectedWord, arg);
        } else {
            args.words << arg;
        }
    }
    if (args.words.size() < syntax.minWords) {
        *error = syntax.missingWords;
        return std::nullopt;
    }
    return args;
}

std::optional<CommandArgs> CommandArgs::parseOrSay(const QStringList& arguments, const CommandSyntax& syntax,
                                                   const char* who)
{
    QString error;
    std::optional<CommandArgs> args = parse(arguments, syntax, &error);
    if (!args)
        CommandOutput::usage(error, who);
    return args;
}

std::optional<CommandArgs> CommandArgs::parse(const QStringList& arguments, const QStringList& valued,
                                              const QStringList& flags, QString* error)
{
    CommandSyntax syntax;
    // Callers give names bare while the parser compares with dashes. Names that already have them
    // pass unchanged, so a CommandTable syntax works here too.
    syntax.valued = withDashes(valued);
    syntax.flags = withDashes(flags);
    return parse(arguments, syntax, error);
}

bool CommandArgs::has(const QString& name) const
{
    return values.contains(bare(name)) || flags.contains(bare(name));
}

QString CommandArgs::value(const QString& name, const QString& fallback) const
{
    const auto found = values.constFind(bare(name));
    // A repeated option counts with its last value; the earlier ones remain in `values`.
    return found == values.constEnd() ? fallback : found->last();
}

namespace CommandOutput {

void jsonLine(const QJsonObject& object)
{
    std::fputs((QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n').constData(), stdout);
    // Flushed per line, so a reader on a pipe gets a result when it is made and not when the
    // buffer fills.
    std::fflush(stdout);
}

void text(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void error(const QString& message, const char* who)
{
    const QString line = QString::fromUtf8(who) + QStringLiteral(": ") + message;
    std::fprintf(stderr, "%s\n",
                 JournalStream::tagged(STDERR_FILENO, JournalStream::kError, line).toUtf8().constData());
}

int usage(const QString& message, const char* who)
{
    error(message, who);
    return 2;
}

void quietQtNoise()
{
    QtNoise::dropRuntimeFolderNotice();
}

bool stderrIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

int help(const QString& help, bool asked)
{
    std::fputs(help.toUtf8().constData(), asked ? stdout : stderr);
    std::fflush(asked ? stdout : stderr);
    return asked ? 0 : 2;
}

}  // namespace CommandOutput

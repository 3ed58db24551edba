/*
 * Reads an existing event journal and prints what it holds, as single events or as health lines
 * for each device. run dispatches to the two commands; each parses its options, opens the journal
 * read-only through openExisting, and returns 2 for a usage error or 1 for a failed read or write.
 * The events list streams its rows, since a journal can be large, while printLines collects its
 * lines before printing any. parseOptions, openExisting and printLines also serve commands defined
 * elsewhere.
 */
#include "cli/JournalCommands.h"

#include "base/TimeText.h"
#include "cli/CommandArgs.h"
#include "cli/CommandTable.h"
#include "cli/CtlOptions.h"
#include "intake/EventExport.h"
#include "intake/EventJournal.h"

#include <QFileInfo>
#include <cstdio>

namespace JournalCommands {

namespace {

void printError(const QString& text)
{
    CommandOutput::error(text);
}

// All options are checked before the journal is opened, so a usage error returns 2 with nothing
// written to stdout.
int runEventsList(const QStringList& arguments)
{
    const auto options =
        parseOptions(arguments, CommandTable::syntax(QStringLiteral("events"), QStringLiteral("list")));
    if (!options)
        return 2;
    EventFilter filter;
    filter.kind = options->value(QStringLiteral("--kind"), QString());
    // An empty kind means no filter on it; a name outside this list is refused instead of quietly
    // matching nothing.
    if (!filter.kind.isEmpty() &&
        !QStringList{"attendance", "heartbeat", "imgreg", "push", "status"}.contains(filter.kind)) {
        printError(QStringLiteral("--kind is one of attendance, heartbeat, imgreg, push, status, not \"%1\"")
                       .arg(filter.kind));
        return 2;
    }
    filter.deviceKey = options->value(QStringLiteral("--device"), QString());
    filter.personId = options->value(QStringLiteral("--person"), QString());
    for (const char* name : {"--since", "--until"}) {
        const QString text = options->value(QString::fromLatin1(name));
        // A bound that is not given, or given empty, keeps the filter's default.
        if (text.isEmpty())
            continue;
        const std::optional<qint64> ms = TimeText::parse(text);
        if (!ms) {
            printError(QStringLiteral("%1 takes ISO 8601 or Unix milliseconds, not \"%2\"")
                           .arg(QString::fromLatin1(name), text));
            return 2;
        }
        (QLatin1String(name) == QLatin1String("--since") ? filter.sinceUtcMs : filter.untilUtcMs) = *ms;
    }
    const QString format = options->value(QStringLiteral("--format"), QStringLiteral("jsonl"));
    if (format != QLatin1String("jsonl") && format != QLatin1String("csv")) {
        printError(QStringLiteral("--format is jsonl or csv, not \"%1\"").arg(format));
        return 2;
    }
    EventJournal journal;
    if (!openExisting(journal, *options))
        return 1;
    const bool csv = format == QLatin1String("csv");
    // Written before any row is read, so an empty result still has its header. CSV lines end in
    // CRLF, the usual line end of that format.
    if (csv)
        std::fputs((EventExport::csvHeader() + QLatin1String("\r\n")).toUtf8().constData(), stdout);
    // Row by row as read: the first line at once and bounded memory whatever the journal holds. JSON lines are
    // written from the stored bytes into one buffer that every line reuses.
    bool written = true;
    QString error;
    QByteArray line;
    line.reserve(4096);
    // CSV goes through EventRow, JSON lines through StoredEventRow. Both callbacks return whether
    // the write worked, so that reading can stop when the output is gone; `written` keeps that
    // result apart from `read`, which tells of the journal.
    const bool read = csv ? journal.forEach(
                                filter,
                                [&](const EventRow& row) {
                                    const QString text = EventExport::csvRow(row) + QLatin1String("\r\n");
                                    written = std::fputs(text.toUtf8().constData(), stdout) >= 0;
                                    return written;
                                },
                                &error)
                          : journal.forEachStored(
                                filter,
                                [&](const StoredEventRow& row) {
                                    line.resize(0);  // keeps its room
                                    EventExport::appendJsonLine(line, row);
                                    line += '\n';
                                    written = std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()),
                                                          stdout) == static_cast<size_t>(line.size());
                                    return written;
                                },
                                &error);
    if (!read) {
        // Sends out the rows already buffered before the error is printed, so that on a shared
        // terminal the message follows them.
        std::fflush(stdout);
        printError(error);
        return 1;
    }
    // stdout is buffered, so a full disk may show up only at the flush; its result is part of the
    // exit status.
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}

// Supplies only the reading step; printLines handles the options, the opening and a reported
// error.
int runEventsHealth(const QStringList& arguments)
{
    const CommandSyntax& syntax = CommandTable::syntax(QStringLiteral("events"), QStringLiteral("health"));
    return printLines(arguments, syntax, [](const EventJournal& journal, QString* error) {
        QStringList lines;
        for (const DeviceHealth& device : journal.health(std::nullopt, 60000, error))
            lines.append(EventExport::healthJsonLine(device));
        return lines;
    });
}

}  // namespace

bool runsHere(const CtlOptions& options)
{
    // value(0) gives an empty string when there are no arguments, so a bare "events" is not taken
    // here.
    const QString what = options.arguments.value(0);
    return options.command == QLatin1String("events") &&
        (what == QLatin1String("list") || what == QLatin1String("health"));
}

int run(const CtlOptions& options)
{
    if (!runsHere(options))
        return -1;
    const QStringList rest = options.arguments.mid(1);
    // runsHere has already established that the first argument exists and is list or health, so
    // anything but list means health.
    return options.arguments.first() == QLatin1String("list") ? runEventsList(rest) : runEventsHealth(rest);
}

std::optional<CommandArgs> parseOptions(const QStringList& arguments, const CommandSyntax& row)
{
    // maxWords 0 refuses bare words; a subcommand that takes one has to remove it from the
    // arguments first.
    return CommandArgs::parseOrSay(arguments,
                                   {.valued = row.valued,
                                    .flags = row.flags,
                                    .maxWords = 0,
                                    .unknownOption = QStringLiteral("unknown argument %1")});
}

bool openExisting(EventJournal& journal, const CommandArgs& options, bool forWriting)
{
    const QString path = options.value(QStringLiteral("--journal"), EventJournal::defaultPath());
    // A folder or a missing file is caught before opening, so a mistyped --journal gets a message
    // of its own and is not passed on to an open for writing.
    if (QFileInfo(path).isDir()) {
        printError(QStringLiteral("the event journal cannot be opened: %1 is a folder, not a file").arg(path));
        return false;
    }
    if (!QFileInfo(path).isFile()) {
        printError(QStringLiteral("there is no event journal at %1").arg(path));
        return false;
    }
    QString error;
    if (!(forWriting ? journal.open(path, &error) : journal.openReadOnly(path, &error))) {
        printError(QStringLiteral("the event journal cannot be opened: %1").arg(error));
        return false;
    }
    return true;
}

// Nothing is printed until `read` has returned, so a failed read leaves stdout empty. The error
// text decides, not the number of lines: no lines and no error is a success with status 0.
int printLines(const QStringList& arguments, const CommandSyntax& syntax,
               const std::function<QStringList(const EventJournal& journal, QString* error)>& read)
{
    const auto options = parseOptions(arguments, syntax);
    if (!options)
        return 2;
    EventJournal journal;
    if (!openExisting(journal, *options))
        return 1;
    QString error;
    const QStringList lines = read(journal, &error);
    if (!error.isEmpty()) {
        printError(error);
        return 1;
    }
    for (const QString& line : lines)
        std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace JournalCommands

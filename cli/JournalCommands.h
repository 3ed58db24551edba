#pragma once

#include <QStringList>
#include <functional>
#include <optional>

class EventJournal;
struct CommandArgs;
struct CommandSyntax;
struct CtlOptions;

// events list and events health: the journal read, with nothing of the listener, the forwarding sinks or the
// keyring linked, so that miravelctl runs them itself. The other events subcommands share the journal's opening.
namespace JournalCommands {

// Whether `options` names a command run here (events list or events health).
bool runsHere(const CtlOptions& options);
// Runs events list or events health; -1 when `options` names neither.
int run(const CtlOptions& options);

// "--name value" options and bare flags of one subcommand, as its row of the command table names them;
// nullopt (with the message printed) on a usage error.
std::optional<CommandArgs> parseOptions(const QStringList& arguments, const CommandSyntax& row);
// Opens an existing journal (--journal, else the usual one) for reading only (a journal the user cannot write
// can be read), or with `forWriting` to change it; says why on stderr when it cannot.
bool openExisting(EventJournal& journal, const CommandArgs& options, bool forWriting = false);
// A command that opens the journal (--journal) and prints the lines `read` makes of it, one per line.
int printLines(const QStringList& arguments, const CommandSyntax& syntax,
               const std::function<QStringList(const EventJournal& journal, QString* error)>& read);

}  // namespace JournalCommands

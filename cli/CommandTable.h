#pragma once

#include "cli/CommandArgs.h"

#include <QString>
#include <QStringList>
#include <vector>

struct OperationEntry;
enum class ParamKind;

// One command of miravelctl beyond the client operations: where it stands, the options it parses and what its
// help says. The commands parse with `syntax`, and --help, the manual page and the bash completion are all
// written from these rows, so none of them can name an option the command does not take or miss one it does.
struct CommandRow {
    QString group;  // "events", "devices"; empty for a command of its own ("listen", "report")
    QString name;  // "list", or the command itself when it stands alone
    QString synopsis;  // what follows the words: "[--journal FILE] [--format jsonl|csv]"
    QString summary;  // one line for the manual's command list and the completion's comments
    QString description;  // the help's paragraph, unwrapped
    CommandSyntax syntax;  // the options it parses (with "--")
    QString section;  // the heading of its part of the help: "Event intake", "Roster"

    QString words() const;  // "events list", "listen"
};

// The global options before the operation or command.
struct GlobalOption {
    QString name;  // "--ip"
    QString value;  // "IP"; empty for a flag
    QString description;
};

namespace CommandTable {

const std::vector<CommandRow>& rows();
const std::vector<GlobalOption>& globalOptions();
const std::vector<QString>& sectionIntros();  // "Heading|intro" per section, in the help's order

// The row of `group name` (or of the single command `group` when `name` is empty or none has that name);
// null when there is none.
const CommandRow* find(const QString& group, const QString& name);
// The syntax of a row that exists (the program's own names: a missing one is a fault, caught by the tests).
const CommandSyntax& syntax(const QString& group, const QString& name = QString());
// The groups ("events", "devices", ...) and the commands that stand alone ("listen", "report").
QStringList groups();
QStringList standalone();

// --help: the operations, then every command.
QString help();
// One command's usage ("usage: miravelctl events list ...", then its paragraph); for --help after its words.
QString usage(const CommandRow& row);
QString groupUsage(const QString& group);
QString operationUsage(const OperationEntry& entry);

// A parameter's kind as the help and the manual name it: "text", "int32", "true|false".
const char* kindName(ParamKind kind);

// True when `arguments` (after the command's words) ask for help: "--help" or "-h" where an option stands, not
// as an option's value.
bool asksForHelp(const QStringList& arguments, const CommandSyntax& syntax);

// Text wrapped to `width` columns, every line after `indent` spaces.
QString wrapped(const QString& text, int indent, int width = 100);

}  // namespace CommandTable

#pragma once

#include <QCoreApplication>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

// The command line's own texts that a person reads beside the interface's (the listener's lines and messages
// speak the interface language; see ToolsMain): in the interface's catalogue under this name.
struct CommandTexts {
    Q_DECLARE_TR_FUNCTIONS(CommandTexts)
};

// How one command's arguments look, and the words its usage errors use (%1: the argument at fault).
struct CommandSyntax {
    QStringList valued;  // options followed by a value, "--port"
    QStringList flags;  // options on their own, "--dry-run"
    QStringList pairs;  // options followed by two values, "--picture NAME FILE"
    int minWords = 0;  // plain words the command needs
    int maxWords = -1;  // plain words it takes; -1 for any number, a further word is an unexpected one
    bool stopAtWord = false;  // the first plain word ends the options; it and the rest are `rest`
    QString unknownOption = QStringLiteral("unknown option %1");
    QString unexpectedWord;  // empty: as unknownOption
    QString missingValue = QStringLiteral("%1 needs a value");
    QString missingWords = QStringLiteral("missing argument");
};

// The arguments of a command as its syntax reads them: every miravelctl command group parses with this.
struct CommandArgs {
    QHash<QString, QStringList> values;  // by option name without "--", in the order given
    QStringList flags;  // without "--"
    QStringList words;
    QList<QPair<QString, QString>> ordered;  // every valued option as given, name without "--"
    QStringList rest;  // with stopAtWord: the first plain word and everything after it

    // Parses `arguments`; nullopt with `error` set on a usage error.
    static std::optional<CommandArgs> parse(const QStringList& arguments, const CommandSyntax& syntax, QString* error);
    // parse(), with a usage error said on stderr (as `who`) instead of handed back.
    static std::optional<CommandArgs> parseOrSay(const QStringList& arguments, const CommandSyntax& syntax,
                                                 const char* who = "miravelctl");
    // The common form: options not in `valued` or `flags` (names without "--") are a usage error.
    static std::optional<CommandArgs> parse(const QStringList& arguments, const QStringList& valued,
                                            const QStringList& flags, QString* error);

    // Names with or without "--".
    bool has(const QString& name) const;
    QString value(const QString& name, const QString& fallback = QString()) const;
};

// What every command group prints: result lines on stdout, errors and usage errors on stderr, the help.
namespace CommandOutput {
void jsonLine(const QJsonObject& object);  // one line on stdout, flushed
void text(const QString& text);  // as it is, on stdout
void error(const QString& message, const char* who = "miravelctl");  // "miravelctl: message" on stderr
int usage(const QString& message, const char* who = "miravelctl");  // error(), then 2
bool stderrIsTerminal();
// Keeps Qt's "QStandardPaths: XDG_RUNTIME_DIR not set" off stderr (a command line run over ssh or from cron has
// no runtime folder, and nothing here needs one); every other message of Qt goes on as before.
void quietQtNoise();
// `help` on stdout when it was asked for (exit 0), else on stderr as the answer to a wrong command (exit 2).
int help(const QString& help, bool asked);
}  // namespace CommandOutput

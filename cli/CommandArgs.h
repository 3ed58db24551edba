#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// The "--name value" and "--flag" arguments of a subcommand, and its plain words.
struct CommandArgs {
    QHash<QString, QStringList> values;  // by option name without "--", in the order given
    QStringList flags;
    QStringList words;

    // Parses `arguments`; options not in `valued` or `flags` are a usage error.
    static std::optional<CommandArgs> parse(const QStringList& arguments, const QStringList& valued,
                                            const QStringList& flags, QString* error);

    bool has(const QString& name) const { return values.contains(name) || flags.contains(name); }
    QString value(const QString& name, const QString& fallback = QString()) const
    {
        return values.contains(name) ? values.value(name).last() : fallback;
    }
};

namespace CommandOutput {
void jsonLine(const QJsonObject& object);  // one line on stdout, flushed
void text(const QString& text);  // as it is, on stdout
void error(const QString& message);  // "miravelctl: message" on stderr
int usage(const QString& message);  // error(), then 2
bool stderrIsTerminal();
}  // namespace CommandOutput

/*
 * Turns the command table and the operation catalog into two troff manual pages and a bash
 * completion script, returned as strings. The pages share helpers for the title, the commands,
 * exit status, environment and files; the page of miravelctl adds the global options and
 * operations, to which the other page only refers. Text from the tables goes through roff before
 * it enters a page, while the fixed sections are already written as troff. The script is a
 * template whose @NAME@ marks are replaced by word lists and case branches gathered from the same
 * tables.
 */
#include "cli/ManualPages.h"

#include "base/Version.h"
#include "cli/CommandTable.h"
#include "client/OperationCatalog.h"

#include <QRegularExpression>

namespace {

// Text as troff reads it: backslashes and minus signs escaped, no line taken for a request.
QString roff(const QString& text)
{
    QString out = text;
    // Backslashes go first, or those added for the minus signs would be escaped again: a-b\c
    // becomes a\-b\ec.
    out.replace(QLatin1Char('\\'), QLatin1String("\\e"));
    out.replace(QLatin1Char('-'), QLatin1String("\\-"));
    // The \& prints nothing but moves the dot or quote away from the line start, where troff looks
    // for requests. Only the start of the whole text is checked, so callers pass single lines.
    if (out.startsWith(QLatin1Char('.')) || out.startsWith(QLatin1Char('\'')))
        out.prepend(QLatin1String("\\&"));
    return out;
}

// A synopsis with its options in bold and the rest (values, brackets) in roman.
QString roffSynopsis(const QString& synopsis)
{
    QString out;
    // A letter must follow the dashes, so a bare "--" stays roman.
    static const QRegularExpression option(QStringLiteral("--[A-Za-z][A-Za-z0-9-]*"));
    qsizetype at = 0;
    // Text between matches is copied in roman and each match in bold: "[--limit N]" gives "[",
    // then \fB\-\-limit\fR, then " N]" from the return below. Each piece is escaped by itself, so
    // one that begins with a dot gets a \& in the middle of the line, which does not show.
    for (const QRegularExpressionMatch& match : option.globalMatch(synopsis)) {
        out += roff(synopsis.mid(at, match.capturedStart() - at));
        out += QStringLiteral("\\fB") + roff(match.captured()) + QStringLiteral("\\fR");
        at = match.capturedEnd();
    }
    return out + roff(synopsis.mid(at));
}

// The title line and the NAME section. The form "name \- summary" on one line is what the whatis
// index reads, so it must be kept.
QString header(const QString& name, const QString& summary)
{
    // One arg call with all values fills the places in a single pass, so a "%1" inside a summary
    // would not be taken for a place.
    return QStringLiteral(".TH %1 1 \"December 2026\" \"Miravel %2\" \"User Commands\"\n.SH NAME\n%3 \\- %4\n")
        .arg(name.toUpper(), QStringLiteral(MIRAVEL_VERSION), roff(name), roff(summary));
}

// The order of the intros decides the order of the page; within a section the rows keep their
// order in the table. A row whose section equals no intro's heading does not appear.
QString commandsSection()
{
    QString page = QStringLiteral(".SH COMMANDS\n");
    for (const QString& intro : CommandTable::sectionIntros()) {
        // An intro is "heading|text". The heading is both the title and the key that rows are
        // matched with, so the two must be spelled alike. The text is all that follows the first
        // bar, further bars included, and gets its full stop from the template.
        const QString heading = intro.section(QLatin1Char('|'), 0, 0);
        page += QStringLiteral(".SS %1\n%2.\n").arg(roff(heading), roff(intro.section(QLatin1Char('|'), 1)));
        for (const CommandRow& row : CommandTable::rows()) {
            if (row.section != heading)
                continue;
            // .TP takes the one line after it as the tag, so the command and its synopsis share
            // that line; the description below becomes the indented body.
            page += QStringLiteral(".TP\n\\fB%1\\fR %2\n%3\n")
                        .arg(roff(row.words()), roffSynopsis(row.synopsis), roff(row.description));
        }
    }
    return page;
}

// The text is fixed, so it has to follow the code by hand: 0 and 1 are returned by
// printOperationResult and runOperationBatch, 2 by runOperationCommand for arguments that do not
// parse.
QString exitStatus()
{
    return QStringLiteral(
        ".SH \"EXIT STATUS\"\n"
        ".TP\n.B 0\nThe outcome was true, every terminal or row succeeded, or a listener ended on a signal.\n"
        ".TP\n.B 1\nThe outcome was false (\\fBrltMsg\\fR says why), or some terminals or rows failed.\n"
        ".TP\n.B 2\nA usage error: an unknown operation, command or option, a missing or malformed value.\n"
        ".TP\n.B 3\nThe cloud token gate stopped the operation; its message is on standard error.\n");
}

// This text does not pass through roff, so a new entry must escape its own minus signs and
// backslashes. .BI sets its arguments in bold and italic by turns and joins them: "MIRAVEL_ KEY"
// prints as the single word MIRAVEL_KEY.
QString environment()
{
    return QStringLiteral(
        ".SH ENVIRONMENT\n"
        ".TP\n.B MIRAVEL_PASS\nThe terminal password when \\fB\\-\\-pass\\fR is not given (it then stays out of "
        "the process list).\n"
        ".TP\n.B MIRAVEL_APP_SECRET\nThe cloud application secret when \\fB\\-\\-app\\-secret\\fR is not given.\n"
        ".TP\n.B MIRAVEL_NEW_PASS\nThe new password of \\fBfleet new\\-password\\fR.\n"
        ".TP\n.B MIRAVEL_DATA_DIR\nThe data folder that holds the stores (default "
        "\\fI~/.local/share/Miravel\\fR).\n"
        ".TP\n.B MIRAVEL_SETTINGS\nThe settings file (default \\fI~/.config/miravel.ini\\fR).\n"
        ".TP\n.BI MIRAVEL_ KEY\nThe setting \\fIkey\\fR for this run, over the settings file "
        "(\\fBMIRAVEL_LANGUAGE=en\\fR, \\fBMIRAVEL_LISTENER_PORT=9902\\fR).\n"
        ".TP\n.B JOURNAL_STREAM\nSet by systemd: log lines carry their syslog priority (\\fB<6>\\fR, \\fB<4>\\fR, "
        "\\fB<3>\\fR).\n"
        ".TP\n.BR NOTIFY_SOCKET \", \" WATCHDOG_USEC\nSet by systemd for \\fBlisten\\fR: readiness, stopping and the "
        "watchdog are told there.\n");
}

// The paths are fixed text and not asked from the running program, so the page comes out the same
// whatever the settings of the machine that writes it. A default changed elsewhere must be changed
// here too.
QString files()
{
    return QStringLiteral(
        ".SH FILES\n"
        ".TP\n.I ~/.config/miravel.ini\nThe settings file (\\fBMIRAVEL_SETTINGS\\fR).\n"
        ".TP\n.I ~/.local/share/Miravel/events.db\nThe event journal (setting \\fBevent_journal_path\\fR).\n"
        ".TP\n.I ~/.local/share/Miravel/fleet.db\nThe device list; passwords live in the keyring only.\n"
        ".TP\n.I ~/.local/share/Miravel/roster.db\nThe roster, its photos in \\fIroster\\-photos/\\fR beside it.\n"
        ".TP\n.I ~/.local/share/Miravel/history.db\nThe history of exchanges (setting \\fBhistory_path\\fR).\n"
        ".TP\n.I ~/.local/share/Miravel/acceptance.db\nThe acceptance checks (setting \\fBacceptance_path\\fR).\n"
        ".TP\n.I /etc/miravel/miravel.ini\nThe settings file of the listener service.\n"
        ".TP\n.I /var/lib/miravel\nThe data folder of the listener service (its event journal).\n"
        ".TP\n.I /usr/lib/systemd/system/miravel\\-listen.service\nThe listener service: "
        "\\fBsystemctl enable \\-\\-now miravel\\-listen\\fR.\n");
}

}  // namespace

namespace ManualPages {

QString miravelctl()
{
    QString page = header(QStringLiteral("miravelctl"),
                          QStringLiteral("run face-recognition terminal and cloud operations from the shell"));
    // The two-letter font macros join their arguments without a space, so a space that is to show
    // stands inside quotes: .RI < " LINES" prints "< LINES".
    page += QStringLiteral(
        ".SH SYNOPSIS\n"
        ".B miravelctl\n.RI [ \"global options\" ]\n.I OPERATION\n.RB [ \\-\\- \\fINAME\\fR\n.IR VALUE \" ...]\"\n.br\n"
        ".B miravelctl\n.RI [ \"global options\" ]\n.B \\-\\-batch\n.RI < \" LINES\"\n.br\n"
        ".B miravelctl\n.RI [ \"global options\" ]\n.I COMMAND\n.RI [ options ]\n.br\n"
        ".B miravelctl\n.I OPERATION\n.RB | \" \\fICOMMAND\\fR \" \\-\\-help\n.br\n"
        ".B miravelctl \\-\\-version\n"
        ".SH DESCRIPTION\n"
        ".B miravelctl\nruns every operation of the Miravel client from the shell, for scripting and for "
        "commissioning many terminals in a batch, and the commands for the event intake, the site's terminals, "
        "the roster, the history and the site report. The operation is the name without the \\fBOffline_\\fR "
        "prefix; each \\fB\\-\\-\\fR\\fINAME\\fR is one of its parameter names. An operation prints one line of "
        "JSON, \\fB{\"outcome\":...,\"rltMsg\":...,\"out\":{...}}\\fR; the output is never translated, so scripts "
        "can rely on it. Messages go to standard error. \\fBevents list\\fR, \\fBevents health\\fR, "
        "\\fBhistory\\fR, \\fBdevices add\\fR and \\fBdevices list\\fR run in \\fBmiravelctl\\fR itself; the "
        "other \\fBdevices\\fR and \\fBfleet\\fR commands that reach the terminals or the keyring are run by "
        "\\fBmiravelctl\\-fleet\\fR (in \\fI/usr/libexec/miravel\\fR), every other command by "
        "\\fBmiravelctl\\-tools\\fR(1), which \\fBmiravelctl\\fR starts from its own folder.\n"
        ".SH OPTIONS\n");
    // With a value, the tag needs .BI and a quoted second argument that starts with a space;
    // without that space, name and value would print as one word.
    for (const GlobalOption& option : CommandTable::globalOptions()) {
        page += option.value.isEmpty()
            ? QStringLiteral(".TP\n.B %1\n%2\n").arg(roff(option.name), roff(option.description))
            : QStringLiteral(".TP\n.BI %1 \" %2\"\n%3\n")
                  .arg(roff(option.name), roff(option.value), roff(option.description));
    }
    page += QStringLiteral(".SH OPERATIONS\nEach takes its parameters as \\fB\\-\\-\\fR\\fINAME VALUE\\fR; "
                           "an out\\-parameter may be given its starting value like an in\\-parameter.\n");
    for (const OperationEntry& entry : operationCatalog()) {
        QString params;
        // Each parameter brings a leading space, and trimmed below takes off the first one: troff
        // breaks the line at a space in the first column.
        for (const ParamSpec& param : entry.params)
            params += QStringLiteral(" [\\fB\\-\\-%1\\fR \\fI%2\\fR]")
                          .arg(roff(param.name), roff(QString::fromLatin1(CommandTable::kindName(param.kind))));
        page += QStringLiteral(".TP\n.B %1\n%2\n").arg(roff(entry.name), params.trimmed());
    }
    page += commandsSection() + exitStatus() + environment() + files();
    // .EX and .EE keep the line breaks between them, so that a command is shown as typed and not
    // filled into the paragraph.
    page += QStringLiteral(".SH EXAMPLES\nOpen the door of the terminal at 192.168.1.20:\n.EX\n"
                           "MIRAVEL_PASS=12345678 miravelctl \\-\\-ip 192.168.1.20 openDoor\n.EE\n"
                           "The usage of one command:\n.EX\nmiravelctl events list \\-\\-help\n.EE\n"
                           ".SH \"SEE ALSO\"\n.BR Miravel (1),\n.BR miravelctl\\-tools (1),\n.BR miravel\\-sim (1),\n"
                           ".BR systemctl (1)\n");
    return page;
}

QString miravelctlTools()
{
    QString page = header(QStringLiteral("miravelctl-tools"),
                          QStringLiteral("the commands of miravelctl beyond the client operations"));
    page += QStringLiteral(
        ".SH SYNOPSIS\n.B miravelctl\\-tools\n.RI [ \"global options\" ]\n.I COMMAND\n.RI [ options ]\n"
        ".SH DESCRIPTION\n.B miravelctl\\-tools\nholds the event intake, fleet, roster, history, report and photo "
        "commands of \\fBmiravelctl\\fR(1) with the code they need, so that a single operation of "
        "\\fBmiravelctl\\fR starts quickly. \\fBmiravelctl\\fR starts it, with the same command line, from its "
        "own folder for every command it does not run itself; run by hand it behaves as \\fBmiravelctl\\fR "
        "does, and runs the client operations too. Its global options, the operations and the environment are "
        "those of \\fBmiravelctl\\fR(1).\n");
    // Built again from the same helpers, so the shared sections cannot differ between the two
    // pages.
    page += commandsSection() + exitStatus() + environment() + files();
    page += QStringLiteral(".SH \"SEE ALSO\"\n.BR miravelctl (1),\n.BR Miravel (1)\n");
    return page;
}

// Gathers the lists and branches first and fills the template last. When run, the script looks for
// the command among the words before the cursor, adds the second word if the command is a group,
// picks the options of that command, and then lets the previous word decide whether an option or a
// value is due.
QString bashCompletion()
{
    QStringList globals;
    for (const GlobalOption& option : CommandTable::globalOptions())
        globals << option.name;
    // Joined with "|" into a case pattern. The script skips the word after one of these; if an
    // option were missing here, its value would be taken for the command.
    QStringList valuedGlobals;
    for (const GlobalOption& option : CommandTable::globalOptions())
        if (!option.value.isEmpty())
            valuedGlobals << option.name;
    QStringList commands;
    QString operationCases;
    for (const OperationEntry& entry : operationCatalog()) {
        commands << entry.name;
        QStringList params;
        for (const ParamSpec& param : entry.params)
            params << QStringLiteral("--") + param.name;
        params << QStringLiteral("--help");
        // An operation "op" with parameters "ip" and "port" gives: op) opts="--ip --port --help";
        // every_valued=1 ;; The flag makes the script treat the word after any "--" word as a
        // value, so the parameters need not be in the list of valued options.
        operationCases += QStringLiteral("        %1) opts=\"%2\"; every_valued=1 ;;\n")
                              .arg(entry.name, params.join(QLatin1Char(' ')));
    }
    // What can stand as the first word besides an operation. The commands inside a group are left
    // out and offered only after the group's name.
    commands += CommandTable::standalone();
    commands += CommandTable::groups();
    commands << QStringLiteral("help");
    QString groupCases;
    // A branch here sets subs, which makes the script join the second word to the command before
    // it looks for options.
    for (const QString& group : CommandTable::groups()) {
        QStringList names;
        for (const CommandRow& row : CommandTable::rows())
            if (row.group == group)
                names << row.name;
        groupCases += QStringLiteral("        %1) subs=\"%2\" ;;\n").arg(group, names.join(QLatin1Char(' ')));
    }
    QString commandCases;
    QStringList valuedCommandOptions;
    for (const CommandRow& row : CommandTable::rows()) {
        const QStringList options = row.syntax.valued + row.syntax.pairs + row.syntax.flags + QStringList{"--help"};
        // Both kinds are followed by a value, so the script must not offer option names after
        // them; flags stay out of this list.
        valuedCommandOptions += row.syntax.valued + row.syntax.pairs;
        // The label is quoted because it can hold a space. The script compares it with
        // "$command$sub", where sub starts with a space, so "events" and "list" match the label
        // "events list".
        commandCases +=
            QStringLiteral("        \"%1\") opts=\"%2\" ;;\n").arg(row.words(), options.join(QLatin1Char(' ')));
    }
    // Several commands can share an option, and one pattern serves them all.
    valuedCommandOptions.removeDuplicates();

    // Order matters in the last case of the script: the first match wins, so the options that take
    // a file or folder stand before @VALUED_OPTIONS@, or they would offer nothing. The test
    // COMP_CWORD - 1 > start asks whether the previous word lies behind the command. With the
    // command at word 1 and the cursor at word 2 it is false, and the options are offered; at word
    // 3 it is true, and the previous word is examined.
    QString script = QStringLiteral(
        "# bash completion for miravelctl and miravelctl-tools -*- shell-script -*-\n"
        "# Written by `miravelctl-tools --print-completion` (Miravel @VERSION@) from the tables of its --help; do "
        "not edit.\n\n"
        "_miravelctl()\n{\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        "    COMPREPLY=()\n"
        "    local globals=\"@GLOBALS@\"\n"
        "    local commands=\"@COMMANDS@\"\n"
        "    local i command= sub= start=\n"
        "    # The command is the first word that is neither a global option nor its value.\n"
        "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        "        case ${COMP_WORDS[i]} in\n"
        "            @VALUED_GLOBALS@) ((i++)) ;;\n"
        "            -*) ;;\n"
        "            *) command=${COMP_WORDS[i]}; start=$i; break ;;\n"
        "        esac\n"
        "    done\n"
        "    if [[ -z $command ]]; then\n"
        "        case $prev in\n"
        "            @VALUED_GLOBALS@) return 0 ;;  # the value of a global option\n"
        "        esac\n"
        "        if [[ $cur == -* ]]; then\n"
        "            COMPREPLY=($(compgen -W \"$globals\" -- \"$cur\"))\n"
        "        else\n"
        "            COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\"))\n"
        "        fi\n"
        "        return 0\n"
        "    fi\n"
        "    local subs=\n"
        "    case $command in\n@GROUP_CASES@    esac\n"
        "    if [[ -n $subs ]]; then\n"
        "        if ((COMP_CWORD == start + 1)); then\n"
        "            COMPREPLY=($(compgen -W \"$subs\" -- \"$cur\"))\n"
        "            return 0\n"
        "        fi\n"
        "        sub=\" ${COMP_WORDS[start+1]}\"\n"
        "    fi\n"
        "    local opts= every_valued=\n"
        "    case \"$command$sub\" in\n@OPERATION_CASES@@COMMAND_CASES@    esac\n"
        "    if ((COMP_CWORD - 1 > start)) && [[ -n $every_valued && $prev == --* ]]; then\n"
        "        [[ $prev == --imgFile || $prev == --*File ]] && COMPREPLY=($(compgen -f -- \"$cur\"))\n"
        "        return 0  # an operation's parameter: its value\n"
        "    fi\n"
        "    if ((COMP_CWORD - 1 > start)); then\n"
        "        case $prev in\n"
        "            --imgFile|--journal|--csv|--plan|--report|--retry-failed|--out|--picture) "
        "COMPREPLY=($(compgen -f -- \"$cur\")); return 0 ;;\n"
        "            --photos) COMPREPLY=($(compgen -d -- \"$cur\")); return 0 ;;\n"
        "            @VALUED_OPTIONS@) return 0 ;;\n"
        "        esac\n"
        "    fi\n"
        "    COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
        "    return 0\n"
        "}\n"
        "complete -F _miravelctl miravelctl miravelctl-tools\n");
    const QStringList& valuedOptions = valuedCommandOptions;
    script.replace(QLatin1String("@VERSION@"), QStringLiteral(MIRAVEL_VERSION));
    // The opening @ belongs to the mark, so this leaves @VALUED_GLOBALS@ alone, where an
    // underscore stands before GLOBALS.
    script.replace(QLatin1String("@GLOBALS@"), globals.join(QLatin1Char(' ')));
    script.replace(QLatin1String("@COMMANDS@"), commands.join(QLatin1Char(' ')));
    script.replace(QLatin1String("@VALUED_GLOBALS@"), valuedGlobals.join(QLatin1Char('|')));
    // The branches bring their own indent and line break, which is why esac follows the marks
    // directly in the template.
    script.replace(QLatin1String("@GROUP_CASES@"), groupCases);
    script.replace(QLatin1String("@OPERATION_CASES@"), operationCases);
    script.replace(QLatin1String("@COMMAND_CASES@"), commandCases);
    script.replace(QLatin1String("@VALUED_OPTIONS@"), valuedOptions.join(QLatin1Char('|')));
    return script;
}

}  // namespace ManualPages

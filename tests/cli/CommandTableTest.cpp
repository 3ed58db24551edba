// The command table against what the programs do with it: every command's --help, the manual page, the bash
// completion (run in bash) and the parser all name the same options, and every operation of the catalog.
#include "cli/CommandTable.h"
#include "client/OperationCatalog.h"
#include "tests/support/ProgramRun.h"

#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString readFile(const char* path)
{
    QFile file(QString::fromUtf8(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return QString::fromUtf8(file.readAll());
}

ProgramRun ctl(const QStringList& arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // As over ssh or from cron: no runtime folder, and no word about it on stderr.
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    return runProgram(QString::fromUtf8(MIRAVELCTL_PATH), arguments, env);
}

// What the installed completion offers for `words` (the last one is being typed).
QSet<QString> complete(const QStringList& words)
{
    QString array;
    for (const QString& word : words)
        array += QStringLiteral(" '") + word + QLatin1Char('\'');
    const QString script = QStringLiteral("source '%1'; COMP_WORDS=(%2); COMP_CWORD=%3; _miravelctl; "
                                          "printf '%s\\n' \"${COMPREPLY[@]}\"")
                               .arg(QString::fromUtf8(COMPLETION_PATH), array)
                               .arg(words.size() - 1);
    const ProgramRun run = runProgram(QStringLiteral("bash"), {QStringLiteral("-c"), script});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    QSet<QString> offered;
    for (const QString& line : QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        offered.insert(line);
    return offered;
}

QSet<QString> optionsOf(const CommandRow& row)
{
    QSet<QString> options{QStringLiteral("--help")};
    for (const QStringList* list : {&row.syntax.valued, &row.syntax.flags, &row.syntax.pairs})
        for (const QString& option : *list)
            options.insert(option);
    return options;
}

// The options a synopsis names: "[--journal FILE | --no-journal]" names --journal and --no-journal.
QSet<QString> optionsIn(const QString& text)
{
    QSet<QString> found;
    static const QRegularExpression option(QStringLiteral("--[A-Za-z][A-Za-z0-9-]*"));
    for (const QRegularExpressionMatch& match : option.globalMatch(text))
        found.insert(match.captured());
    return found;
}

QString unroff(QString page)
{
    return page.replace(QLatin1String("\\-"), QLatin1String("-"))
        .replace(QLatin1String("\\fB"), QString())
        .replace(QLatin1String("\\fI"), QString())
        .replace(QLatin1String("\\fR"), QString());
}

}  // namespace

TEST(CommandTable, EverySynopsisNamesExactlyTheOptionsItsCommandParses)
{
    for (const CommandRow& row : CommandTable::rows()) {
        QSet<QString> parsed = optionsOf(row);
        parsed.remove(QStringLiteral("--help"));
        EXPECT_EQ(optionsIn(row.synopsis), parsed) << row.words().toStdString();
    }
}

TEST(CommandTable, EveryCommandsHelpIsItsUsageOnStdoutWithExitZero)
{
    for (const CommandRow& row : CommandTable::rows()) {
        const ProgramRun run = ctl(row.words().split(QLatin1Char(' ')) + QStringList{QStringLiteral("--help")});
        EXPECT_EQ(run.exitCode, 0) << row.words().toStdString() << run.err.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        EXPECT_TRUE(run.out.startsWith(("usage: miravelctl [global options] " + row.words()).toUtf8()))
            << run.out.toStdString();
        for (const QString& option : optionsOf(row))
            EXPECT_TRUE(option == QLatin1String("--help") || run.out.contains(option.toUtf8()))
                << row.words().toStdString() << " lacks " << option.toStdString();
    }
    for (const QString& group : CommandTable::groups()) {
        const ProgramRun run = ctl({group, QStringLiteral("--help")});
        EXPECT_EQ(run.exitCode, 0) << group.toStdString();
        for (const CommandRow& row : CommandTable::rows()) {
            if (row.group == group) {
                EXPECT_TRUE(run.out.contains(row.words().toUtf8())) << row.words().toStdString();
            }
        }
    }
}

TEST(CommandTable, HelpAfterAnOptionThatTakesAValueIsThatValue)
{
    // "--journal --help" names a journal file called --help: no usage, the command runs and finds no journal.
    const ProgramRun run = ctl({"events", "health", "--journal", "--help"});
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains("no event journal")) << run.err.toStdString();
}

TEST(CommandTable, EveryOperationsHelpIsItsUsageWithItsParameters)
{
    for (const OperationEntry& entry : operationCatalog()) {
        const ProgramRun run = ctl({entry.name, QStringLiteral("--help")});
        EXPECT_EQ(run.exitCode, 0) << entry.name.toStdString() << run.err.toStdString();
        EXPECT_TRUE(run.out.startsWith(("usage: miravelctl [global options] " + entry.name).toUtf8()));
        for (const ParamSpec& param : entry.params)
            EXPECT_TRUE(run.out.contains(("--" + param.name + ' ').toUtf8())) << param.name.toStdString();
    }
}

TEST(CommandTable, ParsersTakeTheTablesOptions)
{
    // An option the table names reaches the command's own checks: given without its value, the parser says it
    // needs one, never that it does not know it. One the table does not name is refused as unknown.
    for (const CommandRow& row : CommandTable::rows()) {
        if (row.name == QLatin1String("resizePhoto"))
            continue;  // parsed as an operation, by the catalog's entry
        QStringList words = row.words().split(QLatin1Char(' '));
        for (const QString& option : row.syntax.valued + row.syntax.pairs) {
            const ProgramRun run = ctl(words + QStringList{option});
            EXPECT_EQ(run.exitCode, 2) << row.words().toStdString() << ' ' << option.toStdString();
            EXPECT_FALSE(run.err.contains("unknown") || run.err.contains("no option") || run.err.contains("unexpected"))
                << row.words().toStdString() << ' ' << option.toStdString() << ": " << run.err.toStdString();
        }
        const ProgramRun unknown = ctl(words + QStringList{QStringLiteral("--no-such-option")});
        EXPECT_EQ(unknown.exitCode, 2) << row.words().toStdString();
    }
}

TEST(CommandTable, ManualPageNamesEveryOperationCommandAndOption)
{
    const QString page = unroff(readFile(MANPAGE_PATH));
    for (const char* section : {".SH OPTIONS", ".SH OPERATIONS", ".SH COMMANDS", ".SH \"EXIT STATUS\"",
                                ".SH ENVIRONMENT", ".SH FILES", ".SH \"SEE ALSO\""})
        EXPECT_TRUE(page.contains(QLatin1String(section))) << section;
    for (const char* name : {"MIRAVEL_PASS", "MIRAVEL_DATA_DIR", "MIRAVEL_SETTINGS", "MIRAVEL_ KEY", "events.db",
                             "fleet.db", "roster.db", "history.db", "/etc/miravel/miravel.ini", "/var/lib/miravel"})
        EXPECT_TRUE(page.contains(QLatin1String(name))) << name;
    for (const GlobalOption& option : CommandTable::globalOptions())
        EXPECT_TRUE(page.contains(option.name)) << option.name.toStdString();
    for (const OperationEntry& entry : operationCatalog()) {
        const qsizetype at = page.indexOf(QStringLiteral(".B %1\n").arg(entry.name));
        ASSERT_GE(at, 0) << entry.name.toStdString();
        const QString line = page.mid(at).section(QLatin1Char('\n'), 1, 1);
        for (const ParamSpec& param : entry.params)
            EXPECT_TRUE(line.contains("--" + param.name + ' '))
                << entry.name.toStdString() << ' ' << param.name.toStdString();
    }
    for (const CommandRow& row : CommandTable::rows()) {
        const qsizetype at = page.indexOf(QStringLiteral(".TP\n%1 ").arg(row.words()));
        const qsizetype bare = page.indexOf(QStringLiteral(".TP\n%1\n").arg(row.words()));
        ASSERT_TRUE(at >= 0 || bare >= 0) << row.words().toStdString();
        const QString entry = page.mid(std::max(at, bare)).section(QLatin1Char('\n'), 1, 1);
        QSet<QString> named = optionsIn(entry);
        QSet<QString> expected = optionsOf(row);
        expected.remove(QStringLiteral("--help"));
        EXPECT_EQ(named, expected) << row.words().toStdString();
    }
}

TEST(CommandTable, CompletionOffersEveryCommandSubcommandAndOption)
{
    QSet<QString> first = complete({"miravelctl", ""});
    for (const OperationEntry& entry : operationCatalog())
        EXPECT_TRUE(first.contains(entry.name)) << entry.name.toStdString();
    for (const QString& name : CommandTable::groups() + CommandTable::standalone())
        EXPECT_TRUE(first.contains(name)) << name.toStdString();
    QSet<QString> globals;
    for (const GlobalOption& option : CommandTable::globalOptions())
        globals.insert(option.name);
    EXPECT_EQ(complete({"miravelctl", "--"}), globals);
    // Global options and their values before the command are skipped.
    EXPECT_TRUE(complete({"miravelctl", "--ip", "127.0.0.1", "--batch", "ev"}).contains("events"));

    for (const QString& group : CommandTable::groups()) {
        QSet<QString> subs;
        for (const CommandRow& row : CommandTable::rows())
            if (row.group == group)
                subs.insert(row.name);
        EXPECT_EQ(complete({"miravelctl", group, ""}), subs) << group.toStdString();
    }
    for (const CommandRow& row : CommandTable::rows()) {
        QStringList words = QStringList{"miravelctl"} + row.words().split(QLatin1Char(' '));
        EXPECT_EQ(complete(words + QStringList{"--"}), optionsOf(row)) << row.words().toStdString();
        // After an option that takes a value nothing but (for files) a file name is offered.
        for (const QString& option : row.syntax.valued)
            EXPECT_FALSE(complete(words + QStringList{option, "--"}).contains(option)) << option.toStdString();
    }
    for (const OperationEntry& entry : operationCatalog()) {
        QSet<QString> params{QStringLiteral("--help")};
        for (const ParamSpec& param : entry.params)
            params.insert("--" + param.name);
        EXPECT_EQ(complete({"miravelctl", "--ip", "127.0.0.1", entry.name, "--"}), params) << entry.name.toStdString();
    }
}

TEST(CommandTable, EveryProgramSaysTheOneVersion)
{
    for (const char* program : {MIRAVELCTL_PATH, TOOLS_PATH, SIM_PATH, MIRAVEL_PATH}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const ProgramRun run = runProgram(QString::fromUtf8(program), {QStringLiteral("--version")}, env);
        EXPECT_EQ(run.exitCode, 0) << program;
        EXPECT_TRUE(run.out.trimmed().endsWith(" " PROJECT_VERSION)) << program << ": " << run.out.toStdString();
        // Each program names itself.
        EXPECT_TRUE(run.out.startsWith(QFileInfo(QString::fromUtf8(program)).completeBaseName().toUtf8() + ' '))
            << program << ": " << run.out.toStdString();
    }
}

TEST(CommandLineManners, StderrSpeaksOneLanguageWithTheLibrariesTextsInIt)
{
    // Another program's SQLite file given as the journal: the store's refusal (a text of the libraries, Chinese
    // at the source) reaches stderr inside miravelctl's own English message, in English as well.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString foreign = dir.filePath("other.db");
    const ProgramRun made = runProgram(
        QStringLiteral("python3"),
        {"-c", "import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); c.execute('create table other(x)'); c.commit()",
         foreign});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    const ProgramRun run = ctl({"events", "list", "--journal", foreign});
    EXPECT_EQ(run.exitCode, 1);
    const QString err = QString::fromUtf8(run.err);
    EXPECT_TRUE(err.contains("is not a Miravel event journal")) << err.toStdString();
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    EXPECT_FALSE(err.contains(han)) << err.toStdString();
}

TEST(CommandLineManners, TheWindowStartedWithoutARuntimeFolderSaysNothingAboutIt)
{
    // As from an ssh session or a service manager: no runtime folder. The window opens, is shown and closes,
    // and Qt's notice about the folder stays off stderr, as it does for the command line.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("MIRAVEL_SETTINGS"), dir.filePath(QStringLiteral("miravel.ini")));
    env.insert(QStringLiteral("MIRAVEL_DATA_DIR"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("MIRAVEL_EVENT_JOURNAL"), QStringLiteral("off"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    const ProgramRun run = runProgram(QStringLiteral(MIRAVEL_PATH), {QStringLiteral("--quit-when-shown")}, env);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("XDG_RUNTIME_DIR")) << run.err.toStdString();
}

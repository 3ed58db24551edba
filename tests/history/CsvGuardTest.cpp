/*
 * Checks five CSV writers against text that a spreadsheet would run as a formula. Each writer
 * function builds one record around a hostile string, by calling the formatter, going through the
 * roster database or running the command-line program, and returns the CSV in a Written. The
 * parameterized test gives each sample in kHostile to each writer, with a fresh temporary folder
 * per sample, and wants an apostrophe in front of the text. Where a writer also reads its CSV
 * back, the apostrophe must be gone again.
 */
#include "base/CsvText.h"
#include "fleet/JobReport.h"
#include "history/HistoryFormat.h"
#include "intake/EventExport.h"
#include "roster/RosterCsv.h"
#include "roster/RosterExport.h"
#include "roster/RosterStore.h"
#include "tests/support/ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

// Every CSV Miravel writes holds text that came from a terminal, a peer or an operator: none of it may reach
// a spreadsheet as a formula.
namespace {

// A writer given the hostile text puts it into one of its cells and hands back the whole CSV it wrote and
// what reading that CSV back gives for the cell (empty when the program does not read it back).
struct Written {
    QString csv;
    // No value skips the comparison, while an empty string is a value and fails it; a writer whose
    // reading back goes wrong therefore returns an empty string.
    std::optional<QString> readBack;
};

struct Writer {
    const char* name;
    std::function<Written(const QString& hostile, const QString& folder)> write;
};

Written eventsCsv(const QString& hostile, const QString&)
{
    EventRow row;
    row.event.kind = QStringLiteral("attendance");
    row.event.personId = hostile;
    row.event.fields << EventField{QStringLiteral("personName"), hostile};
    // The header goes first so that the first cell of the row follows a line feed, one of the cell
    // starts the test searches for.
    return {EventExport::csvHeader() + QStringLiteral("\r\n") + EventExport::csvRow(row), {}};
}

Written devicesCsv(const QString& hostile, const QString& folder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MIRAVEL_DATA_DIR"), folder);
    const QString ctl = QString::fromUtf8(MIRAVELCTL_PATH);
    const ProgramRun add =
        runProgram(ctl, {"devices", "add", "--name", "gate", "--ip", "127.0.15.90", "--note", hostile}, env);
    EXPECT_EQ(add.exitCode, 0) << add.err.toStdString();
    const ProgramRun list = runProgram(ctl, {"devices", "list", "--format", "csv"}, env);
    EXPECT_EQ(list.exitCode, 0) << list.err.toStdString();
    return {QString::fromUtf8(list.out), {}};
}

Written reportCsv(const QString& hostile, const QString&)
{
    JobReport report;
    StepRecord step;
    step.terminal = QStringLiteral("gate");
    step.ip = QStringLiteral("127.0.15.90");
    step.step = QStringLiteral("1:setConfig");
    step.message = hostile;
    report.steps << step;
    const QByteArray csv = report.toCsv();
    QString error;
    const std::optional<JobReport> read = JobReport::fromCsv(csv, &error);
    EXPECT_TRUE(read) << error.toStdString();
    return {QString::fromUtf8(csv), read && !read->steps.isEmpty() ? read->steps.first().message : QString()};
}

Written rosterCsv(const QString& hostile, const QString& folder)
{
    QString error;
    const auto store = RosterStore::open(QDir(folder).filePath(QStringLiteral("roster.db")),
                                         QDir(folder).filePath(QStringLiteral("photos")), &error);
    EXPECT_TRUE(store) << error.toStdString();
    // EXPECT_TRUE does not leave the function, so this return keeps the null store from being
    // used; the empty CSV then fails the apostrophe check.
    if (!store)
        return {};
    RosterPerson person;
    person.id = QStringLiteral("1001");
    person.name = hostile;
    EXPECT_TRUE(store->save({person}, &error)) << error.toStdString();
    const QString path = QDir(folder).filePath(QStringLiteral("export.csv"));
    int count = 0;
    EXPECT_TRUE(RosterExport::write(*store, path, QDir(folder).filePath(QStringLiteral("out")), &error, &count))
        << error.toStdString();
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QString csv = QString::fromUtf8(file.readAll().mid(3));  // past the byte-order mark
    const QList<RosterCsv::Record> records = RosterCsv::parse(csv);
    // One header and one person make two records, and the name is taken from field 1. Any other
    // shape gives an empty string, which cannot equal a hostile text.
    return {csv, records.size() == 2 && records[1].fields.size() > 1 ? records[1].fields[1] : QString()};
}

Written historyCsv(const QString& hostile, const QString&)
{
    HistoryEntry entry;
    entry.ip = QStringLiteral("127.0.15.90");
    entry.op = QStringLiteral("findPerson");
    entry.args << qMakePair(QStringLiteral("id"), hostile);
    entry.message = hostile;
    return {HistoryFormat::csvHeader() + QStringLiteral("\r\n") + HistoryFormat::csvLine(entry), {}};
}

const Writer kWriters[] = {
    {"events", eventsCsv},        {"devices", devicesCsv}, {"fleet and sync report", reportCsv},
    {"roster export", rosterCsv}, {"history", historyCsv},
};

// Four samples open with a formula sign, two with a tab or a carriage return; the first also holds
// quotes and a comma, so its cell has to be quoted as well.
const char* const kHostile[] = {
    "=HYPERLINK(\"http://127.0.0.1/\",\"x\")", "+1+1", "-2+3", "@SUM(A1)", "\tcmd", "\rcmd"};

class CsvGuard : public ::testing::TestWithParam<Writer> { };

TEST_P(CsvGuard, ACellThatLooksLikeAFormulaIsWrittenAsText)
{
    for (const char* text : kHostile) {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString hostile = QString::fromUtf8(text);
        const Written written = GetParam().write(hostile, folder.path());
        SCOPED_TRACE(hostile.toStdString());
        // As it stands in the file: quotes doubled inside a quoted cell.
        const QString inFile = QString(hostile).replace(QLatin1Char('"'), QStringLiteral("\"\""));
        // A text =A("x") would stand in the file as '=A(""x""), so the search finds it whether or
        // not quotes surround the cell.
        EXPECT_TRUE(written.csv.contains(QLatin1Char('\'') + inFile)) << written.csv.toStdString();
        // One cell could have its apostrophe and another lack it, as events and history carry the
        // text twice. A bare copy right after a comma or line feed, with or without an opening
        // quote, fails here.
        for (const char* cellStart : {",", "\n", ",\"", "\n\""})
            EXPECT_FALSE(written.csv.contains(QLatin1String(cellStart) + inFile)) << written.csv.toStdString();
        if (written.readBack) {
            EXPECT_EQ(*written.readBack, hostile);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, CsvGuard, ::testing::ValuesIn(kWriters),
                         [](const ::testing::TestParamInfo<Writer>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "roster export" becomes roster_export.
                             QString name = QString::fromLatin1(info.param.name);
                             name.replace(QLatin1Char(' '), QLatin1Char('_'));
                             return name.toStdString();
                         });

}  // namespace

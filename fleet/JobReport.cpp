/*
 * Turns the step rows of a run into JSON lines or CSV and back, and answers which steps and
 * terminals have nothing left to do. Both formats take their outcome words from one table, so what
 * the writers put out the readers can map back. The writer picks the format by file name, while
 * the reader looks at the content, so a renamed report still loads. Only the step rows travel
 * through a file: a report read back has no summaries and its cancelled flag is false.
 */
#include "fleet/JobReport.h"

#include "base/CsvText.h"
#include "fleet/ResultWords.h"

#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <algorithm>

namespace {

struct OutcomeName {
    StepOutcome outcome;
    const char* text;
};

// Searched in both directions, by outcome when writing and by word when reading. An outcome
// without a row here would be written as an empty string, and the readers would then reject the
// whole report.
constexpr OutcomeName kOutcomeNames[] = {
    {StepOutcome::Ok, "ok"},
    {StepOutcome::Refused, "refused"},
    {StepOutcome::Transport, "transport"},
    {StepOutcome::Usage, "usage"},
    {StepOutcome::Failed, "failed"},
    {StepOutcome::NotRun, "not-run"},
    {StepOutcome::Cancelled, "cancelled"},
    {StepOutcome::Skipped, "skipped"},
};

// The order is part of the file format: toCsv lists its values in this order, and fromCsv compares
// the header with it exactly and picks fields by index (4 is the outcome). Change all three
// together.
const QStringList kCsvColumns{QStringLiteral("terminal"),   QStringLiteral("ip"),      QStringLiteral("serial"),
                              QStringLiteral("step"),       QStringLiteral("outcome"), QStringLiteral("rltMsg"),
                              QStringLiteral("durationMs"), QStringLiteral("attempts")};

// fromJsonLines looks up these same keys. It insists only on "terminal" and a known "outcome", so
// any other key renamed on one side would silently read as empty or 0.
QJsonObject stepJson(const StepRecord& row)
{
    return QJsonObject{{QStringLiteral("terminal"), row.terminal},
                       {QStringLiteral("ip"), row.ip},
                       {QStringLiteral("serial"), row.serial},
                       {QStringLiteral("step"), row.step},
                       {QStringLiteral("outcome"), stepOutcomeText(row.outcome)},
                       {QStringLiteral("rltMsg"), row.message},
                       {QStringLiteral("durationMs"), row.durationMs},
                       {QStringLiteral("attempts"), row.attempts}};
}

}  // namespace

QString stepOutcomeText(StepOutcome outcome)
{
    for (const OutcomeName& name : kOutcomeNames)
        if (name.outcome == outcome)
            return QString::fromLatin1(name.text);
    return QString();
}

// The match is exact and case-sensitive: "ok" gives Ok, "OK" gives nullopt.
std::optional<StepOutcome> stepOutcomeFrom(const QString& text)
{
    for (const OutcomeName& name : kOutcomeNames)
        if (text == QLatin1String(name.text))
            return name.outcome;
    return std::nullopt;
}

bool stepDone(StepOutcome outcome)
{
    return outcome == StepOutcome::Ok || outcome == StepOutcome::Skipped;
}

QString terminalOutcomeText(TerminalOutcome outcome)
{
    switch (outcome) {
    case TerminalOutcome::Succeeded:
        return QStringLiteral("ok");
    case TerminalOutcome::Failed:
        return QStringLiteral("failed");
    case TerminalOutcome::Cancelled:
        return QStringLiteral("cancelled");
    case TerminalOutcome::Skipped:
        return QStringLiteral("skipped");
    }
    return QString();
}

QString TerminalSummary::resultLine() const
{
    return ResultWords::endLine(ResultWords::endData(*this));
}

QJsonObject TerminalSummary::toJson() const
{
    QJsonObject object{
        {QStringLiteral("terminal"), terminal},     {QStringLiteral("ip"), ip},
        {QStringLiteral("serial"), serial},         {QStringLiteral("outcome"), terminalOutcomeText(outcome)},
        {QStringLiteral("stepsOk"), stepsOk},       {QStringLiteral("steps"), stepsTotal},
        {QStringLiteral("failedStep"), failedStep}, {QStringLiteral("rltMsg"), message},
        {QStringLiteral("durationMs"), durationMs}};
    // Inserted last, so an extra value with the same key as a standard field replaces that field.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

// A cancelled run never counts as a success, even if each terminal finished. With no summaries, as
// after reading a file, the result depends on the cancelled flag alone and says nothing about the
// step rows.
bool JobReport::allSucceeded() const
{
    return !cancelled && std::all_of(terminals.begin(), terminals.end(), [](const TerminalSummary& t) {
        return t.outcome == TerminalOutcome::Succeeded || t.outcome == TerminalOutcome::Skipped;
    });
}

QList<StepRecord> JobReport::stepsOf(const QString& terminal) const
{
    QList<StepRecord> rows;
    for (const StepRecord& row : steps)
        if (row.terminal == terminal)
            rows << row;
    return rows;
}

bool JobReport::terminalDone(const QString& terminal) const
{
    const QList<StepRecord> rows = stepsOf(terminal);
    // all_of is true for an empty list, so without the first test a terminal the report has never
    // heard of would count as done. Rows "ok" and "skipped" give true; "ok" and "not-run" give
    // false.
    return !rows.isEmpty() &&
        std::all_of(rows.begin(), rows.end(), [](const StepRecord& r) { return stepDone(r.outcome); });
}

bool JobReport::stepDoneFor(const QString& terminal, const QString& step) const
{
    // One finished row is enough here, even if another row of the same step failed, whereas
    // terminalDone needs all rows finished.
    return std::any_of(steps.begin(), steps.end(), [&](const StepRecord& r) {
        return r.terminal == terminal && r.step == step && stepDone(r.outcome);
    });
}

QByteArray JobReport::toJsonLines() const
{
    QByteArray text;
    // The compact form keeps each object on one line, and a line break inside a message is
    // escaped, so fromJsonLines can split at line breaks.
    for (const StepRecord& row : steps)
        text += QJsonDocument(stepJson(row)).toJson(QJsonDocument::Compact) + '\n';
    return text;
}

QByteArray JobReport::toCsv() const
{
    QString text = CsvText::record(kCsvColumns);
    for (const StepRecord& row : steps)
        text += CsvText::record({row.terminal, row.ip, row.serial, row.step, stepOutcomeText(row.outcome), row.message,
                                 QString::number(row.durationMs), QString::number(row.attempts)});
    return text.toUtf8();
}

bool JobReport::write(const QString& path, QString* error) const
{
    QSaveFile file(path);
    const QByteArray text = path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive) ? toCsv() : toJsonLines();
    // The data goes to a temporary file that replaces the target only in commit(). Leaving after a
    // failed open or short write discards it and keeps the earlier report.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("cannot write the report %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// Unlike in write, error must not be null here or in the two parsers.
std::optional<JobReport> JobReport::read(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the report %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    const QByteArray text = file.readAll();
    const QByteArray start = text.trimmed().left(1);
    // A blank file goes to the JSON parser and gives a report without rows; the CSV parser would
    // complain about the missing header.
    return start == "{" || start.isEmpty() ? fromJsonLines(text, error) : fromCsv(text, error);
}

std::optional<JobReport> JobReport::fromJsonLines(const QByteArray& text, QString* error)
{
    JobReport report;
    int lineNumber = 0;
    for (const QByteArray& line : text.split('\n')) {
        // Counted before blank lines are skipped, so the number in an error matches the line in
        // the file.
        ++lineNumber;
        if (line.trimmed().isEmpty())
            continue;
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
        // Text that does not parse gives an empty object, so the lookups are harmless and one test
        // below catches each kind of bad line.
        const QJsonObject object = document.object();
        const std::optional<StepOutcome> outcome = stepOutcomeFrom(object.value(QLatin1String("outcome")).toString());
        if (!document.isObject() || !outcome || !object.value(QLatin1String("terminal")).isString()) {
            *error = QStringLiteral("report line %1 is not a step row").arg(lineNumber);
            return std::nullopt;
        }
        StepRecord row;
        row.terminal = object.value(QLatin1String("terminal")).toString();
        row.ip = object.value(QLatin1String("ip")).toString();
        row.serial = object.value(QLatin1String("serial")).toString();
        row.step = object.value(QLatin1String("step")).toString();
        row.outcome = *outcome;
        row.message = object.value(QLatin1String("rltMsg")).toString();
        row.durationMs = object.value(QLatin1String("durationMs")).toInteger();
        row.attempts = object.value(QLatin1String("attempts")).toInt();
        report.steps << row;
    }
    return report;
}

std::optional<JobReport> JobReport::fromCsv(const QByteArray& text, QString* error)
{
    const std::optional<QList<QStringList>> records = CsvText::records(QString::fromUtf8(text), error);
    if (!records)
        return std::nullopt;
    if (records->isEmpty() || records->first() != kCsvColumns) {
        *error =
            QStringLiteral("the CSV report does not start with the line %1").arg(kCsvColumns.join(QLatin1Char(',')));
        return std::nullopt;
    }
    JobReport report;
    for (qsizetype i = 1; i < records->size(); ++i) {
        const QStringList& fields = records->at(i);
        const std::optional<StepOutcome> outcome =
            fields.size() == kCsvColumns.size() ? stepOutcomeFrom(fields[4]) : std::nullopt;
        if (!outcome) {
            *error = QStringLiteral("CSV report record %1 is not a step row").arg(i + 1);
            return std::nullopt;
        }
        // Filled by position, so this depends on the declaration order of StepRecord. A number
        // that does not parse becomes 0.
        report.steps << StepRecord{
            fields[0], fields[1], fields[2], fields[3], *outcome, fields[5], fields[6].toLongLong(), fields[7].toInt()};
    }
    return report;
}

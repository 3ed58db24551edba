#pragma once

#include "fleet/StepSaid.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// How one step of a run ended.
enum class StepOutcome {
    Ok,
    Refused,  // the terminal answered and said no (or its reply was unusable)
    Transport,  // no usable reply after every attempt
    Usage,  // the step could not be sent (unknown operation or parameter, a bad value)
    Failed,  // a failure outside any operation (no password, a file that cannot be read)
    NotRun,  // after an earlier failure on the same terminal
    Cancelled,
    Skipped,  // done in the run the retry is based on
};

QString stepOutcomeText(StepOutcome outcome);  // "ok", "refused", "transport", "usage", "failed", ...
std::optional<StepOutcome> stepOutcomeFrom(const QString& text);
// Ok and Skipped: nothing left to do for the step.
bool stepDone(StepOutcome outcome);

// One row of the report: one step on one terminal.
struct StepRecord {
    QString terminal;
    QString ip;
    QString serial;
    QString step;  // "1:setConfig"; empty for a failure of the terminal outside its steps
    StepOutcome outcome = StepOutcome::NotRun;
    QString message;  // the step's rltMsg text (the field "rltMsg" of the report), or why it was not run
    qint64 durationMs = 0;
    int attempts = 0;
    StepSaid said;  // what the terminal said (not kept in the report's files)
};

enum class TerminalOutcome { Succeeded, Failed, Cancelled, Skipped };
QString terminalOutcomeText(TerminalOutcome outcome);  // "ok", "failed", "cancelled", "skipped"

// One terminal's end: what miravelctl prints as its result line.
struct TerminalSummary {
    QString terminal;
    QString ip;
    QString serial;
    TerminalOutcome outcome = TerminalOutcome::Failed;
    int stepsOk = 0;
    int stepsTotal = 0;
    QString failedStep;
    QString message;  // rltMsg of the failed step, or why the terminal failed
    StepSaid said;  // what the terminal said in the failed step
    qint64 durationMs = 0;
    qint64 answeredUtcMs = 0;  // when the terminal last answered in this run; 0 never
    QJsonObject extra;  // what the task added (a clock offset, a new password's fate)

    QJsonObject toJson() const;
    // The device list's "last result" in the interface language (at most 300 characters): "ok 3/3", or
    // "failed 1:SetTime: SetTime refused: wrong password" with what the terminal said, never its reply's JSON.
    QString resultLine() const;
};

// The result of a run: every step row in the order the terminals finished, and one summary per terminal in
// the order of the run's terminal list.
struct JobReport {
    QList<StepRecord> steps;
    QList<TerminalSummary> terminals;
    bool cancelled = false;

    bool allSucceeded() const;
    QList<StepRecord> stepsOf(const QString& terminal) const;
    // A terminal of an earlier run with nothing left to do: it has rows and every row is done.
    bool terminalDone(const QString& terminal) const;
    bool stepDoneFor(const QString& terminal, const QString& step) const;

    QByteArray toJsonLines() const;  // one object per step row
    QByteArray toCsv() const;  // a header line, then one line per step row
    // By the file name: ".csv" writes CSV, anything else JSON lines. Written whole or not at all.
    bool write(const QString& path, QString* error) const;
    // Reads the step rows of either form (the summaries stay empty).
    static std::optional<JobReport> read(const QString& path, QString* error);
    static std::optional<JobReport> fromJsonLines(const QByteArray& text, QString* error);
    static std::optional<JobReport> fromCsv(const QByteArray& text, QString* error);
};

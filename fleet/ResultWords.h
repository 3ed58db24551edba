#pragma once

#include "fleet/StepSaid.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QString>

struct FleetDevice;
struct TerminalSummary;

// A step's end in words of the interface language: a terminal's refusal as what it said, framed by the
// operation it refused ("SetTime refused: wrong password"), never the reply's JSON; a fault on the way, or a
// step's own text, as it is. The device list's last result, the run and sync rows and the roster's copy say it
// this way; the reports' "rltMsg" keep the text as it came.
class ResultWords {
    Q_DECLARE_TR_FUNCTIONS(ResultWords)

public:
    // `text` is the step's text as the reports keep it, `said` what the terminal said in it.
    static QString step(const QString& text, const StepSaid& said);
    // A terminal's summary line: "ok 3/3", "failed 1:SetTime: SetTime refused: wrong password".
    static QString outcomeLine(const QString& outcome, int stepsOk, int stepsTotal, const QString& failedStep,
                               const QString& text, const StepSaid& said);

    // A terminal's end as the device list keeps it, and its line from that in the language of the reader.
    static QJsonObject endData(const TerminalSummary& summary);
    static QString endLine(const QJsonObject& end);
    // The device's last result in the reader's language; the stored line for one kept before its data was.
    static QString lastResult(const FleetDevice& device);
};

#pragma once

#include "fleet/StepSaid.h"

#include <QCoreApplication>
#include <QString>

// What a run's step or terminal message says to the operator: a terminal's answer in its own words (its
// reply's "msg", never the raw JSON), a refusal with what to do about it; faults on the way as they are.
class StepTexts {
    Q_DECLARE_TR_FUNCTIONS(StepTexts)

public:
    // `text` is the step's message as the reports keep it; `said` what the terminal said in it.
    static QString message(const QString& text, const StepSaid& said);
};

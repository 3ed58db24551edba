#pragma once

#include <QCoreApplication>
#include <QString>

// What a run's step or terminal message says to the operator: a terminal's refusal in its own words (its
// reply's "msg", never the raw JSON) with what to do about it; faults on the way as they are.
class StepTexts {
    Q_DECLARE_TR_FUNCTIONS(StepTexts)

public:
    static QString message(const QString& rltMsg);
};

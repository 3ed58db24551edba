#pragma once

#include "client/ExchangeRecord.h"
#include "client/OperationParams.h"

#include <QElapsedTimer>
#include <vector>

// Held for the length of one operation: stamps its outcome's timing and hands the observer (if any) what the
// operation did. An operation left by an exception (the cloud token gate's abort) is told as it stood then.
class ExchangeNotice {
public:
    ExchangeNotice(const ExchangeObserver& observer, const QString& target, const QString& op,
                   QList<QPair<QString, QString>> args);
    ExchangeNotice(const ExchangeObserver& observer, const QString& target, const QString& op,
                   const std::vector<ParamSpec>& params, const InArgs& in);
    ~ExchangeNotice();
    ExchangeNotice(const ExchangeNotice&) = delete;
    ExchangeNotice& operator=(const ExchangeNotice&) = delete;

    // Stamps `outcome`'s timing, tells the observer and hands the outcome back.
    CallOutcome finish(CallOutcome outcome);
    // What the observer is told should the operation end by an exception instead.
    void setAbandoned(CallOutcome outcome) { m_abandoned = std::move(outcome); }

private:
    void tell(const CallOutcome& outcome);

    const ExchangeObserver& m_observer;
    ExchangeRecord m_record;
    CallOutcome m_abandoned;
    qint64 m_startedUtcMs = 0;
    QElapsedTimer m_timer;
    bool m_told = false;
};

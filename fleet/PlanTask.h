#pragma once

#include "fleet/CallbackCheck.h"
#include "fleet/CallbackHost.h"
#include "fleet/Plan.h"
#include "fleet/TerminalTask.h"

#include <memory>
#include <optional>

// Runs a plan's steps in order on a terminal: stops at the first failed step (the rest are "not-run")
// unless told to go on and skips steps the retried run did already. "{pc}" becomes the callback host of `hosts`
// towards the terminal. Every callback URL is compared with the listener that will receive it (CallbackCheck);
// after a terminal took its heartbeat URL the task waits for a heartbeat through it and says in the result
// whether the callbacks are verified ("callbacks": "verified" with "heartbeatAt", "unverified", or "unserved"
// when nothing here serves the URL).
class PlanTask : public TerminalTask {
public:
    explicit PlanTask(Plan plan, bool continueOnFailure = false);
    PlanTask(Plan plan, bool continueOnFailure, CallbackHost hosts);

    int stepCount(const FleetTarget& target) const override;
    // A plan that starts with getDeviceKey reads the serial itself.
    bool readsSerialFirst(const FleetTarget& target) const override;
    void run(TaskContext& context) override;

    const Plan& plan() const { return m_plan; }
    // The check the callback URLs meet (by default: no window listener, Miravel listeners found by /metrics).
    void setCallbackCheck(std::shared_ptr<CallbackCheck> check) { m_callbacks = std::move(check); }

    // The steps exactly as they will be sent to `target`, "{pc}" put in; `pc` is set when the plan has one.
    struct Resolved {
        QList<OperationCall> calls;
        std::optional<CallbackHost::Choice> pc;
        QString error;  // no route to the terminal: nothing would be sent
        QList<CallbackFinding> callbacks;  // one per callback step
        bool callbacksServed() const;
    };
    Resolved resolvedFor(const FleetTarget& target) const;

private:
    void verifyCallbacks(TaskContext& context, const CallbackFinding& heartbeat, qint64 setUtcMs) const;

    Plan m_plan;
    bool m_continue;
    CallbackHost m_hosts;
    std::shared_ptr<CallbackCheck> m_callbacks = std::make_shared<CallbackCheck>();
};

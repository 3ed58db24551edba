#pragma once

#include "fleet/CallbackHost.h"
#include "fleet/Plan.h"
#include "fleet/TerminalTask.h"

#include <optional>

// Runs a plan's steps in order on a terminal: stops at the first failed step (the rest are "not-run")
// unless told to go on and skips steps the retried run did already. "{pc}" becomes the callback host of `hosts`
// towards the terminal.
class PlanTask : public TerminalTask {
public:
    explicit PlanTask(Plan plan, bool continueOnFailure = false);
    PlanTask(Plan plan, bool continueOnFailure, CallbackHost hosts);

    int stepCount(const FleetTarget& target) const override;
    // A plan that starts with getDeviceKey reads the serial itself.
    bool readsSerialFirst(const FleetTarget& target) const override;
    void run(TaskContext& context) override;

    const Plan& plan() const { return m_plan; }

    // The steps exactly as they will be sent to `target`, "{pc}" put in; `pc` is set when the plan has one.
    struct Resolved {
        QList<OperationCall> calls;
        std::optional<CallbackHost::Choice> pc;
        QString error;  // no route to the terminal: nothing would be sent
    };
    Resolved resolvedFor(const FleetTarget& target) const;

private:
    Plan m_plan;
    bool m_continue;
    CallbackHost m_hosts;
};

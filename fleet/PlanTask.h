#pragma once

#include "fleet/Plan.h"
#include "fleet/TerminalTask.h"

// Runs a plan's steps in order on a terminal: stops at the first failed step (the rest are "not-run")
// unless told to go on and skips steps the retried run did already.
class PlanTask : public TerminalTask {
public:
    explicit PlanTask(Plan plan, bool continueOnFailure = false);

    int stepCount(const FleetTarget& target) const override;
    void run(TaskContext& context) override;

    const Plan& plan() const { return m_plan; }

private:
    Plan m_plan;
    bool m_continue;
};

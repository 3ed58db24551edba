#include "fleet/PlanTask.h"

#include "fleet/FleetTarget.h"
#include "fleet/PcAddress.h"

PlanTask::PlanTask(Plan plan, bool continueOnFailure)
    : m_plan(std::move(plan))
    , m_continue(continueOnFailure)
{
}

int PlanTask::stepCount(const FleetTarget&) const
{
    return static_cast<int>(m_plan.steps.size());
}

void PlanTask::run(TaskContext& context)
{
    // Several terminals read the plan at once: only through const access, which never detaches the lists.
    const Plan& plan = m_plan;
    QString pc;
    if (plan.needsPcAddress()) {
        pc = PcAddress::towards(context.target().ip);
        if (pc.isEmpty()) {
            context.fail(
                QStringLiteral("no route to %1, so this PC's address for {pc} is unknown").arg(context.target().ip));
            for (int i = 0; i < plan.steps.size(); ++i)
                context.markStep(Plan::stepName(i, plan.steps[i]), StepOutcome::NotRun, QString());
            return;
        }
    }
    bool stopped = false;
    for (int i = 0; i < plan.steps.size(); ++i) {
        const OperationCall& step = plan.steps[i];
        const QString name = Plan::stepName(i, step);
        if (context.doneBefore(name)) {
            context.markStep(name, StepOutcome::Skipped, QStringLiteral("done in the earlier run"));
            continue;
        }
        if (stopped) {
            context.markStep(name, StepOutcome::NotRun, QString());
            continue;
        }
        const CallResult result = context.runCall(name, Plan::resolved(step, pc));
        if (!result.outcome && (!m_continue || context.cancelled()))
            stopped = true;
    }
}

#include "fleet/PlanTask.h"

#include "fleet/FleetTarget.h"

PlanTask::PlanTask(Plan plan, bool continueOnFailure)
    : PlanTask(std::move(plan), continueOnFailure, CallbackHost::fromSettings())
{
}

PlanTask::PlanTask(Plan plan, bool continueOnFailure, CallbackHost hosts)
    : m_plan(std::move(plan))
    , m_continue(continueOnFailure)
    , m_hosts(std::move(hosts))
{
}

int PlanTask::stepCount(const FleetTarget&) const
{
    return static_cast<int>(m_plan.steps.size());
}

PlanTask::Resolved PlanTask::resolvedFor(const FleetTarget& target) const
{
    // Several terminals read the plan at once: only through const access, which never detaches the lists.
    const Plan& plan = m_plan;
    Resolved resolved;
    QString pc;
    if (plan.needsPcAddress()) {
        resolved.pc = m_hosts.towards(target.ip);
        pc = resolved.pc->host;
        if (pc.isEmpty()) {
            resolved.error = QStringLiteral("no route to %1, so this PC's address for {pc} is unknown").arg(target.ip);
            return resolved;
        }
    }
    for (const OperationCall& step : plan.steps)
        resolved.calls << Plan::resolved(step, pc);
    return resolved;
}

void PlanTask::run(TaskContext& context)
{
    const Plan& plan = m_plan;
    const Resolved resolved = resolvedFor(context.target());
    if (!resolved.error.isEmpty()) {
        context.fail(resolved.error);
        for (int i = 0; i < plan.steps.size(); ++i)
            context.markStep(Plan::stepName(i, plan.steps[i]), StepOutcome::NotRun, QString());
        return;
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
        const CallOutcome result = context.runCall(name, resolved.calls[i]);
        if (!result.ok && (!m_continue || context.cancelled()))
            stopped = true;
    }
}

/*
 * Runs a plan against one terminal and then reports on the callback URLs it set. run first has
 * resolvedFor fill in all steps, so a missing route fails the terminal before any call is sent. It
 * then makes the calls one by one, records the URLs that are not served and, if the heartbeat step
 * succeeded, lets verifyCallbacks poll for a heartbeat. The outcome of that wait goes into extra
 * result fields and leaves the steps' outcomes alone.
 */
#include "fleet/PlanTask.h"

#include "fleet/FleetTarget.h"

#include <QDateTime>
#include <QJsonArray>
#include <thread>

namespace {

// The pause between two lookups, and so roughly how late a heartbeat or a cancel is noticed.
constexpr auto kVerifyPoll = std::chrono::milliseconds(200);

}  // namespace

// Also true when the plan has no callback steps.
bool PlanTask::Resolved::callbacksServed() const
{
    for (const CallbackFinding& finding : callbacks)
        if (!finding.served())
            return false;
    return true;
}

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

bool PlanTask::readsSerialFirst(const FleetTarget&) const
{
    const Plan& plan = m_plan;
    return !plan.steps.isEmpty() && plan.steps.first().op == QLatin1String("getDeviceKey");
}

PlanTask::Resolved PlanTask::resolvedFor(const FleetTarget& target) const
{
    // Several terminals read the plan at once: only through const access, which never detaches the lists.
    const Plan& plan = m_plan;
    Resolved resolved;
    QString pc;
    // Without a placeholder in the plan, `resolved.pc` stays unset and the empty `pc` replaces
    // nothing below.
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
    // Judged after the placeholder is filled in, because the check needs the URLs as the terminal
    // will get them. `m_callbacks` must not be null here.
    resolved.callbacks = m_callbacks->judge(resolved.calls);
    return resolved;
}

void PlanTask::run(TaskContext& context)
{
    const Plan& plan = m_plan;
    const Resolved resolved = resolvedFor(context.target());
    if (!resolved.error.isEmpty()) {
        context.fail(resolved.error);
        // Each step still gets an outcome, so the whole plan shows up in the result.
        for (int i = 0; i < plan.steps.size(); ++i)
            context.markStep(Plan::stepName(i, plan.steps[i]), StepOutcome::NotRun, QString());
        return;
    }
    bool stopped = false;
    std::optional<qint64> heartbeatSetUtcMs;  // when the terminal took its heartbeat URL in this run
    for (int i = 0; i < plan.steps.size(); ++i) {
        const OperationCall& step = plan.steps[i];
        const QString name = Plan::stepName(i, step);
        // Asked before `stopped`, so a step done earlier is shown as skipped even when it comes
        // after a failure.
        if (context.doneBefore(name)) {
            context.markStep(name, StepOutcome::Skipped, QStringLiteral("done in the earlier run"));
            continue;
        }
        if (stopped) {
            context.markStep(name, StepOutcome::NotRun, QString());
            continue;
        }
        // resolvedFor adds exactly one call per step in plan order, so index i means the same step
        // in both lists.
        const CallOutcome result = context.runCall(name, resolved.calls[i]);
        if (result.ok && step.op == QLatin1String("setDeviceHeartBeat"))
            heartbeatSetUtcMs = QDateTime::currentMSecsSinceEpoch();
        // With m_continue set, a failed call ends the run only if the run was cancelled as well.
        if (!result.ok && (!m_continue || context.cancelled()))
            stopped = true;
    }

    QJsonArray problems;
    // The findings come from the whole plan, so a problem is recorded even for a step that was
    // skipped or not run.
    for (const CallbackFinding& finding : resolved.callbacks)
        if (!finding.served())
            problems.append(finding.english());
    if (!problems.isEmpty())
        context.setExtra(QStringLiteral("callbackProblems"), problems);
    // A heartbeat step skipped as already done leaves the time unset, so a retried run does not
    // wait for it again.
    if (!heartbeatSetUtcMs || context.cancelled())
        return;
    for (const CallbackFinding& finding : resolved.callbacks)
        if (finding.op == QLatin1String("setDeviceHeartBeat"))
            verifyCallbacks(context, finding, *heartbeatSetUtcMs);
}

void PlanTask::verifyCallbacks(TaskContext& context, const CallbackFinding& heartbeat, qint64 setUtcMs) const
{
    if (!heartbeat.served()) {
        // Nothing here receives that URL, so no heartbeat can prove it: no use waiting.
        context.setExtra(QStringLiteral("callbacks"), QStringLiteral("unserved"));
        context.setExtra(QStringLiteral("callbacksNote"),
                         QStringLiteral("set, but nothing here receives it: %1").arg(heartbeat.english()));
        return;
    }
    const FleetTarget& target = context.target();
    // The deadline uses the steady clock, so changing the system time cannot stretch or shorten
    // the wait; `setUtcMs` is wall-clock time. The loop looks up before it tests the deadline, so
    // even a limit of zero gets one lookup.
    const auto deadline = std::chrono::steady_clock::now() + CallbackVerify::limitFor(target);
    QString error;
    for (;;) {
        if (const std::optional<qint64> at = CallbackVerify::heartbeatSince(target, setUtcMs, &error)) {
            context.setExtra(QStringLiteral("callbacks"), QStringLiteral("verified"));
            context.setExtra(QStringLiteral("heartbeatAt"), double(*at));
            return;
        }
        if (context.cancelled() || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(kVerifyPoll);
    }
    // Reached on a cancel as well as at the deadline.
    context.setExtra(QStringLiteral("callbacks"), QStringLiteral("unverified"));
    QString note = QStringLiteral("set, but no heartbeat arrived through it — check the firewall and the address");
    if (!error.isEmpty())
        note += QStringLiteral(" (%1)").arg(error);
    context.setExtra(QStringLiteral("callbacksNote"), note);
}

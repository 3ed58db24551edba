/*
 * Carries out one terminal's order for a round and leaves what it found as a probe for the caller
 * to fetch. run() goes from the cheapest step to the most intrusive: a plain TCP connect, then the
 * login call, then the roster sample, then the repairs. Each stage depends on the one before, so a
 * closed port ends the exchange, and a refused password keeps both the sample and the repairs from
 * being sent. Orders and probes are both keyed by the terminal's name, and a mutex guards the
 * probes.
 */
#include "history/WatchTask.h"

#include "fleet/BuiltInTasks.h"
#include "fleet/CallbackHost.h"
#include "fleet/FleetTarget.h"
#include "fleet/PlanTask.h"
#include "roster/SyncPlan.h"

#include <QTcpSocket>

namespace {

// Limits the text to 200 characters, as it becomes part of check findings and repair outcomes.
QString replyMessage(const CallOutcome& result)
{
    return result.words().left(200);
}

QString outcomeText(const CallOutcome& result)
{
    return result.ok ? QStringLiteral("done") : QStringLiteral("failed: ") + replyMessage(result);
}

}  // namespace

WatchTask::WatchTask(QHash<QString, WatchOrder> orders, std::chrono::milliseconds connectLimit, int listenerPort)
    : m_orders(std::move(orders))
    , m_connectLimit(connectLimit)
    , m_listenerPort(listenerPort)
{
}

// Blocks the calling thread for up to `limit`. `reason` is written on failure alone and must not
// be null then.
bool WatchTask::connects(const QString& ip, int port, std::chrono::milliseconds limit, QString* reason)
{
    QTcpSocket socket;
    socket.connectToHost(ip, static_cast<quint16>(port));
    if (socket.waitForConnected(static_cast<int>(limit.count()))) {
        // The connection itself was the answer, so it is dropped at once without sending anything.
        socket.abort();
        return true;
    }
    *reason = socket.errorString();
    return false;
}

// Counts what run() does when all goes well: one login call, one step per sampled person, one
// clock call and three callback calls. A login with 20 persons and both repairs gives 1 + 20 + 1 +
// 3 = 25. The TCP connect is not counted, and a closed port or a refused password leaves steps
// undone.
int WatchTask::stepCount(const FleetTarget& target) const
{
    const WatchOrder order = m_orders.value(target.name);
    return (order.login ? 1 + static_cast<int>(order.sample.size()) : 0) + (order.fixClock ? 1 : 0) +
        (order.fixCallbacks ? 3 : 0);
}

// Returns a copy made under the lock, so the caller can read it while other terminals are still
// storing theirs.
QHash<QString, WatchProbe> WatchTask::probes() const
{
    std::lock_guard lock(m_mutex);
    return m_probes;
}

void WatchTask::run(TaskContext& context)
{
    const FleetTarget& target = context.target();
    // A name without an order gets a default-constructed WatchOrder.
    const WatchOrder order = m_orders.value(target.name);
    WatchProbe probe;
    QString reason;
    probe.answered = connects(target.ip, target.port, m_connectLimit, &reason);
    probe.reachable = probe.answered ? AcceptanceCheck::of(QStringLiteral("reachable"), true, QStringLiteral("answers"),
                                                           {QString::number(target.port)})
                                     : AcceptanceCheck::of(QStringLiteral("reachable"), false, QStringLiteral("closed"),
                                                           {target.ip, QString::number(target.port),
                                                            QString::number(m_connectLimit.count()), reason});
    bool passwordTaken = !order.login;  // without a login now, the caller vouches for the password
    if (probe.answered && order.login && !context.cancelled()) {
        probe.loggedIn = true;
        const CallOutcome key =
            context.runCall(QStringLiteral("getDeviceKey"), OperationCall{QStringLiteral("getDeviceKey"), {}});
        // Silence says nothing about the password, so the check stays unjudged instead of failed.
        // `passwordTaken` stays false all the same, and the repairs wait for another round.
        if (key.noReply()) {
            probe.password = AcceptanceCheck::of(QStringLiteral("password"), std::nullopt, QStringLiteral("no-answer"),
                                                 {replyMessage(key)});
        } else if (!key.ok) {
            probe.password =
                AcceptanceCheck::of(QStringLiteral("password"), false, QStringLiteral("refused"), {replyMessage(key)});
        } else {
            passwordTaken = true;
            probe.password = AcceptanceCheck::of(QStringLiteral("password"), true, QStringLiteral("accepted"));
            probe.readSerial = key.outText(QStringLiteral("reData"));
            // Without a serial in the reply there is nothing to compare. When the device list has
            // none, whatever serial the terminal reports passes.
            if (probe.readSerial.isEmpty())
                probe.serial = AcceptanceCheck::of(QStringLiteral("serial"), std::nullopt, QStringLiteral("none"));
            else if (target.serial.isEmpty() || probe.readSerial == target.serial)
                probe.serial =
                    AcceptanceCheck::of(QStringLiteral("serial"), true, QStringLiteral("match"), {probe.readSerial});
            else
                probe.serial = AcceptanceCheck::of(QStringLiteral("serial"), false, QStringLiteral("mismatch"),
                                                   {probe.readSerial, target.serial});
            // Reached after an accepted password, whatever the serial check found.
            sample(context, order, probe);
        }
    }
    // A repair sends the password too: never after a refusal.
    if (probe.answered && passwordTaken && !context.cancelled())
        repair(context, order, probe);
    // The lock is taken after the network calls, so a slow terminal does not hold up the others.
    // The probe is stored for a closed or cancelled terminal too, with the checks that were
    // reached.
    std::lock_guard lock(m_mutex);
    m_probes.insert(target.name, probe);
}

// Compares the ordered persons with the terminal one by one and sums them up in one roster check,
// changing nothing in the order.
void WatchTask::sample(TaskContext& context, const WatchOrder& order, WatchProbe& probe) const
{
    if (order.sample.isEmpty())
        return;
    QStringList drifted;
    QString unknown;
    int unknownCount = 0;
    for (const RosterPerson& person : order.sample) {
        // A cancelled sample leaves both the roster check and the drift count unset, since a part
        // of the persons would not stand for the whole sample.
        if (context.cancelled())
            return;
        PersonPlan plan;
        context.runStep(QStringLiteral("roster:") + person.id, [&](TFaceClient& client) {
            const auto synced = order.synced.constFind(person.id);
            // A person without an entry in `synced` is planned with a null record.
            plan = SyncPlanner::planPerson(client, person, synced == order.synced.constEnd() ? nullptr : &*synced);
            // An unknown plan is reported as an unanswered step, so its reason reaches the context
            // as well.
            return plan.change != PersonPlan::Unknown ? CallOutcome::success() : CallOutcome::unanswered(plan.reason);
        });
        // All unknown persons are counted, but the first reason alone is kept for the finding.
        if (plan.change == PersonPlan::Unknown) {
            ++unknownCount;
            if (unknown.isEmpty())
                unknown = plan.reason.left(200);
        } else if (plan.change == PersonPlan::Create || plan.change == PersonPlan::Update) {
            drifted << person.id;
        }
    }
    const QString sampled = QString::number(order.sample.size());
    // Unknown persons outweigh drifted ones: with 20 sampled, 2 unknown and 3 differing, the check
    // is left unjudged and names the 2.
    if (unknownCount > 0)
        probe.roster = AcceptanceCheck::of(QStringLiteral("roster"), std::nullopt, QStringLiteral("unknown"),
                                           {QString::number(unknownCount), unknown});
    else if (!drifted.isEmpty())
        probe.roster =
            AcceptanceCheck::of(QStringLiteral("roster"), false, QStringLiteral("drift"),
                                {QString::number(drifted.size()), sampled, drifted.join(QLatin1String(", "))});
    else
        probe.roster = AcceptanceCheck::of(QStringLiteral("roster"), true, QStringLiteral("sample-match"), {sampled});
    // Set when the whole sample could be compared, and then also for 0. A count from a partial
    // sample would come out too low.
    if (unknownCount == 0)
        probe.rosterDrift = static_cast<int>(drifted.size());
}

// Runs the ordered repairs and notes one outcome for each. A failed clock repair does not hold
// back the callbacks.
void WatchTask::repair(TaskContext& context, const WatchOrder& order, WatchProbe& probe) const
{
    if (order.fixClock) {
        const CallOutcome set =
            context.runCall(QStringLiteral("repair:SetTime"), OperationCall{QStringLiteral("SetTime"), {}});
        probe.repairs << qMakePair(QStringLiteral("clock"), outcomeText(set));
    }
    if (order.fixCallbacks) {
        const PlanTask callbacks(BuiltInPlans::callbacks(m_listenerPort), false, CallbackHost::fromSettings());
        const PlanTask::Resolved resolved = callbacks.resolvedFor(context.target());
        // Calls that cannot be worked out for this terminal count as a failed repair, and none of
        // them is sent.
        if (!resolved.error.isEmpty()) {
            probe.repairs << qMakePair(QStringLiteral("callbacks"), QStringLiteral("failed: ") + resolved.error);
            return;
        }
        QString result = QStringLiteral("done");
        for (qsizetype i = 0; i < resolved.calls.size(); ++i) {
            const OperationCall& call = resolved.calls[i];
            const CallOutcome set = context.runCall(QStringLiteral("repair:") + call.op, call);
            // Stops at the first call that fails and names it in the result. The calls before it
            // stay in force on the terminal, so a failed outcome can mean that some callbacks were
            // changed.
            if (!set.ok) {
                result = QStringLiteral("failed: %1: %2").arg(call.op, replyMessage(set));
                break;
            }
        }
        probe.repairs << qMakePair(QStringLiteral("callbacks"), result);
    }
}

/*
 * Supplies the ready-made plans and two tasks that run on each terminal: one sets the clock and
 * notes a known offset, the other changes the password. The password change has two phases: run()
 * marks a terminal that accepted, and storeAccepted() looks for that mark in the report, so it
 * belongs after the run. Terminals may run at once on the same task object, so shared data is
 * filled once and then just read.
 */
#include "fleet/BuiltInTasks.h"

#include "base/AppSettings.h"
#include "fleet/FleetTarget.h"
#include "fleet/JobReport.h"
#include "fleet/JournalHealth.h"
#include "fleet/PasswordStore.h"

namespace BuiltInPlans {

Plan callbacks()
{
    return callbacks(AppSettings::integer(QStringLiteral("listener_port")));
}

Plan callbacks(int listenerPort)
{
    // The placeholder stays in the URL, so one plan can serve terminals that reach this PC at
    // different addresses. The three paths must stay equal to the routes CallbackCheck::routeOf()
    // expects.
    const QString base = QStringLiteral("http://%1:%2/").arg(Plan::kPcPlaceholder).arg(listenerPort);
    Plan plan;
    plan.steps << OperationCall{QStringLiteral("setIdentifyCallBack"),
                                {{QStringLiteral("callbackUrl"), base + QStringLiteral("attendance")}}}
               << OperationCall{QStringLiteral("setDeviceHeartBeat"),
                                {{QStringLiteral("url"), base + QStringLiteral("heartbeat")}}}
               << OperationCall{QStringLiteral("setImgRegCallBack"),
                                {{QStringLiteral("url"), base + QStringLiteral("imgreg")}}};
    return plan;
}

Plan timeSync()
{
    Plan plan;
    plan.steps << OperationCall{QStringLiteral("SetTime"), {}};
    return plan;
}

}  // namespace BuiltInPlans

// The table moves into a function that returns it, so run() treats a fixed table and a journal
// source alike.
TimeSyncTask::TimeSyncTask(QHash<QString, qint64> clockOffsets)
    : TimeSyncTask([offsets = std::move(clockOffsets)] { return offsets; })
{
}

TimeSyncTask::TimeSyncTask(std::function<QHash<QString, qint64>()> source)
    : PlanTask(BuiltInPlans::timeSync())
    , m_source(std::move(source))
{
}

QHash<QString, qint64> TimeSyncTask::journalOffsets()
{
    QString error;  // no journal, or one that cannot be read: no offsets known, the sync goes on
    return JournalHealth::clockOffsets(JournalHealth::read(&error));
}

void TimeSyncTask::run(TaskContext& context)
{
    // The first worker reads the source while the others wait here, so the table is complete
    // before any lookup.
    std::call_once(m_read, [this] { m_offsets = m_source(); });
    const FleetTarget& target = context.target();
    // Const lookups only: several terminals read the table at once.
    const auto known = !target.serial.isEmpty() && m_offsets.contains(target.serial)
        ? m_offsets.constFind(target.serial)
        : m_offsets.constFind(target.ip);
    // An unknown offset is left out of the result, so it can't be mistaken for an offset of zero.
    if (known != m_offsets.cend())
        context.setExtra(QStringLiteral("clockOffsetMs"), double(known.value()));
    PlanTask::run(context);
}

NewPasswordTask::NewPasswordTask(QString newPassword)
    : m_newPassword(std::move(newPassword))
{
}

int NewPasswordTask::stepCount(const FleetTarget&) const
{
    return 1;
}

void NewPasswordTask::run(TaskContext& context)
{
    // The same step name is used for the lookup, the skip mark and the call; a changed name would
    // no longer match steps recorded earlier.
    const QString step = QStringLiteral("1:setPassword");
    if (context.doneBefore(step)) {
        context.markStep(step, StepOutcome::Skipped, QStringLiteral("done in the earlier run"));
        return;
    }
    const OperationCall call{
        QStringLiteral("setPassword"),
        {{QStringLiteral("oldPass"), context.target().password}, {QStringLiteral("newPass"), m_newPassword}}};
    if (context.runCall(step, call).ok)
        context.setExtra(QStringLiteral("passwordChanged"), true);
}

int NewPasswordTask::storeAccepted(JobReport& report, PasswordStore& store) const
{
    int failures = 0;
    for (TerminalSummary& terminal : report.terminals) {
        if (!terminal.extra.value(QLatin1String("passwordChanged")).toBool())
            continue;
        QString error;
        // The terminal already has the new password at this point, so a failed write is recorded
        // with its error and counted while the loop goes on to the others.
        if (store.write(PasswordStore::passwordKey(terminal.terminal), m_newPassword, &error)) {
            terminal.extra.insert(QStringLiteral("keyring"), QStringLiteral("updated"));
        } else {
            terminal.extra.insert(QStringLiteral("keyring"), error);
            ++failures;
        }
    }
    return failures;
}

/*
 * Takes one terminal through a sync: a reachability call, then a plan step per person, then,
 * unless it is a dry run, each plan carried out. SyncPlanner decides and SyncApply sends; the code
 * here turns their results into steps, plans and results for the report. The terminal's whole plan
 * is published before the first change is sent. Runs for different terminals share the roster
 * copy, its index and the options, which run() only reads, and the lists of plans and results,
 * which one mutex guards.
 */
#include "roster/RosterSyncTask.h"

#include "fleet/FleetTarget.h"
#include "roster/RosterStore.h"

#include <QStringList>

RosterSyncTask::RosterSyncTask(RosterStore& store, SyncOptions options)
    : m_store(store)
    , m_options(std::move(options))
    , m_roster(store.persons())
{
    // Positions stay valid because m_roster is not changed after this. If an id came twice, the
    // index would hold the later position.
    for (qsizetype i = 0; i < m_roster.size(); ++i)
        m_index.insert(m_roster[i].id, i);
}

bool RosterSyncTask::wanted(const QString& terminal, const QString& personId) const
{
    // An entry with an empty set lets no one through, while a missing entry lets everyone through.
    // With only = {A: {1001}}, terminal A takes just 1001 and terminal B the whole roster.
    const auto it = m_options.only.constFind(terminal);
    return it == m_options.only.constEnd() || it->contains(personId);
}

// The pointers lead into m_roster, so they hold as long as the task lives. Roster order is kept.
QList<const RosterPerson*> RosterSyncTask::personsFor(const QString& terminal) const
{
    QList<const RosterPerson*> persons;
    for (const RosterPerson& person : m_roster)
        if (wanted(terminal, person.id))
            persons << &person;
    return persons;
}

// A dry run with 3 wanted persons gives 4: the getDeviceKey step and a plan step for each of the
// three.
int RosterSyncTask::stepCount(const FleetTarget& target) const
{
    // The plan steps are known; how many steps the persons then need is not, before looking.
    return m_options.dryRun ? int(personsFor(target.name).size()) + 1 : 0;
}

// Only what changes is named, so a limit at Keep is left out. An update with new person fields,
// one added face and new pass times reads "update: person, 1 face(s) to add, pass times: set"; a
// reason follows in brackets, as in "unknown (cancelled)".
QString RosterSyncTask::describe(const PersonPlan& plan)
{
    QStringList parts;
    if (plan.personFields)
        parts << QStringLiteral("person");
    const int add = plan.faceCount(PersonPlan::Face::Add);
    const int replace = plan.faceCount(PersonPlan::Face::Replace);
    const int remove = plan.faceCount(PersonPlan::Face::Remove);
    if (add)
        parts << QStringLiteral("%1 face(s) to add").arg(add);
    if (replace)
        parts << QStringLiteral("%1 face(s) to replace").arg(replace);
    if (remove)
        parts << QStringLiteral("%1 face(s) to remove").arg(remove);
    if (plan.passtimes != PersonPlan::Keep)
        parts << QStringLiteral("pass times: ") + SyncPlanner::limitName(plan.passtimes);
    if (plan.validity != PersonPlan::Keep)
        parts << QStringLiteral("validity: ") + SyncPlanner::limitName(plan.validity);
    QString text = SyncPlanner::changeName(plan.change);
    if (!parts.isEmpty())
        text += QStringLiteral(": ") + parts.join(QLatin1String(", "));
    if (!plan.reason.isEmpty())
        text += QStringLiteral(" (") + plan.reason + QLatin1Char(')');
    return text;
}

void RosterSyncTask::run(TaskContext& context)
{
    const QString terminal = context.target().name;
    // Kept for the whole planning phase: `last` below points into this map, and pruning walks it.
    const QMap<QString, SyncedState> synced = m_store.synced(terminal);
    TerminalPlan plan;
    plan.terminal = terminal;

    // One harmless call first: a wrong password would otherwise look like a terminal that has no one.
    const CallOutcome reached =
        context.runCall(QStringLiteral("getDeviceKey"), OperationCall{QStringLiteral("getDeviceKey"), {}});
    // Without an answer nobody can be compared, so each wanted roster person gets an Unknown plan,
    // a step marked NotRun and a failed result. The report then still accounts for them instead of
    // showing an empty terminal.
    if (!reached.ok) {
        const QString reason = reached.rltMsgText();
        for (const RosterPerson* person : personsFor(terminal)) {
            PersonPlan unknown;
            unknown.personId = person->id;
            unknown.change = PersonPlan::Unknown;
            unknown.reason = reason;
            unknown.said = StepSaid::of(reached, QStringLiteral("getDeviceKey"));
            plan.persons << unknown;
            context.markStep(person->id + QStringLiteral(":plan"), StepOutcome::NotRun, QString());
            // The transport flag needs a call that was sent and got no reply; an answered refusal
            // or an unsent call leaves it false.
            publish(PersonResult{terminal, person->id, PersonPlan::Unknown, false, QStringLiteral("getDeviceKey"),
                                 reason, !reached.unsent() && reached.noReply(), unknown.said});
        }
        publish(plan);
        return;
    }

    // The plan starts as Unknown and "cancelled", and that is what remains if the step ends
    // without calling `look`. Should the step be retried, the newest look replaces the one before.
    const auto planStep = [&](const QString& personId, const std::function<PersonPlan(TFaceClient&)>& look) {
        PersonPlan found;
        found.personId = personId;
        found.change = PersonPlan::Unknown;
        found.reason = QStringLiteral("cancelled");
        bool looked = false;
        // An Unknown plan is returned as an unanswered call, so the step fails. Every other plan,
        // Skipped included, makes the step a success, because the person's case could be decided.
        const CallOutcome ended = context.runStep(personId + QStringLiteral(":plan"), [&](TFaceClient& client) {
            looked = true;
            found = look(client);
            if (found.change == PersonPlan::Unknown)
                return CallOutcome::unanswered(describe(found));
            return CallOutcome::success(describe(found));
        });
        if (!looked && !context.cancelled())
            found.reason = ended.words();  // the terminal was given up before this person
        plan.persons << found;
    };
    for (const RosterPerson* person : personsFor(terminal)) {
        const auto it = synced.constFind(person->id);
        const SyncedState* last = it == synced.constEnd() ? nullptr : &*it;
        planStep(person->id, [&](TFaceClient& client) { return SyncPlanner::planPerson(client, *person, last); });
    }
    // Candidates come from the record of what was synced to this terminal, not from the terminal
    // itself. A person enrolled there by other means has no record and is therefore left alone.
    if (m_options.prune) {
        for (auto it = synced.constBegin(); it != synced.constEnd(); ++it) {
            if (m_index.contains(it.key()) || !wanted(terminal, it.key()))
                continue;
            const QString id = it.key();
            planStep(id, [&](TFaceClient& client) { return SyncPlanner::planRemoval(client, id); });
        }
    }
    // Published ahead of the dry-run exit, so a dry run delivers its plan too.
    publish(plan);
    if (m_options.dryRun)
        return;

    const SyncStepRunner runner = [&](const QString& step, const OperationCall& call) {
        return context.runCall(step, call);
    };
    for (const PersonPlan& personPlan : plan.persons) {
        // A person planned for removal is not in the index, so `person` is null; the Delete path
        // in SyncApply works from the plan's id alone.
        const auto it = m_index.constFind(personPlan.personId);
        const RosterPerson* person = it == m_index.constEnd() ? nullptr : &m_roster[*it];
        PersonResult result;
        // Asked before each person, so after a cancel the remaining ones still get a result and a
        // step marked Cancelled.
        if (context.cancelled()) {
            result = PersonResult{
                terminal, personPlan.personId, personPlan.change, false, {}, QStringLiteral("cancelled"), true};
            context.markStep(personPlan.personId + QStringLiteral(":sync"), StepOutcome::Cancelled, result.message);
        } else {
            result = SyncApply::applyPerson(runner, m_store, terminal, personPlan, person);
            // Skipped persons, missing photos and a failed write to the store involve no failed
            // terminal step, so without a ":sync" mark the steps would show nothing wrong. An
            // empty result.step tells these cases apart. Unknown is left out because its ":plan"
            // step has already failed.
            if (personPlan.change == PersonPlan::Skipped)
                context.markStep(personPlan.personId + QStringLiteral(":sync"), StepOutcome::Failed,
                                 QStringLiteral("not sent: ") + personPlan.reason);
            else if (!result.ok && result.step.isEmpty() && personPlan.change != PersonPlan::Unknown)
                context.markStep(personPlan.personId + QStringLiteral(":sync"), StepOutcome::Failed, result.message);
        }
        publish(result);
    }
}

// The sink runs with the mutex held, which is what keeps deliveries one at a time. A sink must not
// call plans() or results(): they take the same mutex, which is not recursive.
void RosterSyncTask::publish(const TerminalPlan& plan)
{
    std::lock_guard lock(m_mutex);
    m_plans << plan;
    if (m_planSink)
        m_planSink(plan);
}

void RosterSyncTask::publish(const PersonResult& result)
{
    std::lock_guard lock(m_mutex);
    m_results << result;
    if (m_resultSink)
        m_resultSink(result);
}

// Returns a copy made under the lock, so it can be called while workers are still adding plans.
QList<TerminalPlan> RosterSyncTask::plans() const
{
    std::lock_guard lock(m_mutex);
    return m_plans;
}

QList<PersonResult> RosterSyncTask::results() const
{
    std::lock_guard lock(m_mutex);
    return m_results;
}

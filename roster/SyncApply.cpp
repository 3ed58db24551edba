/*
 * Turns a person's plan into an ordered list of terminal calls, runs them through the given runner
 * and records the outcome in the store. The whole list is built first, photos included, so a
 * missing photo fails the person before anything is sent. The first failed step ends the person
 * and leaves the store as it was, so the next sync still compares with the older record.
 */
#include "roster/SyncApply.h"

#include "roster/AccessTimes.h"
#include "roster/RosterStore.h"

namespace SyncApply {

namespace {

// The suffix keeps step names distinct when a person has several faces, since each of them uses
// the same operation.
SyncStep step(const QString& personId, const QString& op, QList<QPair<QString, QString>> args,
              const QString& suffix = QString())
{
    QString name = personId + QLatin1Char(':') + op;
    if (!suffix.isEmpty())
        name += QLatin1Char(':') + suffix;
    return SyncStep{name, OperationCall{op, std::move(args)}};
}

}  // namespace

std::optional<QList<SyncStep>> stepsFor(const PersonPlan& plan, const RosterPerson* person, const RosterStore& store,
                                        QString* error)
{
    QList<SyncStep> steps;
    const QString& id = plan.personId;
    // For a Delete, personFields says whether the terminal still holds the person. When it does
    // not, the empty list lets applyPerson go straight to clearing the record.
    if (plan.change == PersonPlan::Delete) {
        if (plan.personFields)
            steps << step(id, QStringLiteral("deletePerson"), {{QStringLiteral("id"), id}});
        return steps;
    }
    if (!person || !plan.hasWork())
        return steps;
    // Create and Update send the same createPerson call; there is no separate call for changed
    // fields.
    if (plan.personFields)
        steps << step(id, QStringLiteral("createPerson"),
                      {{QStringLiteral("id"), id},
                       {QStringLiteral("name"), person->name},
                       {QStringLiteral("idcardNum"), person->idcardNum}});
    // The faces are walked twice so that each deleteFace comes before the first createFace,
    // although planPerson lists removals last.
    for (const PersonPlan::Face& face : plan.faces) {
        if (face.kind != PersonPlan::Face::Remove)
            continue;
        steps << step(id, QStringLiteral("deleteFace"), {{QStringLiteral("faceid"), face.faceId}}, face.faceId);
    }
    for (const PersonPlan::Face& face : plan.faces) {
        if (face.kind == PersonPlan::Face::Remove)
            continue;
        // Add and Replace are sent alike, with no deleteFace ahead of a Replace. The photo is
        // looked up by its hash.
        const auto bytes = store.photos().read(face.photoHash);
        if (!bytes) {
            *error = QStringLiteral("photo %1 of person %2 is missing from the roster's photo folder")
                         .arg(face.photoHash, id);
            return std::nullopt;
        }
        steps << step(id, QStringLiteral("createFace"),
                      {{QStringLiteral("personId"), id},
                       {QStringLiteral("faceId"), face.faceId},
                       {QStringLiteral("imgBase64"), QString::fromLatin1(bytes->toBase64())}},
                      face.faceId);
    }
    if (plan.passtimes == PersonPlan::Set) {
        QList<QPair<QString, QString>> args{{QStringLiteral("personId"), id}};
        // All three windows are sent each time, with empty text for those the person lacks: one
        // window fills passtime1 and leaves passtime2 and passtime3 empty.
        for (int i = 0; i < 3; ++i)
            args << qMakePair(QStringLiteral("passtime%1").arg(i + 1),
                              i < person->passtimes.size() ? AccessTimes::windowOnWire(person->passtimes[i])
                                                           : QString());
        steps << step(id, QStringLiteral("createPasstime"), args);
    } else if (plan.passtimes == PersonPlan::Clear) {
        steps << step(id, QStringLiteral("deletePasstime"), {{QStringLiteral("personId"), id}});
    }
    // Keep matches neither branch, so no call is made for it.
    if (plan.validity == PersonPlan::Set)
        steps << step(id, QStringLiteral("createPermissions"),
                      {{QStringLiteral("personId"), id}, {QStringLiteral("time"), person->validity}});
    else if (plan.validity == PersonPlan::Clear)
        steps << step(id, QStringLiteral("deletePermissions"), {{QStringLiteral("personId"), id}});
    return steps;
}

PersonResult applyPerson(const SyncStepRunner& run, RosterStore& store, const QString& terminal, const PersonPlan& plan,
                         const RosterPerson* person)
{
    PersonResult result;
    result.terminal = terminal;
    result.personId = plan.personId;
    result.change = plan.change;
    // No step is run for these two. The result stays not ok with an empty step and carries the
    // plan's reason; only Unknown counts as a transport matter.
    if (plan.change == PersonPlan::Skipped || plan.change == PersonPlan::Unknown) {
        result.message = plan.reason;
        result.transport = plan.change == PersonPlan::Unknown;
        result.said = plan.said;
        return result;
    }
    QString error;
    const auto steps = stepsFor(plan, person, store, &error);
    if (!steps) {
        result.message = error;
        return result;
    }
    for (const SyncStep& s : *steps) {
        const CallOutcome outcome = run(s.name, s.call);
        if (!outcome.ok) {
            // Steps that already succeeded are not undone; the next sync looks at the terminal
            // again and plans from what it finds.
            result.step = s.name;
            // The step's rltMsg text, as the sync's report keeps it.
            result.message = outcome.unsent() ? *outcome.usageError : outcome.rltMsgText();
            result.transport = outcome.noReply();
            result.said = StepSaid::of(outcome, s.call.op);
            return result;
        }
    }
    // Reached when every step succeeded or none was needed. What is stored is the person's full
    // roster state, not just the planned changes, so an Unchanged person's record is refreshed
    // too. If this write fails, the result is not ok although the terminal has its changes, and
    // result.step stays empty.
    const bool recorded = plan.change == PersonPlan::Delete
        ? store.clearSynced(terminal, plan.personId, &error)
        : store.setSynced(terminal, SyncedState::of(*person), &error);
    result.ok = recorded;
    if (!recorded)
        result.message = error;
    return result;
}

}  // namespace SyncApply

#pragma once

#include "client/OperationCall.h"
#include "roster/SyncPlan.h"

#include <QList>
#include <QString>
#include <functional>

class RosterStore;
struct RosterPerson;

// How one person's sync on one terminal ended.
struct PersonResult {
    QString terminal;
    QString personId;
    PersonPlan::Change change = PersonPlan::Unchanged;
    bool ok = false;
    QString step;  // the step that failed
    QString message;  // its rltMsg text, or why the person was not looked at
    bool transport = false;
    StepSaid said;  // what the terminal said in the failed step
};

// One named step of a person's sync: a catalog operation.
struct SyncStep {
    QString name;  // "1001:createFace:1001"
    OperationCall call;
};

// Runs a step and reports it; the job engine's step runner (with its retries) in a sync, a plain call in a
// test.
using SyncStepRunner = std::function<CallOutcome(const QString& step, const OperationCall& call)>;

// Carries a person's plan out: person, faces, pass times, validity in this order, stopping at the person's
// first failed step (the other persons go on). Only a person whose every step succeeded is recorded as
// synced, so the next sync tries the rest again.
namespace SyncApply {

// Nullopt with `error` when a photo of the person is missing from the photo folder.
std::optional<QList<SyncStep>> stepsFor(const PersonPlan& plan, const RosterPerson* person, const RosterStore& store,
                                        QString* error);

PersonResult applyPerson(const SyncStepRunner& run, RosterStore& store, const QString& terminal, const PersonPlan& plan,
                         const RosterPerson* person);

}  // namespace SyncApply

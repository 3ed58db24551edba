#pragma once

#include "fleet/TerminalTask.h"
#include "roster/RosterPerson.h"
#include "roster/SyncApply.h"
#include "roster/SyncPlan.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <mutex>

class RosterStore;

struct SyncOptions {
    bool dryRun = false;  // plan only
    bool prune = false;  // delete persons synced once that left the roster
    // Per terminal name, the persons to look at ("retry failed"); a terminal not named takes everyone.
    QHash<QString, QSet<QString>> only;
};

// The roster sync as a job-engine task: on each terminal a getDeviceKey step (the password works, the serial),
// then one "<id>:plan" step per person (findPerson,
// findFace; retried on transport faults like any step), then, unless a dry run, each person's steps
// ("<id>:createPerson", "<id>:createFace:<faceId>", ...). One person's failure never stops the others.
// Plans and per-person results go to the sinks as they happen, from the worker threads, one at a time.
class RosterSyncTask final : public TerminalTask {
public:
    // The roster is read once here, so every terminal gets the same one.
    RosterSyncTask(RosterStore& store, SyncOptions options);

    int stepCount(const FleetTarget& target) const override;
    bool readsSerialFirst(const FleetTarget&) const override { return true; }  // its getDeviceKey comes first
    void run(TaskContext& context) override;

    void setPlanSink(std::function<void(const TerminalPlan&)> sink) { m_planSink = std::move(sink); }
    void setResultSink(std::function<void(const PersonResult&)> sink) { m_resultSink = std::move(sink); }

    QList<TerminalPlan> plans() const;
    QList<PersonResult> results() const;

    // One line for the report: "create: person, 1 face, pass times".
    static QString describe(const PersonPlan& plan);

private:
    QList<const RosterPerson*> personsFor(const QString& terminal) const;
    bool wanted(const QString& terminal, const QString& personId) const;
    void publish(const TerminalPlan& plan);
    void publish(const PersonResult& result);

    RosterStore& m_store;
    SyncOptions m_options;
    QList<RosterPerson> m_roster;
    QHash<QString, qsizetype> m_index;

    std::function<void(const TerminalPlan&)> m_planSink;
    std::function<void(const PersonResult&)> m_resultSink;
    mutable std::mutex m_mutex;
    QList<TerminalPlan> m_plans;
    QList<PersonResult> m_results;
};

#pragma once

#include "fleet/StepSaid.h"
#include "roster/RosterPerson.h"
#include "roster/SyncedState.h"

#include <QList>
#include <QMap>
#include <QString>
#include <functional>

class TFaceClient;

// What one sync does for one person on one terminal.
struct PersonPlan {
    enum Change { Create, Update, Unchanged, Delete, Skipped, Unknown };
    enum Limit { Keep, Set, Clear };
    struct Face {
        enum Kind { Add, Replace, Remove } kind;
        QString faceId;
        QString photoHash;  // Add, Replace
    };

    QString personId;
    Change change = Unchanged;
    bool personFields = false;  // name and card number to be written
    QList<Face> faces;
    Limit passtimes = Keep;
    Limit validity = Keep;
    QString reason;  // Skipped: why; Unknown: what kept the terminal from answering
    StepSaid said;  // Unknown: what the terminal said, when it answered

    bool hasWork() const { return change == Create || change == Update || change == Delete; }
    int faceCount(Face::Kind kind) const;
};

// The plan for one terminal: the roster compared with what the terminal holds and what was last synced.
struct TerminalPlan {
    QString terminal;
    QList<PersonPlan> persons;

    int count(PersonPlan::Change change) const;
    int faceCount(PersonPlan::Face::Kind kind) const;
    int limitCount(bool validity) const;  // pass-time or validity changes
};

// Compares per person: findPerson (its fields, and its pass times and validity where the terminal tells
// them), findFace (which face IDs it holds), and the hashes last synced (which photos it got). Persons that
// were synced once and left the roster are deleted only with `prune`.
namespace SyncPlanner {

PersonPlan planPerson(TFaceClient& client, const RosterPerson& person, const SyncedState* synced);
// A person synced once that left the roster: deleted where the terminal still holds it.
PersonPlan planRemoval(TFaceClient& client, const QString& personId);
TerminalPlan plan(TFaceClient& client, const QString& terminal, const QList<RosterPerson>& roster,
                  const QMap<QString, SyncedState>& synced, bool prune, const std::function<bool()>& cancelled = {});

QString changeName(PersonPlan::Change change);  // "create", "update", "unchanged", "delete", "skipped", "unknown"
QString faceKindName(PersonPlan::Face::Kind kind);  // "add", "replace", "remove"
QString limitName(PersonPlan::Limit limit);  // "keep", "set", "clear"

}  // namespace SyncPlanner

/*
 * Works out what a terminal needs by asking only: findPerson and findFace are the calls made here,
 * and neither changes anything. Where the answer carries a value, it is compared with the roster;
 * where it does not, the state last synced decides, and without that the value is planned to be
 * written. A call with no reply gives an Unknown plan, so a silent terminal is not mistaken for
 * one that lacks the person. The planning functions work per person, and plan() applies them to a
 * whole terminal.
 */
#include "roster/SyncPlan.h"

#include "client/FaceClient.h"
#include "client/OperationCall.h"
#include "roster/AccessTimes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace {

// What the terminal said about one person; the members it left out stay unknown.
struct TerminalPerson {
    bool found = false;
    QJsonObject data;
};

// Keeps three endings apart: found with data, answered but not found, and nullopt with `error`
// when no reply came. Any answered failure counts as not found, so a caller has to know beforehand
// that the terminal accepts its calls.
std::optional<TerminalPerson> findPerson(TFaceClient& client, const QString& id, QString* error)
{
    const CallOutcome found =
        runOperationCall(client, OperationCall{QStringLiteral("findPerson"), {{QStringLiteral("id"), id}}});
    if (found.ok) {
        const QString reData = found.outText(QStringLiteral("reData"));
        // reData is JSON inside a text. If it does not parse to an object, `data` is empty and the
        // person still counts as found, so the comparisons fall back on the last sync.
        TerminalPerson person{true, QJsonDocument::fromJson(reData.toUtf8()).object()};
        return person;
    }
    if (found.noReply()) {
        *error = found.words();
        return std::nullopt;
    }
    return TerminalPerson{};  // the terminal answered: no such person
}

// Only a known and equal value is kept; an unknown one is written even if it might already match.
// With known = false and nothing wanted the result is Clear, so a leftover limit on the terminal
// is removed.
PersonPlan::Limit limitFor(bool known, bool equal, bool wanted)
{
    if (known && equal)
        return PersonPlan::Keep;
    return wanted ? PersonPlan::Set : PersonPlan::Clear;
}

}  // namespace

int PersonPlan::faceCount(Face::Kind kind) const
{
    int n = 0;
    for (const Face& face : faces)
        n += face.kind == kind ? 1 : 0;
    return n;
}

int TerminalPlan::count(PersonPlan::Change change) const
{
    int n = 0;
    for (const PersonPlan& p : persons)
        n += p.change == change ? 1 : 0;
    return n;
}

int TerminalPlan::faceCount(PersonPlan::Face::Kind kind) const
{
    int n = 0;
    for (const PersonPlan& p : persons)
        n += p.faceCount(kind);
    return n;
}

// True counts validity, false pass times; Set and Clear both count as a change.
int TerminalPlan::limitCount(bool validity) const
{
    int n = 0;
    for (const PersonPlan& p : persons)
        n += (validity ? p.validity : p.passtimes) != PersonPlan::Keep ? 1 : 0;
    return n;
}

namespace SyncPlanner {

PersonPlan planPerson(TFaceClient& client, const RosterPerson& person, const SyncedState* synced)
{
    PersonPlan plan;
    plan.personId = person.id;
    // Decided before any call, so a rejected person costs no traffic, and whatever the terminal
    // already holds for them stays.
    if (person.checkState == CheckState::Rejected) {
        plan.change = PersonPlan::Skipped;
        plan.reason = notesInEnglish(person.checkNotes);
        return plan;
    }
    QString error;
    const auto onTerminal = findPerson(client, person.id, &error);
    if (!onTerminal) {
        plan.change = PersonPlan::Unknown;
        plan.reason = error;
        return plan;
    }
    // The terminal does not have the person, so any earlier sync record is ignored and everything
    // is sent anew. Empty limits become Keep rather than Clear, as there is nothing to clear.
    if (!onTerminal->found) {
        plan.change = PersonPlan::Create;
        plan.personFields = true;
        for (const RosterFace& face : person.faces)
            plan.faces << PersonPlan::Face{PersonPlan::Face::Add, face.faceId, face.photoHash};
        plan.passtimes = person.passtimes.isEmpty() ? PersonPlan::Keep : PersonPlan::Set;
        plan.validity = person.validity.isEmpty() ? PersonPlan::Keep : PersonPlan::Set;
        return plan;
    }

    const QJsonObject& data = onTerminal->data;
    // The terminal's own fields decide when it gives at least one of them. Otherwise the hash from
    // the last sync is compared, and without a record the fields are written.
    if (data.contains(QLatin1String("name")) || data.contains(QLatin1String("idcardNum")))
        plan.personFields = data.value(QLatin1String("name")).toString() != person.name ||
            data.value(QLatin1String("idcardNum")).toString() != person.idcardNum;
    else
        plan.personFields = !synced || synced->personHash != person.personHash();

    const CallOutcome faces =
        runOperationCall(client, OperationCall{QStringLiteral("findFace"), {{QStringLiteral("personId"), person.id}}});
    // The plan may already have personFields set here, but Unknown makes hasWork() false, so
    // nothing of it is sent.
    if (!faces.ok && faces.noReply()) {
        plan.change = PersonPlan::Unknown;
        plan.reason = faces.words();
        return plan;
    }
    const QString reData = faces.outText(QStringLiteral("reData"));
    QSet<QString> held;
    // Going through QVariant accepts an ID sent as a number as well as one sent as text: 1001 and
    // "1001" both become "1001". A plain toString() would give empty text for the number.
    for (const QJsonValue& face : QJsonDocument::fromJson(reData.toUtf8()).array())
        held.insert(face.toObject().value(QLatin1String("faceId")).toVariant().toString());
    QSet<QString> wanted;
    // Only face IDs are taken from the terminal, so a changed photo shows only against the hash
    // last synced. For a held face last synced with hash a, roster hash a plans nothing and hash b
    // a Replace; with no record it is a Replace as well. A face not held is an Add.
    for (const RosterFace& face : person.faces) {
        wanted.insert(face.faceId);
        if (!held.contains(face.faceId))
            plan.faces << PersonPlan::Face{PersonPlan::Face::Add, face.faceId, face.photoHash};
        else if (!synced || synced->faces.value(face.faceId) != face.photoHash)
            plan.faces << PersonPlan::Face{PersonPlan::Face::Replace, face.faceId, face.photoHash};
    }
    // Faces the roster does not know stay: they may have been enrolled at the terminal itself.
    for (const QString& faceId : held)
        if (!wanted.contains(faceId) && synced && synced->faces.contains(faceId))
            plan.faces << PersonPlan::Face{PersonPlan::Face::Remove, faceId, {}};

    // Pass times and validity: the terminal's own word where it gives it, else what was last synced.
    const QJsonValue passtime = data.value(QLatin1String("passtime"));
    // Pass time text that cannot be parsed counts as unknown, so the windows are written again or
    // cleared instead of being kept.
    if (passtime.isString()) {
        const auto windows = AccessTimes::windowsFromWire(passtime.toString());
        plan.passtimes =
            limitFor(windows.has_value(), windows && *windows == person.passtimes, !person.passtimes.isEmpty());
    } else {
        // The `synced` pointer doubles as the known flag. The lists are compared in order, so the
        // same windows in another order count as a change.
        plan.passtimes = limitFor(synced, synced && synced->passtimes == person.passtimes, !person.passtimes.isEmpty());
    }
    // Validity is compared as plain text, not as a date. Empty text on both sides means no limit
    // and gives Keep.
    const QJsonValue validUntil = data.value(QLatin1String("validUntil"));
    if (validUntil.isString())
        plan.validity = limitFor(true, validUntil.toString() == person.validity, !person.validity.isEmpty());
    else
        plan.validity = limitFor(synced, synced && synced->validity == person.validity, !person.validity.isEmpty());

    const bool work = plan.personFields || !plan.faces.isEmpty() || plan.passtimes != PersonPlan::Keep ||
        plan.validity != PersonPlan::Keep;
    plan.change = work ? PersonPlan::Update : PersonPlan::Unchanged;
    return plan;
}

// The change stays Delete even when the terminal no longer has the person, because the sync record
// must still be cleared. personFields here means that a deletePerson call is needed, which is how
// SyncApply::stepsFor reads it.
PersonPlan planRemoval(TFaceClient& client, const QString& personId)
{
    PersonPlan gone;
    gone.personId = personId;
    gone.change = PersonPlan::Delete;
    QString error;
    const auto onTerminal = findPerson(client, personId, &error);
    if (!onTerminal) {
        gone.change = PersonPlan::Unknown;
        gone.reason = error;
    } else {
        gone.personFields = onTerminal->found;  // false: only the record of it is forgotten
    }
    return gone;
}

// `cancelled` is optional and is asked before each person's calls. A cancelled run returns the
// persons planned so far, so the list can be shorter than the roster. Removals come after the
// roster persons.
TerminalPlan plan(TFaceClient& client, const QString& terminal, const QList<RosterPerson>& roster,
                  const QMap<QString, SyncedState>& synced, bool prune, const std::function<bool()>& cancelled)
{
    TerminalPlan result;
    result.terminal = terminal;
    QSet<QString> inRoster;
    for (const RosterPerson& person : roster) {
        if (cancelled && cancelled())
            return result;
        inRoster.insert(person.id);
        const auto it = synced.constFind(person.id);
        result.persons << planPerson(client, person, it == synced.constEnd() ? nullptr : &*it);
    }
    if (!prune)
        return result;
    for (auto it = synced.constBegin(); it != synced.constEnd(); ++it) {
        if (inRoster.contains(it.key()))
            continue;
        if (cancelled && cancelled())
            return result;
        result.persons << planRemoval(client, it.key());
    }
    return result;
}

// With no default label, a compiler can warn when a new enumerator has no name here. Unknown
// leaves the switch and shares the final return.
QString changeName(PersonPlan::Change change)
{
    switch (change) {
    case PersonPlan::Create:
        return QStringLiteral("create");
    case PersonPlan::Update:
        return QStringLiteral("update");
    case PersonPlan::Unchanged:
        return QStringLiteral("unchanged");
    case PersonPlan::Delete:
        return QStringLiteral("delete");
    case PersonPlan::Skipped:
        return QStringLiteral("skipped");
    case PersonPlan::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QString faceKindName(PersonPlan::Face::Kind kind)
{
    switch (kind) {
    case PersonPlan::Face::Add:
        return QStringLiteral("add");
    case PersonPlan::Face::Replace:
        return QStringLiteral("replace");
    case PersonPlan::Face::Remove:
        break;
    }
    return QStringLiteral("remove");
}

QString limitName(PersonPlan::Limit limit)
{
    switch (limit) {
    case PersonPlan::Set:
        return QStringLiteral("set");
    case PersonPlan::Clear:
        return QStringLiteral("clear");
    case PersonPlan::Keep:
        break;
    }
    return QStringLiteral("keep");
}

}  // namespace SyncPlanner

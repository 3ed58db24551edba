#pragma once

#include "roster/RosterNote.h"

#include <QList>
#include <QString>
#include <QStringList>

// One face photo of a person: the face ID it goes to the terminal under and the content hash of its file in
// the photo folder.
struct RosterFace {
    QString faceId;
    QString photoHash;
    bool operator==(const RosterFace&) const = default;
};

// How the last photo check judged a person's photo.
enum class CheckState { Unchecked, Ok, Warning, Rejected };

// A person as Miravel keeps it: the source of truth that syncs go out from.
struct RosterPerson {
    QString id;
    QString name;
    QString idcardNum;
    QList<RosterFace> faces;
    QStringList passtimes;  // up to three windows "HH:MM:SS-HH:MM:SS"
    QString validity;  // "yyyy-MM-dd HH:mm:ss", empty: no end
    CheckState checkState = CheckState::Unchecked;
    QList<RosterNote> checkNotes;  // why the check warned or rejected

    // What a sync compares of the person's own fields (id, name, id card number).
    QString personHash() const;
};

QString checkStateName(CheckState state);  // "unchecked", "ok", "warning", "rejected"
CheckState checkStateFromName(const QString& name);
// Rejected when any note is not a warning, Warning when there are notes, else Ok.
CheckState checkStateOf(const QList<RosterNote>& notes);

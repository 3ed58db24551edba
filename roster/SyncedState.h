#pragma once

#include "roster/RosterPerson.h"

#include <QMap>
#include <QString>
#include <QStringList>

// What Miravel last put on one terminal for one person, so that the next sync knows what changed.
struct SyncedState {
    QString personId;
    QString personHash;
    QMap<QString, QString> faces;  // face ID → photo hash
    QStringList passtimes;
    QString validity;

    // What a terminal holds once `person` went there whole.
    static SyncedState of(const RosterPerson& person);
};

#pragma once

#include "roster/RosterNote.h"
#include "roster/RosterPerson.h"
#include "roster/SyncPlan.h"

#include <QCoreApplication>
#include <QString>

// The roster's states, notes and plan words as the window shows them.
class RosterTexts {
    Q_DECLARE_TR_FUNCTIONS(RosterTexts)

public:
    static QString note(const RosterNote& note);
    static QString notes(const QList<RosterNote>& notes);  // one per line
    static QString reasons(const QList<RosterNote>& notes);  // the codes, as the command line gives them
    static QString state(CheckState state);
    static QString change(PersonPlan::Change change);
    static QString faces(const PersonPlan& plan);
    static QString limit(PersonPlan::Limit limit);
};

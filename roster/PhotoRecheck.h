#pragma once

#include "roster/RosterNote.h"
#include "roster/RosterPerson.h"

#include <QList>
#include <QString>

class PhotoCheck;
class RosterStore;

struct RecheckResult {
    QString personId;
    CheckState state = CheckState::Rejected;
    QList<RosterNote> notes;
};

// Checks the photos already in the roster again (after the limits changed, or for copied persons), on every
// core; a photo that is now too large is shrunk and stored under its new hash. Each person's state is saved.
namespace PhotoRecheck {

QList<RecheckResult> run(RosterStore& store, const PhotoCheck& check, QString* error);

}  // namespace PhotoRecheck

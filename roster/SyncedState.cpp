/*
 * Copies a roster person into the record of a finished sync: hashes stand for the fields and
 * photos, while pass times and validity are kept in full.
 */
#include "roster/SyncedState.h"

SyncedState SyncedState::of(const RosterPerson& person)
{
    SyncedState state;
    state.personId = person.id;
    state.personHash = person.personHash();
    for (const RosterFace& face : person.faces)
        state.faces.insert(face.faceId, face.photoHash);
    state.passtimes = person.passtimes;
    state.validity = person.validity;
    return state;
}

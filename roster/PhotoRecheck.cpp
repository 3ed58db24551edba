/*
 * Collects the photo paths of the whole roster into one flat list, has them checked in a single
 * batch and folds the verdicts back into their persons. Verdict i belongs to photos[i] and
 * owners[i], so the two lists must grow together. The roster is written once, at the end.
 */
#include "roster/PhotoRecheck.h"

#include "roster/PhotoCheck.h"
#include "roster/RosterStore.h"

#include <QFileInfo>

namespace PhotoRecheck {

QList<RecheckResult> run(RosterStore& store, const PhotoCheck& check, QString* error)
{
    QList<RosterPerson> persons = store.persons();
    QStringList photos;  // paths in the photo folder, read one at a time inside the checks
    QList<QPair<qsizetype, qsizetype>> owners;  // person, face
    QList<RecheckResult> results;
    for (qsizetype p = 0; p < persons.size(); ++p) {
        RecheckResult result{persons[p].id, CheckState::Ok, {}};
        if (persons[p].faces.isEmpty()) {
            result.state = CheckState::Rejected;
            result.notes << RosterNote{RosterNote::MissingPhoto, {}};
        }
        for (qsizetype f = 0; f < persons[p].faces.size(); ++f) {
            const QString path = store.photos().path(persons[p].faces[f].photoHash);
            if (path.isEmpty() || !QFileInfo::exists(path)) {
                result.state = CheckState::Rejected;
                result.notes << RosterNote{RosterNote::MissingPhoto, persons[p].faces[f].photoHash};
                continue;
            }
            photos << path;
            owners << qMakePair(p, f);
        }
        results << result;
    }
    const QList<PhotoVerdict> verdicts = check.checkFiles(photos, store.photos().directory());
    for (qsizetype i = 0; i < verdicts.size(); ++i) {
        const auto [p, f] = owners[i];
        RecheckResult& result = results[p];
        result.notes << verdicts[i].notes;
        // The number of a CheckState counts as its severity, so a person ends with the worst state
        // found among the faces.
        if (int(verdicts[i].state) > int(result.state))
            result.state = verdicts[i].state;
        // Until the save below, the stored rows still name the old hash, so a failed put leaves
        // them as they were.
        if (verdicts[i].state != CheckState::Rejected && verdicts[i].changed) {
            const auto hash = store.photos().put(verdicts[i].bytes, error);
            if (!hash)
                return {};
            persons[p].faces[f].photoHash = *hash;
        }
    }
    for (qsizetype p = 0; p < persons.size(); ++p) {
        persons[p].checkState = results[p].state;
        persons[p].checkNotes = results[p].notes;
    }
    // An empty list means a failure here, but an empty roster gives one too.
    if (!store.save(persons, error))
        return {};
    return results;
}

}  // namespace PhotoRecheck

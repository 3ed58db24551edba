#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class PhotoCheck;
class RosterStore;
class TFaceClient;

struct CopyResult {
    QString personId;
    bool ok = false;
    bool absent = false;  // the terminal has no such person: neither copied nor failed
    int faces = 0;  // faces downloaded
    QString message;  // in words of the interface language: what the terminal said, never its reply's JSON
};

// Reads persons from a terminal into the roster: the person (findPerson), its faces (findFace, then each
// photo over FTP), its pass times and validity where the terminal tells them. The photos are checked like
// imported ones. What was copied counts as synced to `terminal`, so syncing back sends nothing.
namespace CopyFromTerminal {

QList<CopyResult> copy(TFaceClient& client, const QString& terminal, const QStringList& ids, RosterStore& store,
                       const PhotoCheck& check);

}  // namespace CopyFromTerminal

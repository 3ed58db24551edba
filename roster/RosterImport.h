#pragma once

#include "roster/PhotoCheck.h"
#include "roster/RosterCsv.h"
#include "roster/RosterNote.h"
#include "roster/RosterPerson.h"

#include <QByteArray>
#include <QList>
#include <QString>

class PhotoFolder;
class RosterStore;

// One CSV row as the preview judged it.
struct ImportRow {
    int line = 0;
    RosterPerson person;
    QString photoFile;  // the file found in the photo folder
    CheckState status = CheckState::Rejected;  // Ok, Warning or Rejected
    QList<RosterNote> notes;
    QByteArray photo;  // the fixed JPEG when the check changed the photo; empty when the file goes as it is
    QString photoSha256;  // of the file as checked: the commit stores it only while it is still that file
    QString storedPhoto;  // the photo folder's name of the photo, when the preview stored it already
    PhotoMeasures measures;

    bool accepted() const { return status != CheckState::Rejected; }
};

struct ImportPreview {
    QString error;  // the file as a whole cannot be read (no rows then)
    RosterCsv::Encoding encoding = RosterCsv::Encoding::Utf8;
    QList<ImportRow> rows;

    int acceptedCount() const;
    int rejectedCount() const;
};

// The CSV import: columns id, name, idcardNum, photo, passtime1..passtime3, validity under a header row.
// First a preview that judges every row (photo checks on every core, each file read inside its check, so the
// photos are never all held), then one transaction with the accepted rows.
namespace RosterImport {

// With `stage`, the photos that pass go into that photo folder during their checks, from the very bytes checked
// (their writes to disk started, not waited for): a preview that is committed right after, as `roster import`
// does, then reads no file twice. Photos of an import that does not commit stay there unnamed.
ImportPreview preview(const QString& csvPath, const QString& photoDirectory, const PhotoCheck& check,
                      PhotoFolder* stage = nullptr);
ImportPreview previewBytes(const QByteArray& csv, const QString& photoDirectory, const PhotoCheck& check,
                           PhotoFolder* stage = nullptr);

// Stores the photos and the accepted rows; nothing of the rows when it fails.
bool commit(RosterStore& store, const ImportPreview& preview, QString* error, int* stored = nullptr);

}  // namespace RosterImport

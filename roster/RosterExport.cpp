/*
 * Walks the persons once, writing each first photo as its own file and adding a CSV line to text,
 * and writes the CSV last, when the photos it names are in place. The first failure ends the
 * export with false and the reason in *error, which must not be null. Photos written until then
 * stay in the folder, and the file at csvPath is left as it was.
 */
#include "roster/RosterExport.h"

#include "base/CsvText.h"
#include "roster/PhotoName.h"
#include "roster/RosterCsv.h"
#include "roster/RosterStore.h"

#include <QDir>
#include <QSaveFile>

namespace RosterExport {

bool write(const RosterStore& store, const QString& csvPath, const QString& photoDirectory, QString* error, int* count)
{
    if (!QDir().mkpath(photoDirectory)) {
        *error = QStringLiteral("cannot create %1").arg(photoDirectory);
        return false;
    }
    const QList<RosterPerson> persons = store.persons();
    QString text = RosterCsv::line({QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("idcardNum"),
                                    QStringLiteral("photo"), QStringLiteral("passtime1"), QStringLiteral("passtime2"),
                                    QStringLiteral("passtime3"), QStringLiteral("validity")});
    for (const RosterPerson& person : persons) {
        QString photoName;
        if (!person.faces.isEmpty()) {
            const QString hash = person.faces.first().photoHash;
            const auto bytes = store.photos().read(hash);
            // A person without a face gets an empty photo cell, but a face whose file cannot be
            // read stops the whole export.
            if (!bytes) {
                *error =
                    QStringLiteral("the photo of person %1 is missing from the roster's photo folder").arg(person.id);
                return false;
            }
            // Named after the person where the id makes a plain file name, else after the photo's hash.
            photoName = (PhotoName::isSafeId(person.id) ? person.id : hash) + QLatin1Char('.') +
                PhotoFolder::extensionOf(*bytes);
            // QSaveFile replaces the target only in commit, which is reached after a full write,
            // so a failure leaves no cut-off picture.
            QSaveFile photo(QDir(photoDirectory).filePath(photoName));
            if (!photo.open(QIODevice::WriteOnly) || photo.write(*bytes) != bytes->size() || !photo.commit()) {
                *error = QStringLiteral("cannot write %1: %2").arg(photo.fileName(), photo.errorString());
                return false;
            }
        }
        QStringList fields{person.id, person.name, person.idcardNum, photoName};
        // Past the end of the list value(i) gives an empty cell: one window is followed by two
        // empty cells, which keeps validity under its heading.
        for (int i = 0; i < 3; ++i)
            fields << person.passtimes.value(i);
        fields << person.validity;
        text += RosterCsv::line(fields);
    }
    QSaveFile csv(csvPath);
    const QByteArray bytes = QByteArray(CsvText::kUtf8Bom) + text.toUtf8();
    if (!csv.open(QIODevice::WriteOnly) || csv.write(bytes) != bytes.size() || !csv.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(csvPath, csv.errorString());
        return false;
    }
    if (count)
        *count = int(persons.size());
    return true;
}

}  // namespace RosterExport

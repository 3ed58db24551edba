/*
 * Brings a CSV file and its photo folder into the roster in two steps. previewBytes parses the
 * text, gathers notes on what is wrong with each row, has the photos it found checked in one batch
 * and derives each row's status from the notes. commit takes that preview, stores the photos of
 * the accepted rows, brings them to disk and saves the persons last. A hash the preview left in
 * storedPhoto is used by commit as it is, as a name in store.photos().
 */
#include "roster/RosterImport.h"

#include "base/WorkerPool.h"
#include "roster/AccessTimes.h"
#include "roster/PhotoFile.h"
#include "roster/PhotoFolder.h"
#include "roster/PhotoName.h"
#include "roster/RosterStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QThread>
#include <algorithm>
#include <limits>
#include <optional>

namespace {

// The photo folder's files, looked up by exact name first and then regardless of case (spreadsheets and
// cameras disagree on ".JPG").
class PhotoDirectory {
public:
    explicit PhotoDirectory(const QString& path)
        : m_dir(path)
    {
        // Names that differ only in case share a key and the last one listed keeps it; find still
        // reaches the others by their exact spelling.
        for (const QString& name : m_dir.entryList(QDir::Files))
            m_byLowerName.insert(name.toLower(), name);
    }
    QString find(const QString& name) const
    {
        if (m_dir.exists(name))
            return m_dir.filePath(name);
        const auto it = m_byLowerName.constFind(name.toLower());
        return it == m_byLowerName.constEnd() ? QString() : m_dir.filePath(*it);
    }

private:
    QDir m_dir;
    QHash<QString, QString> m_byLowerName;
};

void settle(ImportRow& row)
{
    row.status = checkStateOf(row.notes);
}

}  // namespace

int ImportPreview::acceptedCount() const
{
    int count = 0;
    for (const ImportRow& row : rows)
        count += row.accepted() ? 1 : 0;
    return count;
}

int ImportPreview::rejectedCount() const
{
    return int(rows.size()) - acceptedCount();
}

namespace RosterImport {

ImportPreview preview(const QString& csvPath, const QString& photoDirectory, const PhotoCheck& check,
                      PhotoFolder* stage)
{
    QFile file(csvPath);
    if (!file.open(QIODevice::ReadOnly)) {
        ImportPreview failed;
        failed.error = QStringLiteral("cannot read %1: %2").arg(csvPath, file.errorString());
        return failed;
    }
    return previewBytes(file.readAll(), photoDirectory, check, stage);
}

// A fault of the whole file goes into result.error and leaves rows empty; a fault of one row
// becomes a note on it, and its other cells are still read.
ImportPreview previewBytes(const QByteArray& csv, const QString& photoDirectory, const PhotoCheck& check,
                           PhotoFolder* stage)
{
    ImportPreview result;
    QList<int> badLines;
    const auto text = RosterCsv::decode(csv, &result.encoding, &badLines);
    if (!text) {
        result.error = QStringLiteral("the file is neither UTF-8 nor GB18030 text");
        return result;
    }
    const QList<RosterCsv::Record> records = RosterCsv::parse(*text);
    if (records.isEmpty()) {
        result.error = QStringLiteral("the file has no header row");
        return result;
    }
    QMap<QString, int> column;
    const QStringList header = records.first().fields;
    // Keys are trimmed and in lower case, which is why idcardNum is looked up as "idcardnum"
    // below; of two equal headings the later column counts.
    for (int i = 0; i < header.size(); ++i)
        column.insert(header[i].trimmed().toLower(), i);
    if (!column.contains(QStringLiteral("id"))) {
        result.error = QStringLiteral("the header row has no column \"id\"");
        return result;
    }

    // A damaged heading would look like a missing column, and an optional one such as validity
    // would then be dropped without a note, so the whole file is refused.
    if (badLines.contains(records.first().line)) {
        result.error = QStringLiteral("the header row (line %1) is not valid UTF-8").arg(records.first().line);
        return result;
    }

    const PhotoDirectory photos(photoDirectory);
    QHash<QString, int> firstLine;
    QStringList photoPaths;
    // Runs beside photoPaths, as rows without a photo have no path: if the second of three lacks
    // one, photoRows is 0, 2.
    QList<qsizetype> photoRows;
    for (qsizetype r = 1; r < records.size(); ++r) {
        const RosterCsv::Record& record = records[r];
        ImportRow row;
        row.line = record.line;
        const auto field = [&](const char* name) {
            const int i = column.value(QLatin1String(name), -1);
            return i >= 0 && i < record.fields.size() ? record.fields[i].trimmed() : QString();
        };
        // A record may span lines (a quoted line break): it is refused when any of its lines is not UTF-8.
        const int nextLine = r + 1 < records.size() ? records[r + 1].line : std::numeric_limits<int>::max();
        for (int bad : badLines) {
            if (bad >= record.line && bad < nextLine) {
                row.notes << RosterNote{RosterNote::RowNotUtf8, QString::number(bad)};
                break;
            }
        }
        if (!record.error.isEmpty())
            row.notes << RosterNote{RosterNote::MalformedRow, record.error};
        // A short row is noted at once, but surplus cells count only when one holds text: under 8
        // headings, 10 cells with the last two blank pass.
        if (record.fields.size() < header.size()) {
            row.notes << RosterNote{RosterNote::FieldCount,
                                    QStringLiteral("%1/%2").arg(record.fields.size()).arg(header.size())};
        } else {
            for (qsizetype i = header.size(); i < record.fields.size(); ++i) {
                if (!record.fields[i].trimmed().isEmpty()) {
                    row.notes << RosterNote{RosterNote::FieldCount,
                                            QStringLiteral("%1/%2").arg(record.fields.size()).arg(header.size())};
                    break;
                }
            }
        }
        RosterPerson& person = row.person;
        person.id = field("id");
        person.name = field("name");
        person.idcardNum = field("idcardnum");
        // The first match wins, so the reserved id must come before isSafeId, which refuses it too
        // and would give the less exact note.
        if (person.id.isEmpty())
            row.notes << RosterNote{RosterNote::MissingId, {}};
        else if (PhotoName::isReservedId(person.id))
            row.notes << RosterNote{RosterNote::ReservedId, person.id};
        else if (!PhotoName::isSafeId(person.id))
            row.notes << RosterNote{RosterNote::UnsafeId, person.id};
        else if (firstLine.contains(person.id))
            row.notes << RosterNote{RosterNote::DuplicateId, QString::number(firstLine.value(person.id))};
        else
            firstLine.insert(person.id, row.line);
        if (person.name.isEmpty())
            row.notes << RosterNote{RosterNote::EmptyName, {}};
        // Empty cells are skipped and not kept as gaps, so a window given only in passtime3
        // becomes the first one in passtimes.
        for (const char* name : {"passtime1", "passtime2", "passtime3"}) {
            const QString value = field(name);
            if (value.isEmpty())
                continue;
            if (const auto window = AccessTimes::parseWindow(value))
                person.passtimes << *window;
            else
                row.notes << RosterNote{RosterNote::BadPasstime, value};
        }
        const QString validity = field("validity");
        if (!validity.isEmpty()) {
            if (const auto parsed = AccessTimes::parseValidity(validity))
                person.validity = *parsed;
            else
                row.notes << RosterNote{RosterNote::BadValidity, validity};
        }

        const QString named = field("photo");
        QStringList candidates;
        // Without a name the id stands in, .jpg before .png; an empty or unsafe id gives no
        // candidates and no photo note, as the row already has one for the id.
        if (!named.isEmpty())
            candidates << named;
        else if (PhotoName::isSafeId(person.id))
            candidates << person.id + QStringLiteral(".jpg") << person.id + QStringLiteral(".png");
        QString found;
        for (const QString& candidate : candidates) {
            if (!PhotoName::isPlain(candidate)) {
                row.notes << RosterNote{RosterNote::UnsafePhotoName, candidate};
                // The loop walks this list, so the break must follow at once; emptying it keeps
                // the row from being noted as missing its photo as well.
                candidates.clear();
                break;
            }
            found = photos.find(candidate);
            if (!found.isEmpty())
                break;
        }
        if (found.isEmpty() && !candidates.isEmpty()) {
            row.notes << RosterNote{RosterNote::MissingPhoto, candidates.join(QLatin1String(", "))};
        } else if (!found.isEmpty()) {
            row.photoFile = found;
            photoPaths << found;
            // The row is appended below and gets the current size as its index.
            photoRows << result.rows.size();
        }
        result.rows << row;
    }

    PhotoCheck::Keep keep;
    if (stage) {
        keep = [stage](const QByteArray& upload) {
            QString error;  // a photo not stored now is read and stored again by the commit, which reports it
            return stage->put(upload, &error, PhotoFolder::Sync::Later).value_or(QString());
        };
    }
    const QList<PhotoVerdict> verdicts = check.checkFiles(photoPaths, photoDirectory, keep);
    for (qsizetype i = 0; i < verdicts.size(); ++i) {
        ImportRow& row = result.rows[photoRows[i]];
        row.notes << verdicts[i].notes;
        // Only altered photos keep their bytes in the preview; empty bytes tell commit to read
        // photoFile again and compare it with photoSha256.
        row.photo = verdicts[i].changed ? verdicts[i].bytes : QByteArray();
        row.photoSha256 = verdicts[i].sha256;
        row.measures = verdicts[i].measures;
        row.storedPhoto = verdicts[i].kept;
    }
    // Photo notes count towards the status too, so it is settled after the verdicts are in.
    for (ImportRow& row : result.rows) {
        settle(row);
        row.person.checkState = row.status;
        row.person.checkNotes = row.notes;
    }
    return result;
}

// One failing photo ends the commit before the save, so no person is stored; photos already put
// stay in the folder. error must not be null.
bool commit(RosterStore& store, const ImportPreview& preview, QString* error, int* stored)
{
    QList<const ImportRow*> accepted;
    for (const ImportRow& row : preview.rows)
        if (row.accepted())
            accepted << &row;
    // The photos not stored by the preview are read again and written, on every core: one at a time, the writes'
    // waits for the disk were most of an import's time. A failure keeps the first row's message in the file's
    // order.
    struct Stored {
        std::optional<QString> hash;
        QString error;
    };
    QList<Stored> photos;
    photos.reserve(accepted.size());
    PhotoFolder& folder = store.photos();
    const int threads = std::max(1, QThread::idealThreadCount());
    // photos[i] is paired with accepted[i] below, so the results have to come in the order of
    // accepted.
    WorkerPool<Stored>::map(
        threads, accepted,
        [&folder](const ImportRow* row, std::stop_token) {
            Stored out;
            if (!row->storedPhoto.isEmpty()) {
                out.hash = row->storedPhoto;
                return out;
            }
            QByteArray photo = row->photo;
            if (photo.isEmpty()) {
                // Read again, as safely as for the check, and only while it is the photo that was checked.
                const PhotoFile::Result file = PhotoFile::read(row->photoFile, QFileInfo(row->photoFile).path(),
                                                               qint64(std::numeric_limits<int>::max()));
                // A file that can no longer be read ends here like one with other bytes, so only
                // checked bytes reach put.
                if (!file.bytes || PhotoFolder::hashOf(*file.bytes) != row->photoSha256) {
                    out.error = QStringLiteral("line %1: the photo %2 changed since it was checked")
                                    .arg(row->line)
                                    .arg(row->photoFile);
                    return out;
                }
                photo = *file.bytes;
            }
            // Sync::Later leaves the wait for the disk to the syncPhoto round below.
            out.hash = folder.put(photo, &out.error, PhotoFolder::Sync::Later);
            return out;
        },
        [&photos](Stored&& photo) { photos << std::move(photo); });
    QList<RosterPerson> persons;
    persons.reserve(accepted.size());
    for (qsizetype i = 0; i < accepted.size(); ++i) {
        if (i >= photos.size() || !photos[i].hash) {
            *error = i < photos.size() ? photos[i].error : QStringLiteral("the import was stopped");
            return false;
        }
        RosterPerson person = accepted[i]->person;
        person.faces = {RosterFace{person.id, *photos[i].hash}};
        persons << person;
    }
    // The photos, then their names, on disk before the rows that name them; the waits for the disk side by side.
    QList<QString> unsynced;
    for (const RosterPerson& person : persons)
        unsynced << person.faces.first().photoHash;
    QList<QString> faults;
    WorkerPool<QString>::map(
        threads, unsynced,
        [&folder](const QString& hash, std::stop_token) {
            // Stays empty on success, which is what the loop over faults tests.
            QString fault;
            folder.syncPhoto(hash, &fault);
            return fault;
        },
        [&faults](QString&& fault) { faults << std::move(fault); });
    for (const QString& fault : faults) {
        if (!fault.isEmpty()) {
            *error = fault;
            return false;
        }
    }
    // With this order a power cut can leave photos that no row names, but not a saved row whose
    // photo is lost.
    if (!persons.isEmpty() && !folder.syncNames(error))
        return false;
    if (!store.save(persons, error))
        return false;
    if (stored)
        *stored = int(persons.size());
    return true;
}

}  // namespace RosterImport

/*
 * Keeps the roster in an SQLite database: persons with their faces, and for each terminal what was
 * last synced to it. Lists and maps are flattened to text columns on the way in and rebuilt on the
 * way out by the helpers at the top. Public methods that touch the database take the mutex first
 * and then run their statements on the single shared connection. Changes that span several
 * statements run in a transaction, while single-statement changes rely on SQLite making each
 * statement atomic. Opening goes through the static functions, which return a store only once the
 * schema has been opened successfully.
 */
#include "roster/RosterStore.h"

#include "base/DataLocation.h"
#include "base/SqliteStatement.h"
#include "base/SqliteTransaction.h"
#include "base/StoreSchema.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// seq records the order of first insertion and is what the full listing sorts by. No foreign keys
// tie the tables together, so save and remove must maintain faces themselves, and rows in synced
// outlive the person they describe.
const char* const kSchema = R"(
CREATE TABLE IF NOT EXISTS persons (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  id TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  idcard_num TEXT NOT NULL,
  passtimes TEXT NOT NULL,
  validity TEXT NOT NULL,
  check_state TEXT NOT NULL,
  check_reason TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS faces (
  person_id TEXT NOT NULL,
  position INTEGER NOT NULL,
  face_id TEXT NOT NULL,
  photo_hash TEXT NOT NULL,
  PRIMARY KEY (person_id, position)
);
CREATE TABLE IF NOT EXISTS synced (
  terminal TEXT NOT NULL,
  person_id TEXT NOT NULL,
  person_hash TEXT NOT NULL,
  faces TEXT NOT NULL,
  passtimes TEXT NOT NULL,
  validity TEXT NOT NULL,
  synced_ms INTEGER NOT NULL,
  PRIMARY KEY (terminal, person_id)
);
)";

// The function-local static is built once, on first use, even when several threads get here
// together.
const StoreSchema& rosterSchema()
{
    static const StoreSchema schema{
        .applicationId = 0x4D525652,  // "MRVR"
        .notOurs = QT_TRANSLATE_NOOP("StoreSchema", "%1 不是 Miravel 的人员名单"),
        .steps = {{kSchema}},
        .unstampedTables = {QStringLiteral("persons"), QStringLiteral("faces"), QStringLiteral("synced")},
    };
    return schema;
}

// Writes the map as one compact JSON object, each map key becoming a member name.
QString facesText(const QMap<QString, QString>& faces)
{
    QJsonObject object;
    for (auto it = faces.begin(); it != faces.end(); ++it)
        object.insert(it.key(), it.value());
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Text that is not a JSON object yields an empty map rather than an error.
QMap<QString, QString> facesFromText(const QString& text)
{
    QMap<QString, QString> faces;
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    for (auto it = object.begin(); it != object.end(); ++it)
        faces.insert(it.key(), it.value().toString());
    return faces;
}

// Notes as [[kind, detail], ...]: the kinds keep their numbers, new ones are only ever added at the end.
QString notesText(const QList<RosterNote>& notes)
{
    QJsonArray array;
    for (const RosterNote& note : notes)
        array.append(QJsonArray{int(note.kind), note.detail});
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Reads back what notesText wrote: [[9,""],[16,"2"]] becomes EmptyName and SeveralFaces with
// detail "2".
QList<RosterNote> notesFromText(const QString& text)
{
    QList<RosterNote> notes;
    for (const QJsonValue& value : QJsonDocument::fromJson(text.toUtf8()).array()) {
        const QJsonArray pair = value.toArray();
        // A missing or non-numeric kind becomes -1 and is dropped by the range test below, as is a
        // number above LastKind. The test must come before the cast, because code() indexes its
        // table with the kind unchecked.
        const int kind = pair.at(0).toInt(-1);
        if (kind >= 0 && kind <= int(RosterNote::LastKind))
            notes << RosterNote{RosterNote::Kind(kind), pair.at(1).toString()};
    }
    return notes;
}

// Skipping empty parts makes an empty column an empty list instead of a list holding one empty
// string. The entries themselves must not contain a comma; windows of the form HH:MM:SS-HH:MM:SS
// do not.
QStringList listFromText(const QString& text)
{
    return text.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

}  // namespace

RosterStore::RosterStore(SqliteDatabase db, const QString& photoDirectory)
    : m_db(std::move(db))
    , m_photos(photoDirectory)
{
}

RosterStore::~RosterStore() = default;

// Both placeholders are filled in one arg call, so a path that itself contains "%2" is left as it
// is.
std::unique_ptr<RosterStore> RosterStore::open(const QString& path, const QString& photoDirectory, QString* error)
{
    SqliteDatabase db;
    QString reason;
    if (!rosterSchema().open(db, path, SqliteDatabase::Locking::Serialized, SqliteDatabase::Sync::Full, &reason)) {
        *error = QStringLiteral("cannot open %1: %2").arg(path, reason);
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<RosterStore>(new RosterStore(std::move(db), photoDirectory));
}

// An empty path is how a data folder that could not be created shows up here; it is caught before
// any database is opened.
std::unique_ptr<RosterStore> RosterStore::openDefault(QString* error)
{
    const QString path = DataLocation::file(QStringLiteral("roster.db"));
    if (path.isEmpty()) {
        *error = QStringLiteral("the data folder cannot be created");
        return nullptr;
    }
    return open(path, DataLocation::file(QStringLiteral("roster-photos")), error);
}

// Reads one person when id is set, or the whole roster when it is null. The caller must already
// hold m_mutex: taking it here would deadlock, since std::mutex is not recursive. Faces come from
// a second query, so the full roster costs two queries however many persons it has.
QList<RosterPerson> RosterStore::select(const QString* id) const
{
    QList<RosterPerson> persons;
    SqliteStatement query(m_db,
                          id ? "SELECT id, name, idcard_num, passtimes, validity, check_state, check_reason "
                               "FROM persons WHERE id = ?"
                             : "SELECT id, name, idcard_num, passtimes, validity, check_state, check_reason "
                               "FROM persons ORDER BY seq");
    if (id)
        query.bind(1, *id);
    // Maps each id to its place in the list, because persons arrive in seq order while faces
    // arrive sorted by person_id.
    QMap<QString, qsizetype> index;
    while (query.next()) {
        RosterPerson person;
        person.id = query.text(0);
        person.name = query.text(1);
        person.idcardNum = query.text(2);
        person.passtimes = listFromText(query.text(3));
        person.validity = query.text(4);
        person.checkState = checkStateFromName(query.text(5));
        person.checkNotes = notesFromText(query.text(6));
        index.insert(person.id, persons.size());
        persons << person;
    }
    // Sorting by position restores the order the faces had in the list when they were saved.
    SqliteStatement faces(m_db,
                          id ? "SELECT person_id, face_id, photo_hash FROM faces WHERE person_id = ? ORDER BY position"
                             : "SELECT person_id, face_id, photo_hash FROM faces ORDER BY person_id, position");
    if (id)
        faces.bind(1, *id);
    while (faces.next()) {
        const auto it = index.constFind(faces.text(0));
        // A face row whose person was not read above is skipped.
        if (it != index.constEnd())
            persons[*it].faces << RosterFace{faces.text(1), faces.text(2)};
    }
    return persons;
}

QList<RosterPerson> RosterStore::persons() const
{
    std::lock_guard lock(m_mutex);
    return select(nullptr);
}

// The id column is unique, so the list holds one person at most.
std::optional<RosterPerson> RosterStore::person(const QString& id) const
{
    std::lock_guard lock(m_mutex);
    const QList<RosterPerson> found = select(&id);
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

// Each person is written in three steps: upsert the row, delete the old faces, insert the new
// ones. The first failure ends the whole batch before the commit, so persons handled earlier in
// the loop are not kept either.
bool RosterStore::save(const QList<RosterPerson>& persons, QString* error)
{
    std::lock_guard lock(m_mutex);
    SqliteTransaction transaction(m_db, SqliteTransaction::Kind::Immediate, error);
    if (!transaction.begun())
        return false;
    for (const RosterPerson& person : persons) {
        // ON CONFLICT updates the existing row and leaves its seq alone, so an edited person keeps
        // its place in the roster. INSERT OR REPLACE would delete the row and insert it with a new
        // seq, moving the person to the end.
        SqliteStatement upsert(m_db,
                               "INSERT INTO persons (id, name, idcard_num, passtimes, validity, check_state, "
                               "check_reason) VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET "
                               "name = excluded.name, idcard_num = excluded.idcard_num, passtimes = "
                               "excluded.passtimes, validity = excluded.validity, check_state = "
                               "excluded.check_state, check_reason = excluded.check_reason");
        upsert.bind(1, person.id).bind(2, person.name).bind(3, person.idcardNum);
        upsert.bind(4, person.passtimes.join(QLatin1Char(','))).bind(5, person.validity);
        upsert.bind(6, checkStateName(person.checkState)).bind(7, notesText(person.checkNotes));
        bool ok = upsert.run();
        // The old faces must go first. Otherwise inserting position 0 again would break the
        // primary key, and a person going from three faces to one would keep those at positions 1
        // and 2.
        SqliteStatement clear(m_db, "DELETE FROM faces WHERE person_id = ?");
        ok = ok && clear.bind(1, person.id).run();
        // Testing ok in the condition stops at the first failed insert, so no further insert runs
        // before lastError is read below.
        for (qsizetype i = 0; ok && i < person.faces.size(); ++i) {
            SqliteStatement face(m_db,
                                 "INSERT INTO faces (person_id, position, face_id, photo_hash) VALUES (?, ?, ?, ?)");
            ok = face.bind(1, person.id)
                     .bind(2, qint64(i))
                     .bind(3, person.faces[i].faceId)
                     .bind(4, person.faces[i].photoHash)
                     .run();
        }
        if (!ok) {
            *error = QStringLiteral("cannot store person %1: %2").arg(person.id, m_db.lastError());
            return false;
        }
    }
    return transaction.commit(error);
}

// The two deletes share a transaction so that a person never disappears while its faces stay
// behind. An id that is not in the roster matches no rows, which SQLite does not treat as an
// error.
bool RosterStore::remove(const QString& id, QString* error)
{
    std::lock_guard lock(m_mutex);
    SqliteTransaction transaction(m_db, SqliteTransaction::Kind::Immediate, error);
    if (!transaction.begun())
        return false;
    SqliteStatement person(m_db, "DELETE FROM persons WHERE id = ?");
    SqliteStatement faces(m_db, "DELETE FROM faces WHERE person_id = ?");
    if (!person.bind(1, id).run() || !faces.bind(1, id).run()) {
        *error = m_db.lastError();
        return false;
    }
    return transaction.commit(error);
}

// Keyed by person id. The result may include persons no longer in the roster, since remove leaves
// this table alone.
QMap<QString, SyncedState> RosterStore::synced(const QString& terminal) const
{
    std::lock_guard lock(m_mutex);
    QMap<QString, SyncedState> states;
    SqliteStatement query(m_db,
                          "SELECT person_id, person_hash, faces, passtimes, validity FROM synced WHERE terminal = ?");
    query.bind(1, terminal);
    while (query.next()) {
        SyncedState state;
        state.personId = query.text(0);
        state.personHash = query.text(1);
        state.faces = facesFromText(query.text(2));
        state.passtimes = listFromText(query.text(3));
        state.validity = query.text(4);
        states.insert(state.personId, state);
    }
    return states;
}

// The primary key is terminal plus person, so a new state replaces the previous one for that pair
// and touches no other terminal's record.
bool RosterStore::setSynced(const QString& terminal, const SyncedState& state, QString* error)
{
    std::lock_guard lock(m_mutex);
    SqliteStatement upsert(m_db,
                           "INSERT OR REPLACE INTO synced (terminal, person_id, person_hash, faces, passtimes, "
                           "validity, synced_ms) VALUES (?, ?, ?, ?, ?, ?, ?)");
    upsert.bind(1, terminal).bind(2, state.personId).bind(3, state.personHash).bind(4, facesText(state.faces));
    upsert.bind(5, state.passtimes.join(QLatin1Char(','))).bind(6, state.validity);
    // Time of the write in milliseconds since the epoch, taken from this computer's clock;
    // synced() does not read it back.
    upsert.bind(7, QDateTime::currentMSecsSinceEpoch());
    if (!upsert.run()) {
        *error = m_db.lastError();
        return false;
    }
    return true;
}

// Forgets one person on one terminal; the roster entry and the records of other terminals stay.
bool RosterStore::clearSynced(const QString& terminal, const QString& personId, QString* error)
{
    std::lock_guard lock(m_mutex);
    SqliteStatement erase(m_db, "DELETE FROM synced WHERE terminal = ? AND person_id = ?");
    if (!erase.bind(1, terminal).bind(2, personId).run()) {
        *error = m_db.lastError();
        return false;
    }
    return true;
}

// Moves all records of a terminal in one statement. If the new name already has a record for one
// of the same persons, the primary key makes the update fail, and SQLite then leaves every row
// under its old name.
bool RosterStore::renameTerminal(const QString& from, const QString& to, QString* error)
{
    std::lock_guard lock(m_mutex);
    SqliteStatement rename(m_db, "UPDATE synced SET terminal = ? WHERE terminal = ?");
    if (!rename.bind(1, to).bind(2, from).run()) {
        *error = m_db.lastError();
        return false;
    }
    return true;
}

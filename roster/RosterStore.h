#pragma once

#include "base/SqliteDatabase.h"
#include "roster/PhotoFolder.h"
#include "roster/RosterPerson.h"
#include "roster/SyncedState.h"

#include <QMap>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

// roster.db: the persons with their faces, pass times and validity, and per terminal the state last synced.
// One connection behind a mutex, so the sync's terminal tasks may write their results from many threads.
class RosterStore {
public:
    // Opens (creating) the database at `path` with its photos in `photoDirectory`; null with `error` set.
    static std::unique_ptr<RosterStore> open(const QString& path, const QString& photoDirectory, QString* error);
    // roster.db and roster-photos in the data location.
    static std::unique_ptr<RosterStore> openDefault(QString* error);
    ~RosterStore();
    RosterStore(const RosterStore&) = delete;
    RosterStore& operator=(const RosterStore&) = delete;

    PhotoFolder& photos() { return m_photos; }
    const PhotoFolder& photos() const { return m_photos; }

    QList<RosterPerson> persons() const;  // in the order they were first added
    std::optional<RosterPerson> person(const QString& id) const;

    // Adds or replaces all of `persons` in one transaction: either every one is stored or none.
    bool save(const QList<RosterPerson>& persons, QString* error);
    // Removes a person from the roster; what terminals hold of it stays recorded for a prune.
    bool remove(const QString& id, QString* error);

    QMap<QString, SyncedState> synced(const QString& terminal) const;
    bool setSynced(const QString& terminal, const SyncedState& state, QString* error);
    bool clearSynced(const QString& terminal, const QString& personId, QString* error);
    // A terminal renamed in the device list keeps what was synced to it.
    bool renameTerminal(const QString& from, const QString& to, QString* error);

private:
    RosterStore(SqliteDatabase db, const QString& photoDirectory);
    QList<RosterPerson> select(const QString* id) const;

    SqliteDatabase m_db;
    PhotoFolder m_photos;
    mutable std::mutex m_mutex;
};

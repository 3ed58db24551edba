#pragma once

#include "base/SqliteDatabase.h"

#include <QString>
#include <QStringList>
#include <vector>

// What one store's SQLite file holds, version by version. The file carries the store's `application_id` and,
// as `user_version`, how many steps have run on it; open() checks both before it changes anything, so a file
// of another program, of another store or of a newer Miravel is refused untouched (not even switched to WAL),
// and an older one is brought forward in one transaction. A file from before the stamps (application_id 0,
// exactly `unstampedTables`) counts as version 1.
struct StoreSchema {
    // One step of the store's history: the SQL that brings version N to N + 1 (fixed text, never input) and,
    // where SQL alone cannot, a function run after it in the same transaction (filling a new table).
    struct Step {
        const char* sql;
        bool (*fill)(const SqliteDatabase& db, QString* error) = nullptr;
    };

    qint32 applicationId = 0;
    // Untranslated text (QT_TRANSLATE_NOOP("StoreSchema", …)) with %1 for the path: "%1 is not a Miravel …".
    const char* notOurs = nullptr;
    // steps[0] creates the first form; only ever append, never change a step that has shipped.
    std::vector<Step> steps;
    // The tables of the first form, as files made before the stamps hold them.
    QStringList unstampedTables;

    int version() const { return static_cast<int>(steps.size()); }

    // Opens `path` (creating it when missing), checks and migrates it, then turns on write-ahead logging
    // at `sync`. On failure `db` is closed and `error` says why.
    bool open(SqliteDatabase& db, const QString& path, SqliteDatabase::Locking locking, SqliteDatabase::Sync sync,
              QString* error) const;
    // Opens an existing file for reading only (a file the user cannot write can be read). It must be of
    // this version: reading changes nothing, so an older file waits for a writer to bring it forward.
    bool openReadOnly(SqliteDatabase& db, const QString& path, SqliteDatabase::Locking locking, QString* error) const;

    // The tables a file of this store holds at `version` (sorted), as its steps' SQL creates, drops and
    // renames them.
    QStringList tablesAt(int version) const;

private:
    // The version the open file holds, or -1 with `error` when it is not ours or newer than us. `unstamped`
    // tells a file that does not carry our application_id yet.
    int versionOf(const SqliteDatabase& db, const QString& path, bool* unstamped, QString* error) const;
};

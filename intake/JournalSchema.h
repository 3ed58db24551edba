#pragma once

#include <QString>

class SqliteDatabase;
struct StoreSchema;

// The journal file's tables and the steps that bring an older file forward (base/StoreSchema).
const StoreSchema& journalSchema();

// The journal's own id (journal_meta 'source'); with `make`, made first when the file has none yet.
QString journalSourceId(const SqliteDatabase& db, bool make, QString* error);

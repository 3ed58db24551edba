#pragma once

#include "intake/DeviceHealthTally.h"

#include <QString>

class SqliteDatabase;
class SqliteStatement;

// The table `terminals`: each terminal's health as a row of its own, written with the events that change it.

inline constexpr char kSelectTerminals[] =
    "SELECT device_key, ip, peer, heartbeats, person_count, face_count, "
    "clock_offset_ms, last_record_ms, not_journaled FROM terminals ORDER BY device_key";
inline constexpr char kUpsertTerminal[] =
    "INSERT OR REPLACE INTO terminals (device_key, ip, peer, heartbeats, person_count, face_count, clock_offset_ms, "
    "last_record_ms, not_journaled) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";

// `tally` as the table holds it.
void loadTally(const SqliteDatabase& db, DeviceHealthTally& tally);
// Writes one terminal's row through `upsert` (prepared from kUpsertTerminal).
bool saveDevice(SqliteStatement& upsert, const QString& key, const DeviceHealthTally::Device& device);
// A journal from before the terminals' state: works it out once from the rows that decide it (each terminal's
// last heartbeats, its last record and its last event), through the indexes. A schema step.
bool fillTerminals(const SqliteDatabase& db, QString* error);

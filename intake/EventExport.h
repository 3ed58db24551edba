#pragma once

#include "EventJournal.h"

#include <QString>
#include <optional>

// The journal's rows as text for other programs: CSV (one row per event, the fields as their JSON text) and
// JSON lines. Times are ISO 8601 in UTC with milliseconds.
class EventExport {
public:
    static QString csvHeader();
    static QString csvRow(const EventRow& row);
    static QString jsonLine(const EventRow& row);
    static QString healthJsonLine(const DeviceHealth& device);

    static QString isoUtc(qint64 utcMs);
    // "T" as Unix milliseconds or ISO 8601 (local time when it names no zone); nullopt when it is neither.
    static std::optional<qint64> parseTime(const QString& text);

    // One CSV cell, quoted when it holds a separator, a quote or a line break.
    static QString csvCell(const QString& text);
};

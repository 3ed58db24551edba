#pragma once

#include "intake/EventJournal.h"

#include <QString>

// The journal's rows as text for other programs: CSV (one row per event, the fields as their JSON text) and
// JSON lines. Times are ISO 8601 in UTC with milliseconds.
class EventExport {
public:
    static QString csvHeader();
    static QString csvRow(const EventRow& row);
    static QString jsonLine(const EventRow& row);
    static QString healthJsonLine(const DeviceHealth& device);

    // One CSV cell, quoted when it holds a separator, a quote or a line break.
    static QString csvCell(const QString& text);
};

#pragma once

#include "intake/EventJournal.h"

#include <QByteArray>
#include <QString>

// The journal's rows as text for other programs: CSV (one row per event, the fields as their JSON text) and
// JSON lines. Times are ISO 8601 in UTC with milliseconds.
class EventExport {
public:
    static QString csvHeader();
    static QString csvRow(const EventRow& row);
    static QString jsonLine(const EventRow& row);
    // jsonLine() of a stored row, byte for byte, appended as UTF-8 to `out` (no line end): the stored texts are
    // escaped straight into it and the fields copied through as the table holds them.
    static void appendJsonLine(QByteArray& out, const StoredEventRow& row);
    static QString healthJsonLine(const DeviceHealth& device);

    // One CSV cell, quoted when it holds a separator, a quote or a line break.
    static QString csvCell(const QString& text);
};

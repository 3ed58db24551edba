#pragma once

#include "history/HistoryEntry.h"

#include <QString>
#include <QStringList>

// The history's rows as text for people and other programs: a JSON line per row, CSV, and the times.
namespace HistoryFormat {

// {"id":..,"time":"2026-12-21T00:36:34.123Z","source":..,"ip":..,"serial":..,"op":..,"args":{..},
//  "outcome":..,"transportFault":..,"rltMsg":..,"durationMs":..}
QString jsonLine(const HistoryEntry& entry);

// RFC 4180 with a header line; a cell that a spreadsheet would read as a formula starts with "'".
QString csvHeader();
QString csvLine(const HistoryEntry& entry);
QString csvCell(const QString& text);

// The arguments as one line: name=value, name=value.
QString argsText(const QList<QPair<QString, QString>>& args);

}  // namespace HistoryFormat

#pragma once

#include "history/SiteReportData.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// Gathers the site report's data from the stores in their usual places: the fleet inventory (which
// terminals, their names and serials), the history (settings applied, callbacks set, failures still open),
// the event journal (heartbeats, records, clock offsets) and the roster (persons and faces synced). A store
// that cannot be read leaves its part empty and a note in the report. Reads only; may run on any thread.
namespace SiteReportBuilder {

// `devices`: inventory names or addresses; empty for the whole inventory (or, without one, every terminal
// the history knows). nullopt with `error` set when a named device is neither.
std::optional<SiteReportData> build(const QString& site, const QStringList& devices, QString* error,
                                    std::optional<qint64> nowUtcMs = std::nullopt);

// The terminals a report can cover, as (key for `build`, text to show): the inventory's devices, or without
// any, the terminals the history knows.
std::vector<QPair<QString, QString>> candidates(QString* error = nullptr);

// The operations whose last success the report lists as settings applied.
bool isSettingOperation(const QString& op);

}  // namespace SiteReportBuilder

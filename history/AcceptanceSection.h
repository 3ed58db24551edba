#pragma once

#include "history/SiteReportData.h"

#include <QString>

// The site report's acceptance part: each terminal's newest check from the acceptance store, the summary
// (N of M accepted) and the sign-off block.
namespace AcceptanceSection {

// Fills each terminal's `acceptance` from the store (a store that does not exist yet leaves them empty) and
// `acceptanceStale` with what changed after it: a later change of a setting, callback or password to that
// terminal in the history, persons or faces synced or edited there, a roster imported or edited since, a
// serial that is not the one checked.
void addNewest(SiteReportData& data);
// Whether every terminal's newest check passed and still holds.
bool allAccepted(const SiteReportData& data);

QString html(const SiteReportData& data);
QString signOffHtml(const SiteReportData& data);

}  // namespace AcceptanceSection

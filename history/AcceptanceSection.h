#pragma once

#include "history/SiteReportData.h"

#include <QString>

// The site report's acceptance part: each terminal's newest check from the acceptance store, the summary
// (N of M accepted) and the sign-off block.
namespace AcceptanceSection {

// Fills each terminal's `acceptance` from the store; a store that does not exist yet leaves them empty.
void addNewest(SiteReportData& data);

QString html(const SiteReportData& data);
QString signOffHtml(const SiteReportData& data);

}  // namespace AcceptanceSection

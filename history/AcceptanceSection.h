#pragma once

#include "history/SiteReportData.h"

#include <QDate>
#include <QLocale>
#include <QString>

// The site report's acceptance part: each terminal's newest check from the acceptance store, the summary
// (N of M accepted) and the sign-off block; and the text forms the whole report shares (dates in the
// interface language's form, values that a PDF table may wrap only at their separators).
namespace AcceptanceSection {

// Fills each terminal's `acceptance` from the store; a store that does not exist yet leaves them empty.
void addNewest(SiteReportData& data);

QString html(const SiteReportData& data);
QString signOffHtml(const SiteReportData& data);

// The interface language's locale (its catalogue names it), for dates and times.
QLocale locale();
QString dateTimeText(qint64 utcMs);
QString dateText(const QDate& date);

// `text` escaped for HTML and kept on one line: names, addresses, serials.
QString whole(const QString& text);
// `text` escaped for HTML, with a break opportunity after each separator of a long value (a URL, an
// argument list), so that a narrow column wraps it there and never inside a word.
QString wrappable(const QString& text);

}  // namespace AcceptanceSection

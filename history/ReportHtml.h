#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <QStringList>

// The pieces every part of the site report is written with: table rows, dates in the interface language's
// form, and values that a PDF table may wrap only at their separators.
namespace ReportHtml {

// One table row of cells that are HTML already; `header` makes them header cells.
QString row(const QStringList& cells, bool header = false);
// A bordered table as wide as the page; its columns are sized from their content.
QString tableStart();

// The interface language's locale (its catalogue names it), for dates and times.
QLocale locale();
QString dateTimeText(qint64 utcMs);  // "无" / "none" for 0
QString dateText(const QDate& date);

// `text` escaped for HTML and kept on one line: names, addresses, serials.
QString whole(const QString& text);
// `text` escaped for HTML, with a break opportunity after each separator of a long value (a URL, an
// argument list), so that a narrow column wraps it there and never inside a word.
QString wrappable(const QString& text);

}  // namespace ReportHtml

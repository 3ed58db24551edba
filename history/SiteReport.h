#pragma once

#include "history/SiteReportData.h"

#include <QString>

// The site report as a document: a summary table, then one section per terminal, then the person lists as
// an appendix. HTML for a browser, PDF through Qt's text layout (QTextDocument on a QPdfWriter), both in the
// interface language. Writing the PDF needs a QGuiApplication (fonts).
namespace SiteReport {

QString html(const SiteReportData& data);

// Write through QSaveFile, so a failed write leaves no half document. False with the reason in `error`.
bool writeHtml(const SiteReportData& data, const QString& path, QString* error);
bool writePdf(const SiteReportData& data, const QString& path, QString* error);

}  // namespace SiteReport

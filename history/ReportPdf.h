#pragma once

#include <QString>

// A report's HTML as an A4 PDF through Qt's text layout: portrait, or landscape when a table would not fit the
// portrait width (scaled down when it would not fit that either), Latin text from DejaVu Sans and Chinese from
// the CJK face behind it, without ligatures, the text layer mended (PdfTextLayer) so that a search finds the
// words of the HTML. Written through QSaveFile; false with the reason in `error`. Needs a QGuiApplication.
namespace ReportPdf {

bool write(const QString& html, const QString& title, const QString& path, QString* error);

}  // namespace ReportPdf

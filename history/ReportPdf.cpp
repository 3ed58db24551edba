#include "history/ReportPdf.h"

#include "history/PdfTextLayer.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
#include <QTextOption>
#include <algorithm>

namespace {

QFont reportFont()
{
    // Latin text and digits from a Latin face, Chinese from the CJK face behind it: with the CJK face alone
    // the PDF's text layer loses digits.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("Noto Serif CJK SC"), QStringLiteral("WenQuanYi Zen Hei")});
    font.setPointSize(9);
    // Any letter spacing turns the shaper's ligatures off, so "ff" and "fi" stay two letters in the text
    // layer; this one is too small to see.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.01);
    return font;
}

// The width the laid-out document takes, which a table wider than the page makes more than the page's.
qreal usedWidth(QTextDocument& document)
{
    return std::max(document.idealWidth(), document.documentLayout()->documentSize().width());
}

bool render(const QString& html, const QString& title, QByteArray* pdf, QString* error)
{
    QBuffer buffer(pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Miravel"));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);

    QTextDocument document;
    document.documentLayout()->setPaintDevice(&writer);
    document.setDefaultFont(reportFont());
    document.setDocumentMargin(0);
    // Lines break between words only: a word, an address or a serial is never cut inside.
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::WordWrap);
    document.setDefaultTextOption(option);
    document.setHtml(html);

    const auto page = [&writer] { return QSizeF(writer.pageLayout().paintRectPixels(writer.resolution()).size()); };
    document.setPageSize(page());
    if (usedWidth(document) > page().width()) {
        writer.setPageOrientation(QPageLayout::Landscape);
        document.setPageSize(page());
    }
    qreal scale = 1.0;
    if (usedWidth(document) > page().width()) {
        scale = page().width() / usedWidth(document);
        document.setPageSize(page() / scale);
    }

    QPainter painter;
    if (!painter.begin(&writer)) {
        *error = QStringLiteral("the PDF writer does not start");
        return false;
    }
    painter.scale(scale, scale);
    const QSizeF size = document.pageSize();
    for (int index = 0; index < document.pageCount(); ++index) {
        if (index > 0)
            writer.newPage();
        const QRectF view(0, index * size.height(), size.width(), size.height());
        painter.save();
        painter.translate(0, -view.top());
        painter.setClipRect(view);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = view;
        document.documentLayout()->draw(&painter, context);
        painter.restore();
    }
    return painter.end();
}

}  // namespace

namespace ReportPdf {

bool write(const QString& html, const QString& title, const QString& path, QString* error)
{
    QString reason;
    QByteArray pdf;
    if (!render(html, title, &pdf, &reason)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, reason);
        return false;
    }
    // A PDF of another form than Qt's keeps Qt's text layer; it is still a whole document.
    const QByteArray mended = PdfTextLayer::mend(pdf).value_or(pdf);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(mended) != mended.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

}  // namespace ReportPdf

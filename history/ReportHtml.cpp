#include "history/ReportHtml.h"

#include "history/SiteReportTexts.h"

#include <QCoreApplication>
#include <QDateTime>

namespace {

bool isSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char(',') || c == QLatin1Char(';') || c == QLatin1Char('=') ||
        c == QLatin1Char('&') || c == QLatin1Char('?') || c == QLatin1Char(':') || c == QLatin1Char('_');
}

}  // namespace

namespace ReportHtml {

QString row(const QStringList& cells, bool header)
{
    const QString tag = header ? QStringLiteral("th") : QStringLiteral("td");
    QString html = QStringLiteral("<tr>");
    for (const QString& cell : cells)
        html += QStringLiteral("<%1>%2</%1>").arg(tag, cell);
    return html + QStringLiteral("</tr>\n");
}

QString tableStart()
{
    return QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\">\n");
}

QLocale locale()
{
    // The catalogue names its language's locale, so dates follow the language the texts are in.
    return QLocale(QCoreApplication::translate("SiteReport", "zh_CN"));
}

QString dateTimeText(qint64 utcMs)
{
    if (utcMs <= 0)
        return SiteReportTexts::tr("无");
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(utcMs);
    // The date in the language's form; the time of day on the 24-hour clock both languages read.
    return locale().toString(time.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
        time.time().toString(QStringLiteral("HH:mm:ss"));
}

QString dateText(const QDate& date)
{
    return locale().toString(date, QLocale::ShortFormat);
}

QString whole(const QString& text)
{
    return QStringLiteral("<span style=\"white-space:nowrap\">%1</span>").arg(text.toHtmlEscaped());
}

QString wrappable(const QString& text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    qsizetype run = 0;  // characters since the last blank
    for (const QChar c : text) {
        out += c;
        run = c.isSpace() ? 0 : run + 1;
        if (run > 12 && isSeparator(c))
            out += QChar(0x200B);  // zero-width space: a break opportunity that shows nothing
    }
    return out.toHtmlEscaped();
}

}  // namespace ReportHtml

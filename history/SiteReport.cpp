/*
 * Turns collected site data into one HTML document and saves it as HTML or PDF. html() writes the
 * title and notes, an overview table, the acceptance section, one detailed section per terminal,
 * an appendix of persons and the sign-off. Both writers call it, so the two formats share their
 * content; they differ in longValue(), which reads a per-thread flag that writePdf() raises while
 * the text is built. The table helpers take cells that are HTML already, so plain values are
 * escaped before they reach row().
 */
#include "history/SiteReport.h"

#include "client/OperationCatalog.h"
#include "history/AcceptanceSection.h"
#include "history/HistoryFormat.h"
#include "history/ReportHtml.h"
#include "history/ReportPdf.h"
#include "history/SiteReportTexts.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSaveFile>

namespace {

// The arguments as the run preview shows them: a switch as true or false, not in its wire form ("-1", "0").
QString shownArgs(const HistoryEntry& entry)
{
    // An operation the catalogue does not know keeps its arguments as recorded, since nothing
    // tells which of them are switches.
    const OperationEntry* operation = findOperation(entry.op);
    // A copy, so that the entry keeps its wire values. An argument may be recorded under the
    // parameter's name or its field, hence both are compared. For a switch "-1" becomes "true" and
    // "0" becomes "false"; another value, or a "0" belonging to a number, is left alone.
    QList<QPair<QString, QString>> args = entry.args;
    if (operation)
        for (auto& [name, value] : args)
            for (const ParamSpec& param : operation->params)
                if (param.kind == ParamKind::Bool && (param.name == name || param.field == name) &&
                    (value == QLatin1String("-1") || value == QLatin1String("0")))
                    value = value == QLatin1String("-1") ? QStringLiteral("true") : QStringLiteral("false");
    return HistoryFormat::argsText(args);
}

QString esc(const QString& text)
{
    return text.toHtmlEscaped();
}

QString localTime(qint64 utcMs)
{
    return ReportHtml::dateTimeText(utcMs);
}

// Long values in the PDF's tables wrap at their separators only; the HTML keeps them as they are.
thread_local bool g_forPdf = false;

// Both branches return escaped HTML, so the result must not be escaped again. wrappable() does its
// own escaping after adding the break opportunities.
QString longValue(const QString& text)
{
    return g_forPdf ? ReportHtml::wrappable(text) : esc(text);
}

// An absent offset means unknown, which differs from an offset of zero. A plus sign is added by
// hand, while a minus comes with the number: 1500 ms reads "+1.5 s" and -2500 ms reads "-2.5 s".
QString offsetText(const std::optional<qint64>& offsetMs)
{
    if (!offsetMs)
        return SiteReportTexts::tr("未知");
    const double seconds = static_cast<double>(*offsetMs) / 1000.0;
    return QStringLiteral("%1%2 s").arg(seconds >= 0 ? QStringLiteral("+") : QString()).arg(seconds, 0, 'f', 1);
}

// Keeps a count that is not known apart from a count of 0, which is shown as a number.
QString countText(const std::optional<int>& count)
{
    return count ? QString::number(*count) : SiteReportTexts::tr("未知");
}

using ReportHtml::row;
using ReportHtml::tableStart;

// An operation outside these three is shown under its own name.
QString callbackName(const QString& op)
{
    if (op == QLatin1String("setIdentifyCallBack"))
        return SiteReportTexts::tr("识别记录回调");
    if (op == QLatin1String("setDeviceHeartBeat"))
        return SiteReportTexts::tr("心跳回调");
    if (op == QLatin1String("setImgRegCallBack"))
        return SiteReportTexts::tr("照片注册回调");
    return op;
}

// Returns plain text; callers escape it. Without a name the address alone is the title.
QString terminalTitle(const TerminalReport& terminal)
{
    return terminal.name.isEmpty() ? terminal.ip : QStringLiteral("%1 (%2)").arg(terminal.name, terminal.ip);
}

QString terminalSection(const TerminalReport& terminal)
{
    QString html = QStringLiteral("<h2>%1</h2>\n").arg(esc(terminalTitle(terminal)));
    // All ten values go into one arg() call, which fills the markers in a single pass. With
    // chained calls, a value containing something like "%3" would be taken for a marker itself.
    html += QStringLiteral("<p>%1 %2<br/>%3 %4<br/>%5 %6<br/>%7 %8<br/>%9 %10</p>\n")
                .arg(SiteReportTexts::tr("地址："), esc(terminal.ip), SiteReportTexts::tr("序列号："),
                     esc(terminal.serial.isEmpty() ? SiteReportTexts::tr("未知") : terminal.serial),
                     SiteReportTexts::tr("人员 / 人脸："),
                     countText(terminal.personCount) + QStringLiteral(" / ") + countText(terminal.faceCount),
                     SiteReportTexts::tr("最后心跳："),
                     localTime(terminal.lastHeartbeatUtcMs) +
                         (terminal.lastHeartbeatUtcMs > 0
                              ? (terminal.online ? SiteReportTexts::tr("（在线）") : SiteReportTexts::tr("（离线）"))
                              : QString()),
                     SiteReportTexts::tr("时钟偏差："), offsetText(terminal.clockOffsetMs));

    html += QStringLiteral("<h3>%1</h3>\n").arg(SiteReportTexts::tr("最后应用的设置"));
    // An empty list is stated in words instead of leaving a table with a header and no rows.
    if (terminal.settings.empty()) {
        html += QStringLiteral("<p>%1</p>\n").arg(SiteReportTexts::tr("历史中没有成功的设置操作。"));
    } else {
        html += tableStart() +
            row({SiteReportTexts::tr("操作"), SiteReportTexts::tr("时间"), SiteReportTexts::tr("参数")}, true);
        // The arguments are first brought into their readable form and only then escaped; the
        // reverse order would hand escaped text to the formatter.
        for (const HistoryEntry& entry : terminal.settings)
            html += row({esc(entry.op), localTime(entry.timeUtcMs), longValue(shownArgs(entry))});
        html += QStringLiteral("</table>\n");
    }

    html += QStringLiteral("<h3>%1</h3>\n").arg(SiteReportTexts::tr("回调设置与验证"));
    html += tableStart() +
        row({SiteReportTexts::tr("回调"), SiteReportTexts::tr("地址"), SiteReportTexts::tr("设置时间"),
             SiteReportTexts::tr("最后收到"), SiteReportTexts::tr("验证")},
            true);
    for (const TerminalReport::Callback& callback : terminal.callbacks) {
        const bool set = callback.setUtcMs > 0;
        // Verified means that something arrived strictly after the callback was last set; an
        // earlier arrival says nothing about the present setting. Set at 1000 and received at 1001
        // gives verified, received at 1000 or 400 gives not received. A callback that was never
        // set is reported so even when a receipt is known.
        const QString verified = !set                        ? SiteReportTexts::tr("未设置")
            : callback.lastReceivedUtcMs > callback.setUtcMs ? SiteReportTexts::tr("已验证")
                                                             : SiteReportTexts::tr("未收到");
        // The time of the last receipt is shown whatever the verdict, so a reader can see an
        // arrival that came before the setting.
        html += row({callbackName(callback.op), longValue(callback.url),
                     set ? localTime(callback.setUtcMs) : SiteReportTexts::tr("无"),
                     localTime(callback.lastReceivedUtcMs), verified});
    }
    html += QStringLiteral("</table>\n<p>%1 %2</p>\n")
                .arg(SiteReportTexts::tr("最后一条识别记录："), localTime(terminal.lastRecordUtcMs));

    html += QStringLiteral("<h3>%1</h3>\n").arg(SiteReportTexts::tr("未解决的失败"));
    if (terminal.openFailures.empty()) {
        html += QStringLiteral("<p>%1</p>\n").arg(SiteReportTexts::tr("无"));
    } else {
        html += tableStart() +
            row({SiteReportTexts::tr("操作"), SiteReportTexts::tr("时间"), SiteReportTexts::tr("消息")}, true);
        // The message is cut to 300 characters before escaping. Cutting afterwards could split an
        // entity such as "&amp;" and leave broken markup.
        for (const HistoryEntry& entry : terminal.openFailures)
            html += row({esc(entry.op), localTime(entry.timeUtcMs), longValue(entry.message.left(300))});
        html += QStringLiteral("</table>\n");
    }
    return html;
}

// QSaveFile writes to a temporary file and puts it in place only on commit, so a failed open,
// short write or failed commit leaves an existing report at the path as it was. The three steps
// run in this order and stop at the first failure; the reason is stored only when the caller
// passed a string for it.
bool saveBytes(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

}  // namespace

namespace SiteReport {

QString html(const SiteReportData& data)
{
    const QString title = SiteReportTexts::tr("调试报告");
    // The markers are filled by number, not by position: the language is the seventh argument
    // although its marker comes first, and the title is used twice. The locale's name has an
    // underscore, while the lang attribute wants a hyphen: "zh_CN" becomes "zh-CN".
    QString html =
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"%7\"><head><meta charset=\"utf-8\"/><title>%1</title></head>\n"
                       "<body>\n<h1>%1 — %2</h1>\n<p>%3 %4<br/>%5 %6</p>\n")
            .arg(esc(title), esc(data.site), SiteReportTexts::tr("现场："), esc(data.site),
                 SiteReportTexts::tr("日期："), localTime(data.generatedUtcMs),
                 ReportHtml::locale().name().replace(QLatin1Char('_'), QLatin1Char('-')));
    // Notes come before the tables, so that what they say is read ahead of the figures.
    for (const QString& note : data.notes)
        html += QStringLiteral("<p><i>%1</i></p>\n").arg(esc(note));

    html += QStringLiteral("<h2>%1</h2>\n").arg(SiteReportTexts::tr("概览"));
    html += tableStart() +
        row({SiteReportTexts::tr("名称"), SiteReportTexts::tr("地址"), SiteReportTexts::tr("序列号"),
             SiteReportTexts::tr("状态"), SiteReportTexts::tr("最后心跳"), SiteReportTexts::tr("时钟偏差"),
             SiteReportTexts::tr("人员"), SiteReportTexts::tr("人脸"), SiteReportTexts::tr("未解决的失败")},
            true);
    for (const TerminalReport& terminal : data.terminals) {
        // The online flag counts only once a heartbeat is known; a time of 0 gives "no heartbeat"
        // whatever the flag says.
        const QString state = terminal.lastHeartbeatUtcMs == 0 ? SiteReportTexts::tr("无心跳")
            : terminal.online                                  ? SiteReportTexts::tr("在线")
                                                               : SiteReportTexts::tr("离线");
        // Name, address and serial are kept on one line each by whole(), which also escapes them;
        // the remaining cells are produced here from fixed texts, dates and numbers.
        html += row({ReportHtml::whole(terminal.name), ReportHtml::whole(terminal.ip),
                     ReportHtml::whole(terminal.serial), state, localTime(terminal.lastHeartbeatUtcMs),
                     offsetText(terminal.clockOffsetMs), countText(terminal.personCount), countText(terminal.faceCount),
                     QString::number(terminal.openFailures.size())});
    }
    html += QStringLiteral("</table>\n");
    // The overview table is written with its header even without terminals, and this sentence then
    // follows it.
    if (data.terminals.empty())
        html += QStringLiteral("<p>%1</p>\n").arg(SiteReportTexts::tr("没有终端。"));
    html += AcceptanceSection::html(data);

    for (const TerminalReport& terminal : data.terminals)
        html += terminalSection(terminal);

    html += QStringLiteral("<h2>%1</h2>\n").arg(SiteReportTexts::tr("附录：已同步的人员"));
    // Goes through the terminals in the same order as the sections above. The heading is written
    // before the check, so a terminal without persons still appears, with "none" under it.
    for (const TerminalReport& terminal : data.terminals) {
        html += QStringLiteral("<h3>%1</h3>\n").arg(esc(terminalTitle(terminal)));
        if (terminal.persons.isEmpty()) {
            html += QStringLiteral("<p>%1</p>\n").arg(SiteReportTexts::tr("无"));
            continue;
        }
        html += QStringLiteral("<ul>\n");
        for (const QString& person : terminal.persons)
            html += QStringLiteral("<li>%1</li>\n").arg(esc(person));
        html += QStringLiteral("</ul>\n");
    }
    // The sign-off comes after the appendix, as the last part of the body.
    html += AcceptanceSection::signOffHtml(data);
    return html + QStringLiteral("</body></html>\n");
}

bool writeHtml(const SiteReportData& data, const QString& path, QString* error)
{
    // The bytes must be UTF-8, because the document's head declares that charset.
    return saveBytes(path, html(data).toUtf8(), error);
}

bool writePdf(const SiteReportData& data, const QString& path, QString* error)
{
    // The flag is up only while html() runs and is lowered before the PDF is written, so a later
    // writeHtml() on this thread gets values without break opportunities. Being per thread, it
    // does not affect a report built on another thread at the same time.
    g_forPdf = true;
    const QString text = html(data);
    g_forPdf = false;
    // This title becomes the PDF's document property, not markup, so the site name is passed
    // without escaping.
    return ReportPdf::write(text, SiteReportTexts::tr("调试报告") + QStringLiteral(" — ") + data.site, path, error);
}

}  // namespace SiteReport

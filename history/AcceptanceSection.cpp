#include "history/AcceptanceSection.h"

#include "history/AcceptanceStore.h"
#include "history/AcceptanceTexts.h"
#include "history/ReportHtml.h"
#include "history/SiteReportTexts.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

QString resultText(const std::optional<bool>& ok)
{
    if (!ok)
        return SiteReportTexts::tr("未判断");
    return *ok ? SiteReportTexts::tr("通过") : SiteReportTexts::tr("未通过");
}

QString title(const TerminalReport& terminal)
{
    return terminal.name.isEmpty() ? terminal.ip : terminal.name;
}

}  // namespace

namespace AcceptanceSection {

using ReportHtml::dateText;
using ReportHtml::dateTimeText;
using ReportHtml::row;
using ReportHtml::tableStart;
using ReportHtml::whole;
using ReportHtml::wrappable;

void addNewest(SiteReportData& data)
{
    const QString path = AcceptanceStore::defaultPath();
    if (!QFileInfo::exists(path))
        return;
    AcceptanceStore store;
    QString error;
    if (!store.open(path, &error)) {
        data.notes.append(SiteReportTexts::tr("无法读取验收记录：%1").arg(error));
        return;
    }
    for (TerminalReport& terminal : data.terminals)
        if (!terminal.name.isEmpty())
            terminal.acceptance = store.newest(terminal.name);
}

QString html(const SiteReportData& data)
{
    QString html = QStringLiteral("<h2>%1</h2>\n").arg(SiteReportTexts::tr("验收检查"));
    qsizetype checked = 0;
    qsizetype accepted = 0;
    for (const TerminalReport& terminal : data.terminals) {
        if (!terminal.acceptance)
            continue;
        ++checked;
        if (terminal.acceptance->passed())
            ++accepted;
    }
    html += QStringLiteral("<p><b>%1</b></p>\n")
                .arg(SiteReportTexts::tr("%1 / %2 台终端通过验收").arg(accepted).arg(data.terminals.size()));
    if (checked < qsizetype(data.terminals.size()))
        html += QStringLiteral("<p>%1</p>\n")
                    .arg(SiteReportTexts::tr("%1 台终端尚未检查。").arg(data.terminals.size() - checked));

    html += tableStart() +
        row({SiteReportTexts::tr("名称"), SiteReportTexts::tr("地址"), SiteReportTexts::tr("序列号"),
             SiteReportTexts::tr("检查时间"), SiteReportTexts::tr("验收")},
            true);
    for (const TerminalReport& terminal : data.terminals) {
        const TerminalAcceptance* acceptance = terminal.acceptance ? &*terminal.acceptance : nullptr;
        html += row({whole(title(terminal)), whole(terminal.ip),
                     whole(acceptance && !acceptance->serial.isEmpty() ? acceptance->serial : terminal.serial),
                     acceptance ? whole(dateTimeText(acceptance->checkedAtUtcMs)) : SiteReportTexts::tr("未检查"),
                     !acceptance                ? SiteReportTexts::tr("未检查")
                         : acceptance->passed() ? SiteReportTexts::tr("通过")
                                                : SiteReportTexts::tr("未通过")});
    }
    html += QStringLiteral("</table>\n");

    for (const TerminalReport& terminal : data.terminals) {
        if (!terminal.acceptance)
            continue;
        html += QStringLiteral("<h3>%1</h3>\n<p>%2 %3</p>\n")
                    .arg(SiteReportTexts::tr("%1 的验收检查").arg(title(terminal).toHtmlEscaped()),
                         SiteReportTexts::tr("检查时间："), dateTimeText(terminal.acceptance->checkedAtUtcMs));
        html += tableStart() +
            row({SiteReportTexts::tr("检查"), SiteReportTexts::tr("结果"), SiteReportTexts::tr("详情")}, true);
        for (const AcceptanceCheck& check : terminal.acceptance->checks)
            html += row({whole(AcceptanceTexts::checkTitle(check.check)), whole(resultText(check.ok)),
                         wrappable(AcceptanceTexts::detail(check))});
        html += QStringLiteral("</table>\n");
    }
    return html;
}

QString signOffHtml(const SiteReportData& data)
{
    const SiteSignOff& signOff = data.signOff;
    const QString blank = QStringLiteral("&nbsp;");
    const auto value = [&](const QString& text) { return text.isEmpty() ? blank : wrappable(text); };
    const QDate date =
        signOff.date.isValid() ? signOff.date : QDateTime::fromMSecsSinceEpoch(data.generatedUtcMs).date();
    QString html = QStringLiteral("<h2>%1</h2>\n").arg(SiteReportTexts::tr("交接签字"));
    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"6\" width=\"100%\">\n");
    html += row({SiteReportTexts::tr("安装人员"), value(signOff.installer), SiteReportTexts::tr("签名"), blank});
    html += row({SiteReportTexts::tr("客户代表"), value(signOff.customer), SiteReportTexts::tr("签名"), blank});
    html += row({SiteReportTexts::tr("日期"), whole(dateText(date)), blank, blank});
    html += QStringLiteral("<tr><td>%1</td><td colspan=\"3\">%2</td></tr>\n")
                .arg(SiteReportTexts::tr("备注"), value(signOff.remarks));
    return html + QStringLiteral("</table>\n");
}

}  // namespace AcceptanceSection

/*
 * Turns the stored acceptance results into HTML for the site report and works out whether each of
 * them still holds. addNewest() has to run first: it fills each named terminal's newest result and
 * the reasons why that result is stale, and the other functions only read the report data. The
 * reasons come from successful operations in the history, the digest of the present roster and the
 * terminal's serial. A passed check with a stale reason is not accepted by allAccepted() and is
 * listed above the signatures, while the summary in html() counts it as passed and counts the
 * stale ones separately.
 */
#include "history/AcceptanceSection.h"

#include "history/AcceptanceStore.h"
#include "history/AcceptanceTask.h"
#include "history/AcceptanceTexts.h"
#include "history/HistoryStore.h"
#include "history/ReportHtml.h"
#include "history/SiteReportBuilder.h"
#include "history/SiteReportTexts.h"
#include "roster/RosterStore.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSet>
#include <map>

namespace {

// What a change of these does to the terminal is what the acceptance check judged.
enum class ChangeKind { Callbacks, Password, Setting, Persons };

// Gives the kind of change an operation makes, or nullopt when it does not make a check stale. The
// fixed names are tested before the builder's broader setting test, so an operation known to both
// gets the more specific reason. Names must match exactly, including case, as with "ClearFace".
std::optional<ChangeKind> changeKindOf(const QString& op)
{
    static const QSet<QString> callbacks{"setIdentifyCallBack", "setDeviceHeartBeat", "setImgRegCallBack"};
    // An operation that alters persons, faces or permissions has to be in this set to be reported
    // as a change of persons.
    static const QSet<QString> persons{"personCreate",   "createPerson",      "personUpdate",      "deletePerson",
                                       "faceCreate",     "createFace",        "faceUpdate",        "deleteFace",
                                       "ClearFace",      "takeimgFace",       "icCardRegist",      "createPasstime",
                                       "deletePasstime", "createPermissions", "deletePermissions", "reset"};
    if (callbacks.contains(op))
        return ChangeKind::Callbacks;
    if (op == QLatin1String("setPassword"))
        return ChangeKind::Password;
    if (persons.contains(op))
        return ChangeKind::Persons;
    if (SiteReportBuilder::isSettingOperation(op))
        return ChangeKind::Setting;
    return std::nullopt;
}

// What changed after the check, each kind once with its newest time and operations.
QStringList staleReasons(const TerminalReport& terminal, const HistoryStore* history, const QString& rosterDigest)
{
    // The caller passes only terminals that have an acceptance; this dereference relies on it.
    const TerminalAcceptance& checked = *terminal.acceptance;
    QStringList reasons;
    if (history) {
        struct Change {
            qint64 lastUtcMs = 0;
            QStringList ops;
        };
        // The map is ordered by the enum, so the reasons come out as callbacks, password, setting,
        // persons, whatever the order of the rows.
        std::map<ChangeKind, Change> changes;
        // The address checked, and the one the device list has now when the terminal moved since.
        QStringList devices{checked.ip};
        // The second address is added only when it differs, so that no row is read twice.
        if (!terminal.ip.isEmpty() && terminal.ip != checked.ip)
            devices << terminal.ip;
        for (const QString& device : devices) {
            if (device.isEmpty())
                continue;
            // Only operations that succeeded count. The added millisecond leaves out the moment of
            // the check itself: a check at 5000 asks for rows since 5001.
            for (const HistoryEntry& row :
                 history->query({.device = device, .outcome = true, .sinceUtcMs = checked.checkedAtUtcMs + 1})) {
                const std::optional<ChangeKind> kind = changeKindOf(row.op);
                if (!kind)
                    continue;
                Change& change = changes[*kind];
                // The newest time is kept whatever order the rows come in, and each operation is
                // named once. Three personCreate rows and one faceCreate row give two names and
                // the time of the latest of the four.
                change.lastUtcMs = std::max(change.lastUtcMs, row.timeUtcMs);
                if (!change.ops.contains(row.op))
                    change.ops << row.op;
            }
        }
        for (const auto& [kind, change] : changes) {
            const QString when = ReportHtml::dateTimeText(change.lastUtcMs);
            const QString ops = change.ops.join(QLatin1String(", "));
            switch (kind) {
            case ChangeKind::Callbacks:
                reasons << SiteReportTexts::tr("检查之后又设置了回调（%1，%2）").arg(ops, when);
                break;
            case ChangeKind::Password:
                reasons << SiteReportTexts::tr("检查之后又修改了密码（%1）").arg(when);
                break;
            case ChangeKind::Setting:
                reasons << SiteReportTexts::tr("检查之后又修改了设置（%1，%2）").arg(ops, when);
                break;
            case ChangeKind::Persons:
                reasons << SiteReportTexts::tr("检查之后又同步或修改了终端上的人员（%1，%2）").arg(ops, when);
                break;
            }
        }
    }
    // Both digests must be there to be compared. One is empty when the roster could not be read,
    // now or at the check, or when the run was kept before digests were; neither case is taken for
    // a change.
    if (!rosterDigest.isEmpty() && !checked.rosterDigest.isEmpty() && rosterDigest != checked.rosterDigest)
        reasons << SiteReportTexts::tr("检查之后人员名单有了变化（导入或编辑）");
    // An empty serial on either side says nothing about a change. After a mismatch the checked
    // serial is the one the terminal gave, not the one in the device list.
    if (!terminal.serial.isEmpty() && !checked.serial.isEmpty() && terminal.serial != checked.serial)
        reasons << SiteReportTexts::tr("序列号已从 %1 变为 %2").arg(checked.serial, terminal.serial);
    return reasons;
}

// Rounds down to whole units: 59 minutes stay minutes, 47 h 59 min reads as 47 hours, and from 48
// hours on days are used, starting with 2. A negative age, from a check later than the report's
// time, counts as zero and reads as less than a minute.
QString ageText(qint64 ms)
{
    const qint64 minutes = std::max<qint64>(0, ms) / 60000;
    if (minutes < 1)
        return SiteReportTexts::tr("不到一分钟前");
    if (minutes < 60)
        return SiteReportTexts::tr("%1 分钟前").arg(minutes);
    if (minutes < 48 * 60)
        return SiteReportTexts::tr("%1 小时前").arg(minutes / 60);
    return SiteReportTexts::tr("%1 天前").arg(minutes / (24 * 60));
}

// A terminal without a kept check and one whose check is incomplete get different words. The words
// hold no data from the terminal, so callers put them into the HTML without escaping.
QString resultWords(const TerminalReport& terminal)
{
    if (!terminal.acceptance)
        return SiteReportTexts::tr("未检查");
    switch (terminal.acceptance->result()) {
    case TerminalAcceptance::Result::Passed:
        return SiteReportTexts::tr("通过");
    case TerminalAcceptance::Result::Failed:
        return SiteReportTexts::tr("未通过");
    case TerminalAcceptance::Result::Incomplete:
        break;
    }
    return SiteReportTexts::tr("未完成");
}

QString staleWords()
{
    return SiteReportTexts::tr("过期——请重新检查");
}

// An unset verdict has its own word, so that a check that was not judged does not read as a
// failure.
QString resultText(const std::optional<bool>& ok)
{
    if (!ok)
        return SiteReportTexts::tr("未判断");
    return *ok ? SiteReportTexts::tr("通过") : SiteReportTexts::tr("未通过");
}

// The text comes back unescaped; where it goes straight into the HTML, the caller has to escape
// it.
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
    // A missing file is the normal state before the first acceptance run, so it adds no note,
    // unlike a store that exists but cannot be opened.
    if (!QFileInfo::exists(path))
        return;
    AcceptanceStore store;
    QString error;
    if (!store.open(path, &error)) {
        data.notes.append(SiteReportTexts::tr("无法读取验收记录：%1").arg(error));
        return;
    }
    // Runs are kept by device list name, so a terminal without a name has nothing to be looked up
    // by and stays unchecked.
    for (TerminalReport& terminal : data.terminals)
        if (!terminal.name.isEmpty())
            terminal.acceptance = store.newest(terminal.name);

    // The history and the roster are both optional here. Without the history the change rows are
    // skipped, and without the roster the digest stays empty and is not compared; the serial is
    // compared in either case.
    HistoryStore history;
    const bool haveHistory = history.open(HistoryStore::defaultPath(), &error);
    QString rosterDigest;
    if (std::unique_ptr<RosterStore> roster = RosterStore::openDefault(&error))
        rosterDigest = AcceptanceTask::rosterDigest(roster->persons());
    for (TerminalReport& terminal : data.terminals)
        if (terminal.acceptance)
            terminal.acceptanceStale = staleReasons(terminal, haveHistory ? &history : nullptr, rosterDigest);
}

// One terminal that is unchecked, not passed or stale is enough for false. A report without
// terminals gives true.
bool allAccepted(const SiteReportData& data)
{
    for (const TerminalReport& terminal : data.terminals)
        if (!terminal.acceptance || !terminal.acceptance->passed() || !terminal.acceptanceStale.isEmpty())
            return false;
    return true;
}

QString html(const SiteReportData& data)
{
    QString html = QStringLiteral("<h2>%1</h2>\n").arg(SiteReportTexts::tr("验收检查"));
    // A stale check that passed is still counted as accepted here. With 5 terminals, 4 of them
    // checked, 3 passed and 1 of those stale, the text says 3 of 5 passed, 1 not checked and 1
    // stale.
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

    qsizetype stale = 0;
    for (const TerminalReport& terminal : data.terminals)
        stale += terminal.acceptanceStale.isEmpty() ? 0 : 1;
    if (stale > 0)
        html += QStringLiteral("<p><b>%1</b></p>\n")
                    .arg(SiteReportTexts::tr("%1 台终端的检查已过期：检查之后又有变化，请重新检查。").arg(stale));

    html += tableStart() +
        row({SiteReportTexts::tr("名称"), SiteReportTexts::tr("地址"), SiteReportTexts::tr("序列号"),
             SiteReportTexts::tr("检查时间"), SiteReportTexts::tr("距今"), SiteReportTexts::tr("验收")},
            true);
    for (const TerminalReport& terminal : data.terminals) {
        const TerminalAcceptance* acceptance = terminal.acceptance ? &*terminal.acceptance : nullptr;
        QString verdict = resultWords(terminal);
        // The verdict now carries its own bold markup, so it goes into the row without whole(),
        // unlike the name and the address.
        if (!terminal.acceptanceStale.isEmpty())
            verdict = SiteReportTexts::tr("%1，%2").arg(verdict, QStringLiteral("<b>%1</b>").arg(staleWords()));
        // The serial from the check comes before the one in the device list, because the result
        // belongs to it. The age is measured to the time the report was generated, not to the
        // present, so the same data gives the same text.
        html +=
            row({whole(title(terminal)), whole(terminal.ip),
                 whole(acceptance && !acceptance->serial.isEmpty() ? acceptance->serial : terminal.serial),
                 acceptance ? whole(dateTimeText(acceptance->checkedAtUtcMs)) : SiteReportTexts::tr("未检查"),
                 acceptance ? whole(ageText(data.generatedUtcMs - acceptance->checkedAtUtcMs)) : QString(), verdict});
    }
    html += QStringLiteral("</table>\n");

    for (const TerminalReport& terminal : data.terminals) {
        if (!terminal.acceptance)
            continue;
        // All four values go in through a single arg() call, which fills the places in one pass. A
        // "%2" inside a terminal's name is therefore not taken for a place.
        html += QStringLiteral("<h3>%1</h3>\n<p>%2 %3（%4）</p>\n")
                    .arg(SiteReportTexts::tr("%1 的验收检查").arg(title(terminal).toHtmlEscaped()),
                         SiteReportTexts::tr("检查时间："), dateTimeText(terminal.acceptance->checkedAtUtcMs),
                         ageText(data.generatedUtcMs - terminal.acceptance->checkedAtUtcMs));
        // Explains to the reader how an empty roster could pass: with this declaration the photo
        // and roster checks give "not-enrolled".
        if (terminal.acceptance->noRoster)
            html += QStringLiteral("<p>%1</p>\n").arg(SiteReportTexts::tr("检查时现场声明为无人员登记。"));
        if (!terminal.acceptanceStale.isEmpty()) {
            html += QStringLiteral("<p><b>%1</b></p>\n<ul>\n").arg(staleWords());
            for (const QString& reason : terminal.acceptanceStale)
                html += QStringLiteral("<li>%1</li>\n").arg(wrappable(reason));
            html += QStringLiteral("</ul>\n");
        }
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
    // An empty field becomes a non-breaking space, which leaves a cell to fill in by hand. The
    // blank is markup already, so only entered text goes through wrappable().
    const auto value = [&](const QString& text) { return text.isEmpty() ? blank : wrappable(text); };
    // Without a valid date the day the report was generated is used. It is the local day, which
    // near midnight can differ from the UTC one.
    const QDate date =
        signOff.date.isValid() ? signOff.date : QDateTime::fromMSecsSinceEpoch(data.generatedUtcMs).date();
    QString html = QStringLiteral("<h2>%1</h2>\n").arg(SiteReportTexts::tr("交接签字"));
    // Said before anyone signs: which terminals are not proven ready.
    QStringList open;
    // The condition mirrors allAccepted(): the list is empty exactly when that function returns
    // true. Both have to change together.
    for (const TerminalReport& terminal : data.terminals) {
        const bool passed = terminal.acceptance && terminal.acceptance->passed();
        if (passed && terminal.acceptanceStale.isEmpty())
            continue;
        QString state = resultWords(terminal);
        if (!terminal.acceptanceStale.isEmpty())
            state = SiteReportTexts::tr("%1，%2").arg(state, staleWords());
        // The name is escaped here because the finished lines go into the list below as they are.
        open << SiteReportTexts::tr("%1：%2").arg(title(terminal).toHtmlEscaped(), state);
    }
    if (!open.isEmpty()) {
        html += QStringLiteral("<p><b>%1</b></p>\n<ul>\n")
                    .arg(SiteReportTexts::tr(
                        "注意：下列终端没有通过验收，或检查已过期。签字前请重新检查，或在备注中写明原因。"));
        for (const QString& line : open)
            html += QStringLiteral("<li>%1</li>\n").arg(line);
        html += QStringLiteral("</ul>\n");
    }
    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"6\" width=\"100%\">\n");
    html += row({SiteReportTexts::tr("安装人员"), value(signOff.installer), SiteReportTexts::tr("签名"), blank});
    html += row({SiteReportTexts::tr("客户代表"), value(signOff.customer), SiteReportTexts::tr("签名"), blank});
    html += row({SiteReportTexts::tr("日期"), whole(dateText(date)), blank, blank});
    // One cell and a span of three fill the four columns of the rows above.
    html += QStringLiteral("<tr><td>%1</td><td colspan=\"3\">%2</td></tr>\n")
                .arg(SiteReportTexts::tr("备注"), value(signOff.remarks));
    return html + QStringLiteral("</table>\n");
}

}  // namespace AcceptanceSection

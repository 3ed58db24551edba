/*
 * Builds a tree of what a run would send, for approval before sending. The caller adds the
 * terminals one by one with addTerminal() and then opens the dialog; accepting only emits the
 * signal, and the sending is left to whoever is connected to it. Callback addresses that no
 * listener here serves are counted over all terminals, and the first one found turns on the
 * warning and changes the wording of the accept button.
 */
#include "console/fleet/RunPreviewDialog.h"

#include "fleet/FleetTarget.h"
#include "history/ExchangeMask.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

RunPreviewDialog::RunPreviewDialog(const QString& title, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("RunPreviewDialog"));
    setWindowTitle(title);
    // The dialog is opened without blocking and the code that creates it keeps no pointer, so it
    // has to delete itself once closed.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(820, 520);
    auto* note = new QLabel(tr("以下内容将发送到各终端，确认后才开始发送："), this);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("previewTree"));
    m_tree->setColumnCount(2);
    m_tree->setHeaderLabels({tr("终端 / 步骤 / 参数"), tr("值")});
    m_tree->header()->setStretchLastSection(true);
    m_warning = new QLabel(this);
    m_warning->setObjectName(QStringLiteral("lblCallbackWarning"));
    m_warning->setWordWrap(true);
    m_warning->setStyleSheet(QStringLiteral("color: #b02020;"));
    // Stays hidden until addTerminal() meets an unserved callback, so a run without problems shows
    // no empty warning area.
    m_warning->hide();
    auto* buttons = new QDialogButtonBox(this);
    // Kept as a member because addTerminal() changes its text when the operator has to confirm in
    // spite of a warning.
    m_goOn = buttons->addButton(tr("继续发送"), QDialogButtonBox::AcceptRole);
    m_goOn->setObjectName(QStringLiteral("btnPreviewGoOn"));
    buttons->addButton(QDialogButtonBox::Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addWidget(m_tree, 1);
    layout->addWidget(m_warning);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Adds one terminal with its host, error and steps. Calls build on each other through m_unserved,
// so the warning reflects the terminals added so far.
void RunPreviewDialog::addTerminal(const FleetTarget& target, const PlanTask::Resolved& resolved)
{
    auto* terminal = new QTreeWidgetItem(m_tree, {target.name, target.ip});
    if (resolved.pc) {
        // QT_TR_NOOP only marks the texts for translation, as the table is built once; the
        // translation itself happens through tr() when a row is made.
        static const QHash<CallbackHost::Source, const char*> kSources{
            {CallbackHost::Source::ListenerHost, QT_TR_NOOP("监听地址（设置 listener_host）")},
            {CallbackHost::Source::Typed, QT_TR_NOOP("输入框中的本机地址")},
            {CallbackHost::Source::Route, QT_TR_NOOP("本机通往该终端的地址")}};
        new QTreeWidgetItem(terminal,
                            {tr("回调主机"),
                             resolved.pc->host.isEmpty()
                                 ? tr("未知：没有到该终端的路由")
                                 : tr("%1（%2）").arg(resolved.pc->host, tr(kSources.value(resolved.pc->source)))});
    }
    // The reason is put above the steps, and any calls that were resolved are still listed below
    // it.
    if (!resolved.error.isEmpty())
        new QTreeWidgetItem(terminal, {tr("不会发送"), resolved.error});
    // Findings exist for callback calls alone, so they need an index of their own. With calls A,
    // callback, B, callback, the call at i=1 takes finding 0 and the call at i=3 takes finding 1.
    qsizetype callback = 0;
    for (qsizetype i = 0; i < resolved.calls.size(); ++i) {
        const OperationCall& call = resolved.calls[i];
        auto* step = new QTreeWidgetItem(terminal, {Plan::stepName(static_cast<int>(i), call)});
        for (const auto& [name, value] : call.args) {
            // Secrets and pictures as the history shows them; everything else exactly as it is sent.
            const QString shown = ExchangeMask::maskValue(name, value);
            auto* arg = new QTreeWidgetItem(step, {name, shown});
            // The column may cut a long value short; the tooltip carries the same masked text in
            // full, so it reveals nothing more.
            arg->setToolTip(1, shown);
        }
        // The bounds test covers a resolution with fewer findings than callback calls; such a call
        // is listed without a mark.
        if (!CallbackCheck::isCallback(call.op) || callback >= resolved.callbacks.size())
            continue;
        // The index moves on for served findings too; otherwise the next callback would be paired
        // with the wrong one.
        const CallbackFinding& finding = resolved.callbacks[callback++];
        if (finding.served())
            continue;
        // Marked where the installer reads the URL: a terminal posting there reaches no listener here.
        ++m_unserved;
        auto* mark = new QTreeWidgetItem(step, {tr("本机无人接收"), findingText(finding)});
        mark->setToolTip(1, findingText(finding));
        // The step is coloured as well as the mark, so the problem can be seen even when the step
        // is collapsed.
        for (QTreeWidgetItem* item : {mark, step})
            for (int column = 0; column < 2; ++column)
                item->setForeground(column, QColor(0xB0, 0x20, 0x20));
    }
    // The count covers the whole run, not this terminal: one unserved address sent to three
    // terminals is reported as 3. The text is therefore written again with each call.
    if (m_unserved > 0) {
        m_warning->setText(tr("有 %1 个回调地址本机没有监听服务接收（红色标出）：终端发往那里的识别记录和心跳都会丢失。"
                              "请先开启监听服务或改正地址；确要发送请按“仍然发送”。")
                               .arg(m_unserved));
        m_warning->show();
        m_goOn->setText(tr("仍然发送"));
    }
    // Opens the terminal and its direct children, which is enough to bring the arguments and marks
    // into view without a click.
    terminal->setExpanded(true);
    for (int i = 0; i < terminal->childCount(); ++i)
        terminal->child(i)->setExpanded(true);
    m_tree->resizeColumnToContents(0);
}

// The expected field is read differently by kind: for HostElsewhere it is the host the listener is
// limited to, and it may be empty; for WrongPath it is the path that is served.
QString RunPreviewDialog::findingText(const CallbackFinding& finding)
{
    switch (finding.kind) {
    case CallbackFinding::Kind::Served:
        return tr("%1 由本机的监听服务接收").arg(finding.url);
    case CallbackFinding::Kind::HostElsewhere:
        return finding.expected.isEmpty() ? tr("%1：这个主机不是本机的地址").arg(finding.url)
                                          : tr("%1：本机的监听服务只在 %2 上接收").arg(finding.url, finding.expected);
    case CallbackFinding::Kind::NothingListens:
        return tr("%1：本机没有监听服务在这个端口上接收（先开启监听服务）").arg(finding.url);
    case CallbackFinding::Kind::WrongPath:
        return tr("%1：监听服务在 %2 上接收这个回调，不是这个路径").arg(finding.url, finding.expected);
    // Leaves the switch for the last return, which also gives a text for a value outside the
    // listed kinds.
    case CallbackFinding::Kind::NotAUrl:
        break;
    }
    return tr("%1：不是带主机的 http 地址").arg(finding.url);
}

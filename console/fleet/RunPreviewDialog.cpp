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
    setAttribute(Qt::WA_DeleteOnClose);
    resize(820, 520);
    auto* note = new QLabel(tr("以下内容将发送到各终端，确认后才开始发送："), this);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("previewTree"));
    m_tree->setColumnCount(2);
    m_tree->setHeaderLabels({tr("终端 / 步骤 / 参数"), tr("值")});
    m_tree->header()->setStretchLastSection(true);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* goOn = buttons->addButton(tr("继续发送"), QDialogButtonBox::AcceptRole);
    goOn->setObjectName(QStringLiteral("btnPreviewGoOn"));
    buttons->addButton(QDialogButtonBox::Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addWidget(m_tree, 1);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void RunPreviewDialog::addTerminal(const FleetTarget& target, const PlanTask::Resolved& resolved)
{
    auto* terminal = new QTreeWidgetItem(m_tree, {target.name, target.ip});
    if (resolved.pc) {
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
    if (!resolved.error.isEmpty())
        new QTreeWidgetItem(terminal, {tr("不会发送"), resolved.error});
    for (qsizetype i = 0; i < resolved.calls.size(); ++i) {
        const OperationCall& call = resolved.calls[i];
        auto* step = new QTreeWidgetItem(terminal, {Plan::stepName(static_cast<int>(i), call)});
        for (const auto& [name, value] : call.args) {
            // Secrets and pictures as the history shows them; everything else exactly as it is sent.
            const QString shown = ExchangeMask::maskValue(name, value);
            auto* arg = new QTreeWidgetItem(step, {name, shown});
            arg->setToolTip(1, shown);
        }
    }
    terminal->setExpanded(true);
    for (int i = 0; i < terminal->childCount(); ++i)
        terminal->child(i)->setExpanded(true);
    m_tree->resizeColumnToContents(0);
}

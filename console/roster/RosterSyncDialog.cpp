#include "console/roster/RosterSyncDialog.h"

#include "console/roster/RosterTexts.h"
#include "console/shell/ConsoleHistory.h"
#include "fleet/Inventory.h"
#include "fleet/KeyringPasswordStore.h"
#include "fleet/RunPasswords.h"
#include "history/HistoryEntry.h"
#include "roster/RosterStore.h"
#include "roster/RosterSyncTask.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

namespace {

enum Column { Terminal, Person, Change, Fields, Faces, Passtimes, Validity, Result, Message, Columns };

}  // namespace

RosterSyncDialog::RosterSyncDialog(std::shared_ptr<RosterStore> store, QWidget* parent)
    : QDialog(parent)
    , m_store(std::move(store))
{
    setObjectName(QStringLiteral("rosterSyncDialog"));
    setWindowTitle(tr("同步人员名单"));
    m_deviceList = new QListWidget(this);
    m_deviceList->setObjectName(QStringLiteral("deviceList"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("passwordEdit"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(tr("留空则使用钥匙环中保存的密码"));
    m_prune = new QCheckBox(tr("删除已从名单移除的人员"), this);
    m_prune->setObjectName(QStringLiteral("pruneCheck"));
    m_parallel = new QSpinBox(this);
    m_parallel->setObjectName(QStringLiteral("parallelSpin"));
    m_parallel->setRange(1, 64);
    m_parallel->setValue(JobOptions::fromSettings().parallel);
    m_dryRunButton = new QPushButton(tr("预演"), this);
    m_dryRunButton->setObjectName(QStringLiteral("dryRunButton"));
    m_syncButton = new QPushButton(tr("同步"), this);
    m_syncButton->setObjectName(QStringLiteral("syncButton"));
    m_retryButton = new QPushButton(tr("重试失败"), this);
    m_retryButton->setObjectName(QStringLiteral("retryButton"));
    m_retryButton->setEnabled(false);
    m_cancelButton = new QPushButton(tr("取消"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setEnabled(false);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progressBar"));
    m_table = new QTableWidget(0, Columns, this);
    m_table->setObjectName(QStringLiteral("resultTable"));
    m_table->setHorizontalHeaderLabels({tr("终端"), tr("人员ID"), tr("变更"), tr("人员信息"), tr("人脸"), tr("时段"),
                                        tr("有效期"), tr("结果"), tr("信息")});
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("statusLabel"));

    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(tr("终端："), this), 0, 0, Qt::AlignTop);
    layout->addWidget(m_deviceList, 0, 1, 1, 4);
    layout->addWidget(new QLabel(tr("本次密码："), this), 1, 0);
    layout->addWidget(m_password, 1, 1);
    layout->addWidget(new QLabel(tr("并行数："), this), 1, 2, Qt::AlignRight);
    layout->addWidget(m_parallel, 1, 3);
    layout->addWidget(m_prune, 1, 4);
    layout->addWidget(m_table, 2, 0, 1, 5);
    layout->addWidget(m_progress, 3, 0, 1, 5);
    layout->addWidget(m_status, 4, 0, 1, 1);
    layout->addWidget(m_dryRunButton, 4, 1);
    layout->addWidget(m_syncButton, 4, 2);
    layout->addWidget(m_retryButton, 4, 3);
    layout->addWidget(m_cancelButton, 4, 4);
    layout->setRowStretch(2, 1);
    resize(900, 560);

    connect(m_dryRunButton, &QPushButton::clicked, this, [this] { start(true, {}); });
    connect(m_syncButton, &QPushButton::clicked, this, [this] { start(false, {}); });
    connect(m_retryButton, &QPushButton::clicked, this, &RosterSyncDialog::retryFailed);
    connect(m_cancelButton, &QPushButton::clicked, &m_run, &FleetRun::cancel);
    connect(&m_run, &FleetRun::progress, this, &RosterSyncDialog::showProgress);
    connect(&m_run, &FleetRun::finished, this, &RosterSyncDialog::finish);
    loadDevices();
}

RosterSyncDialog::~RosterSyncDialog() = default;  // the run, which goes first, is cancelled and waited for

void RosterSyncDialog::loadDevices()
{
    Inventory inventory;
    QString error;
    if (!inventory.open(Inventory::defaultPath(), &error)) {
        m_status->setText(tr("无法打开设备列表：%1").arg(error));
        return;
    }
    m_devices = inventory.list(&error);
    for (const FleetDevice& device : m_devices) {
        QString text = QStringLiteral("%1  %2").arg(device.name, device.ip);
        if (!device.tags.isEmpty())
            text += QStringLiteral("  [%1]").arg(device.tags.join(QLatin1String(", ")));
        auto* item = new QListWidgetItem(text, m_deviceList);
        item->setData(Qt::UserRole, device.name);
        item->setCheckState(Qt::Checked);
    }
    if (m_devices.isEmpty())
        m_status->setText(tr("设备列表为空：请先在“设备”→“设备列表…”中添加终端"));
}

int RosterSyncDialog::rowFor(const QString& terminal, const QString& personId)
{
    const QString key = terminal + QLatin1Char('\n') + personId;
    const auto it = m_rows.constFind(key);
    if (it != m_rows.constEnd())
        return *it;
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    for (int c = 0; c < Columns; ++c)
        m_table->setItem(row, c, new QTableWidgetItem);
    m_table->item(row, Terminal)->setText(terminal);
    m_table->item(row, Person)->setText(personId);
    m_rows.insert(key, row);
    return row;
}

void RosterSyncDialog::start(bool dryRun, const QHash<QString, QSet<QString>>& only)
{
    if (m_running)
        return;
    QList<FleetDevice> chosen;
    for (int i = 0; i < m_deviceList->count(); ++i) {
        const QListWidgetItem* item = m_deviceList->item(i);
        const QString name = item->data(Qt::UserRole).toString();
        const bool wanted = only.isEmpty() ? item->checkState() == Qt::Checked : only.contains(name);
        for (const FleetDevice& device : m_devices)
            if (wanted && device.name == name)
                chosen << device;
    }
    if (chosen.isEmpty()) {
        m_status->setText(tr("请选择终端"));
        return;
    }
    // The keyring answers on this thread (a short local wait); the terminals are reached by the worker.
    KeyringPasswordStore keyring;
    const std::optional<QString> runPassword =
        m_password->text().isEmpty() ? std::nullopt : std::optional<QString>(m_password->text());
    const QList<FleetTarget> targets = targetsWithPasswords(chosen, runPassword, &keyring);

    SyncOptions options;
    options.dryRun = dryRun;
    options.prune = m_prune->isChecked();
    options.only = only;
    auto task = std::make_shared<RosterSyncTask>(*m_store, options);
    JobOptions jobOptions = JobOptions::fromSettings();
    jobOptions.parallel = m_parallel->value();
    jobOptions.observer = ConsoleHistory::observerFor(this, HistorySource::roster);
    // The task tells from the engine's threads; its lines reach the table through the run, in order.
    FleetRun* run = &m_run;
    task->setPlanSink([this, run](const TerminalPlan& plan) { run->post([this, plan] { showPlan(plan); }); });
    task->setResultSink([this, run](const PersonResult& result) { run->post([this, result] { showResult(result); }); });

    int persons = 0;
    for (const RosterPerson& person : m_store->persons())
        persons += only.isEmpty() ||
                std::any_of(only.begin(), only.end(), [&](const QSet<QString>& ids) { return ids.contains(person.id); })
            ? 1
            : 0;
    m_table->setRowCount(0);
    m_rows.clear();
    m_failed.clear();
    m_done = 0;
    m_dryRun = dryRun;
    m_progress->setRange(0, std::max(1, int(targets.size()) * persons * (dryRun ? 1 : 2)));
    m_progress->setValue(0);
    m_running = true;
    m_dryRunButton->setEnabled(false);
    m_syncButton->setEnabled(false);
    m_retryButton->setEnabled(false);
    m_cancelButton->setEnabled(true);
    m_status->setText(dryRun ? tr("正在比较…") : tr("正在同步…"));

    m_run.start(targets, task, jobOptions);
}

void RosterSyncDialog::advance()
{
    m_progress->setValue(std::min(m_progress->maximum(), ++m_done));
}

void RosterSyncDialog::showPlan(const TerminalPlan& plan)
{
    for (const PersonPlan& person : plan.persons) {
        const int row = rowFor(plan.terminal, person.personId);
        m_table->item(row, Change)->setText(RosterTexts::change(person.change));
        m_table->item(row, Fields)
            ->setText(person.personFields && person.change != PersonPlan::Delete ? tr("写入") : QString());
        m_table->item(row, Faces)->setText(RosterTexts::faces(person));
        m_table->item(row, Passtimes)->setText(RosterTexts::limit(person.passtimes));
        m_table->item(row, Validity)->setText(RosterTexts::limit(person.validity));
        m_table->item(row, Message)->setText(person.reason);
        if (m_dryRun && person.change == PersonPlan::Unknown)
            m_failed[plan.terminal].insert(person.personId);
    }
}

void RosterSyncDialog::showResult(const PersonResult& result)
{
    const int row = rowFor(result.terminal, result.personId);
    m_table->item(row, Change)->setText(RosterTexts::change(result.change));
    m_table->item(row, Result)->setText(result.ok ? tr("成功") : tr("失败"));
    m_table->item(row, Result)->setBackground(result.ok ? QColor(225, 245, 225) : QColor(255, 220, 220));
    QString message = result.message;
    if (!result.step.isEmpty())
        message = result.step + QStringLiteral(": ") + message;
    m_table->item(row, Message)->setText(message);
    if (!result.ok)
        m_failed[result.terminal].insert(result.personId);
    advance();
}

void RosterSyncDialog::showProgress(const ProgressEvent& event)
{
    const bool ended = event.state != ProgressState::Running && event.state != ProgressState::Retrying;
    if (event.stepIndex >= 0 && ended && event.step.endsWith(QLatin1String(":plan")))
        advance();
    if (event.stepIndex < 0 && ended && event.state == ProgressState::Failed && !event.message.isEmpty())
        m_status->setText(tr("%1：%2").arg(event.terminal, event.message));
}

void RosterSyncDialog::finish(const JobReport& report)
{
    m_running = false;
    const bool cancelled = report.cancelled;
    m_dryRunButton->setEnabled(true);
    m_syncButton->setEnabled(true);
    m_cancelButton->setEnabled(false);
    int failed = 0;
    for (const QSet<QString>& ids : std::as_const(m_failed))
        failed += int(ids.size());
    m_retryButton->setEnabled(!m_dryRun && failed > 0);
    m_progress->setValue(m_progress->maximum());
    if (cancelled)
        m_status->setText(tr("已取消"));
    else if (m_dryRun)
        m_status->setText(failed ? tr("预演完成：%1 人无法比较").arg(failed) : tr("预演完成"));
    else
        m_status->setText(failed ? tr("同步完成：%1 项失败").arg(failed) : tr("同步完成：全部成功"));
    emit syncFinished();
}

void RosterSyncDialog::retryFailed()
{
    const QHash<QString, QSet<QString>> failed = m_failed;
    if (!failed.isEmpty())
        start(false, failed);
}

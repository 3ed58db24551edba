/*
 * Compares the roster with the chosen terminals, or synchronises them, and shows a row per
 * terminal and person as well as counts per terminal. start() clears the state of the last run,
 * builds the task and hands it to m_run; plans and results are posted back through the run to
 * showPlan() and showResult(), while showProgress() records terminals that failed as a whole.
 * These fill maps keyed by terminal, from which refreshCounts() derives the counts table. finish()
 * completes m_failed, the set retryFailed() passes to start() for another run.
 */
#include "console/roster/RosterSyncDialog.h"

#include "base/CsvText.h"
#include "console/roster/RosterTexts.h"
#include "console/widgets/Dialogs.h"
#include "console/widgets/FullTextCells.h"
#include "console/widgets/StepTexts.h"
#include "fleet/Inventory.h"
#include "fleet/KeyringPasswordStore.h"
#include "fleet/RunPasswords.h"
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
#include <QSaveFile>
#include <QSpinBox>
#include <QTableWidget>

namespace {

// The order must match the header labels in the constructor and the column names written by
// saveReport(). Columns stands last, so its value is the number of columns.
enum Column { Terminal, Person, Change, Fields, Faces, Passtimes, Validity, Result, Message, Columns };
// refreshCounts() lists its cells in this order, and the header labels follow it too.
enum CountColumn {
    CountTerminal,
    CountNew,
    CountUpdate,
    CountUnchanged,
    CountDelete,
    CountNotAttempted,
    CountFailed,
    CountState,
    CountColumns
};

const QColor kFailedColour(255, 220, 220);
// Values for applyFilter() and saveReport(), kept apart from the cell text, which is translated
// and cannot be compared reliably.
constexpr int kChangeRole = Qt::UserRole + 1;  // on a row's change item: its PersonPlan::Change
constexpr int kFailedRole = Qt::UserRole + 2;  // on a row's result item: the person failed

}  // namespace

RosterSyncDialog::RosterSyncDialog(std::shared_ptr<RosterStore> store, ExchangeObserver history, QWidget* parent)
    : QDialog(parent)
    , m_store(std::move(store))
    , m_history(std::move(history))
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
    // Set after the range, so a configured number outside it is clamped: 100 becomes 64 and 0
    // becomes 1.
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
    FullTextCells::install(m_table);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("statusLabel"));
    m_saveButton = new QPushButton(tr("保存报告…"), this);
    m_saveButton->setObjectName(QStringLiteral("saveReportButton"));
    m_saveButton->setEnabled(false);
    m_changesOnly = new QCheckBox(tr("只显示变更"), this);
    m_changesOnly->setObjectName(QStringLiteral("changesOnlyCheck"));
    m_changesOnly->setChecked(true);
    m_counts = new QTableWidget(0, CountColumns, this);
    m_counts->setObjectName(QStringLiteral("countsTable"));
    m_counts->setHorizontalHeaderLabels(
        {tr("终端"), tr("新建"), tr("更新"), tr("无变化"), tr("删除"), tr("未尝试"), tr("失败"), tr("状态")});
    m_counts->horizontalHeader()->setStretchLastSection(true);
    m_counts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FullTextCells::install(m_counts);
    m_counts->setMaximumHeight(120);

    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(tr("终端："), this), 0, 0, Qt::AlignTop);
    layout->addWidget(m_deviceList, 0, 1, 1, 4);
    layout->addWidget(new QLabel(tr("本次密码："), this), 1, 0);
    layout->addWidget(m_password, 1, 1);
    layout->addWidget(new QLabel(tr("并行数："), this), 1, 2, Qt::AlignRight);
    layout->addWidget(m_parallel, 1, 3);
    layout->addWidget(m_prune, 1, 4);
    layout->addWidget(m_counts, 2, 0, 1, 5);
    layout->addWidget(m_changesOnly, 3, 0, 1, 2);
    layout->addWidget(m_saveButton, 3, 4);
    layout->addWidget(m_table, 4, 0, 1, 5);
    layout->addWidget(m_progress, 5, 0, 1, 5);
    layout->addWidget(m_status, 6, 0, 1, 1);
    layout->addWidget(m_dryRunButton, 6, 1);
    layout->addWidget(m_syncButton, 6, 2);
    layout->addWidget(m_retryButton, 6, 3);
    layout->addWidget(m_cancelButton, 6, 4);
    layout->setRowStretch(4, 1);
    resize(900, 640);

    // An empty map of persons means no restriction: the checked terminals with the whole roster.
    connect(m_dryRunButton, &QPushButton::clicked, this, [this] { start(true, {}); });
    connect(m_syncButton, &QPushButton::clicked, this, [this] { start(false, {}); });
    connect(m_retryButton, &QPushButton::clicked, this, &RosterSyncDialog::retryFailed);
    // Cancelling only asks the run to stop. The buttons change back in finish(), once the run
    // reports its end.
    connect(m_cancelButton, &QPushButton::clicked, &m_run, &FleetRun::cancel);
    connect(&m_run, &FleetRun::progress, this, &RosterSyncDialog::showProgress);
    connect(&m_run, &FleetRun::finished, this, &RosterSyncDialog::finish);
    connect(m_saveButton, &QPushButton::clicked, this, &RosterSyncDialog::saveReport);
    connect(m_changesOnly, &QCheckBox::toggled, this, &RosterSyncDialog::applyFilter);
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
        // The visible text also holds the address and tags, so start() finds the device by this
        // stored name.
        item->setData(Qt::UserRole, device.name);
        item->setCheckState(Qt::Checked);
    }
    if (m_devices.isEmpty())
        m_status->setText(tr("设备列表为空：请先在“设备”→“设备列表…”中添加终端"));
}

// Finds the row of a person on a terminal, or appends one, so a plan and its later result meet in
// the same row. The line break in the key keeps the pairs "a", "bc" and "ab", "c" apart. The row
// numbers in m_rows stay valid because rows are only appended during a run and hidden by the
// filter; sorting the table or removing single rows would break them.
int RosterSyncDialog::rowFor(const QString& terminal, const QString& personId)
{
    const QString key = terminal + QLatin1Char('\n') + personId;
    const auto it = m_rows.constFind(key);
    if (it != m_rows.constEnd())
        return *it;
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    // Every cell gets an item at once, so the code that fills, filters and saves the table can use
    // item() without a null test.
    for (int c = 0; c < Columns; ++c)
        m_table->setItem(row, c, new QTableWidgetItem);
    m_table->item(row, Terminal)->setText(terminal);
    m_table->item(row, Person)->setText(personId);
    m_rows.insert(key, row);
    return row;
}

// Runs a comparison or a synchronisation. A non-empty `only` maps terminal names to person IDs and
// replaces the checkmarks: the terminals it names are used even if they are no longer checked,
// each with its own persons.
void RosterSyncDialog::start(bool dryRun, const QHash<QString, QSet<QString>>& only)
{
    // The dialog has one table and one set of maps, so a second run must not start while the first
    // still fills them.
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
    // A blank field becomes nullopt and not an empty password, which keeps "none given for this
    // run" distinct from a typed one.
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
    jobOptions.observer = m_history;
    // The task tells from the engine's threads; its lines reach the table through the run, in order.
    FleetRun* run = &m_run;
    // Both sinks copy their argument into the posted call, which runs later, when the reference
    // they were given may no longer be valid.
    task->setPlanSink([this, run](const TerminalPlan& plan) { run->post([this, plan] { showPlan(plan); }); });
    task->setResultSink([this, run](const PersonResult& result) { run->post([this, result] { showResult(result); }); });

    // Counts the roster persons wanted by at least one terminal, for the length of the progress
    // bar. When a retry names different persons per terminal this is an upper estimate: one person
    // on A and another on B gives 2 for both terminals.
    int persons = 0;
    for (const RosterPerson& person : m_store->persons())
        persons += only.isEmpty() ||
                std::any_of(only.begin(), only.end(), [&](const QSet<QString>& ids) { return ids.contains(person.id); })
            ? 1
            : 0;
    // The rows and the maps go together: m_rows holds numbers of rows that no longer exist after
    // this line, and old entries in the other maps would be counted into the new run.
    m_table->setRowCount(0);
    m_rows.clear();
    m_failed.clear();
    m_terminals.clear();
    m_expected.clear();
    m_planned.clear();
    m_terminalFailures.clear();
    m_resultOk.clear();
    m_resultFailed.clear();
    for (const FleetTarget& target : targets) {
        m_terminals << target.name;
        // The persons this terminal should account for; refreshCounts() compares them with the
        // plans that arrive. The subscript creates the entry even when no person qualifies.
        // Persons a prune would delete are no longer in the roster and so are not expected here.
        QSet<QString>& expected = m_expected[target.name];
        for (const RosterPerson& person : m_store->persons())
            if (only.isEmpty() || only.value(target.name).contains(person.id))
                expected.insert(person.id);
    }
    refreshCounts();
    m_done = 0;
    m_dryRun = dryRun;
    // A dry run takes one step per person and terminal, a sync two, the plan and the result: 2
    // terminals with 5 persons give 10 or 20. The minimum of 1 matters because Qt shows a range of
    // 0 to 0 as a busy indicator.
    m_progress->setRange(0, std::max(1, int(targets.size()) * persons * (dryRun ? 1 : 2)));
    m_progress->setValue(0);
    m_running = true;
    m_dryRunButton->setEnabled(false);
    m_syncButton->setEnabled(false);
    m_retryButton->setEnabled(false);
    m_cancelButton->setEnabled(true);
    m_saveButton->setEnabled(false);
    // Format, property and style are put back here because finish() changes them after a run with
    // a failed terminal.
    m_progress->setFormat(QStringLiteral("%p%"));
    m_progress->setProperty("failed", false);
    m_progress->setStyleSheet(QString());
    m_status->setText(dryRun ? tr("正在比较…") : tr("正在同步…"));

    // Comes last, since the events of the run write into the table and maps prepared above.
    m_run.start(targets, task, jobOptions);
}

void RosterSyncDialog::advance()
{
    // The maximum is an estimate, so further steps leave the bar full: with a maximum of 10 the
    // eleventh step still shows 10.
    m_progress->setValue(std::min(m_progress->maximum(), ++m_done));
}

void RosterSyncDialog::showPlan(const TerminalPlan& plan)
{
    for (const PersonPlan& person : plan.persons) {
        const int row = rowFor(plan.terminal, person.personId);
        m_table->item(row, Change)->setText(RosterTexts::change(person.change));
        // A deletion writes no fields, so the cell stays blank even if the plan has personFields
        // set.
        m_table->item(row, Fields)
            ->setText(person.personFields && person.change != PersonPlan::Delete ? tr("写入") : QString());
        m_table->item(row, Faces)->setText(RosterTexts::faces(person));
        m_table->item(row, Passtimes)->setText(RosterTexts::limit(person.passtimes));
        m_table->item(row, Validity)->setText(RosterTexts::limit(person.validity));
        m_table->item(row, Message)->setText(StepTexts::message(person.reason, person.said));
        m_table->item(row, Change)->setData(kChangeRole, int(person.change));
        // Keyed by person, so a repeated plan replaces the earlier one and the person is counted
        // once.
        m_planned[plan.terminal].insert(person.personId, person.change);
        // Gives finish() the number of persons a dry run could not compare. In a sync, m_failed is
        // filled from the results instead.
        if (m_dryRun && person.change == PersonPlan::Unknown)
            m_failed[plan.terminal].insert(person.personId);
    }
    // Once per plan and not per person, because both calls go through whole tables.
    refreshCounts();
    applyFilter();
}

// Completes the row begun by the plan, or creates it if no plan came for this person. The change
// shown is now that of the result, while m_planned keeps the planned one, so the counts by change
// still follow the plan.
void RosterSyncDialog::showResult(const PersonResult& result)
{
    const int row = rowFor(result.terminal, result.personId);
    m_table->item(row, Change)->setText(RosterTexts::change(result.change));
    m_table->item(row, Result)->setText(result.ok ? tr("成功") : tr("失败"));
    m_table->item(row, Result)->setBackground(result.ok ? QColor(225, 245, 225) : kFailedColour);
    // Lets applyFilter() keep a failed person visible even when the change is Unchanged.
    m_table->item(row, Result)->setData(kFailedRole, !result.ok);
    m_table->item(row, Change)->setData(kChangeRole, int(result.change));
    QString message = StepTexts::message(result.message, result.said);
    if (!result.step.isEmpty())
        message = result.step + QStringLiteral(": ") + message;
    m_table->item(row, Message)->setText(message);
    // m_failed is what a retry will repeat. The two sets below serve other ends: m_resultFailed
    // feeds the failure count, and m_resultOk tells finish() whom to leave out when a whole
    // terminal failed.
    if (!result.ok)
        m_failed[result.terminal].insert(result.personId);
    (result.ok ? m_resultOk : m_resultFailed)[result.terminal].insert(result.personId);
    advance();
    refreshCounts();
    applyFilter();
}

void RosterSyncDialog::showProgress(const ProgressEvent& event)
{
    const bool ended = event.state != ProgressState::Running && event.state != ProgressState::Retrying;
    // Steps whose name ends in ":plan" move the bar here, and showResult() moves it for the
    // results. Retrying is not an end, so an attempt that is to be repeated does not move the bar.
    if (event.stepIndex >= 0 && ended && event.step.endsWith(QLatin1String(":plan")))
        advance();
    // A negative step index marks an event about the terminal as a whole and not about one of its
    // steps.
    if (event.stepIndex < 0 && ended && event.state == ProgressState::Failed) {
        const QString message = StepTexts::message(event.message, event.said);
        // The stored text must not be empty: refreshCounts() takes an empty one to mean that the
        // terminal did not fail.
        m_terminalFailures.insert(event.terminal, message.isEmpty() ? tr("失败") : message);
        if (!message.isEmpty())
            m_status->setText(tr("%1：%2").arg(event.terminal, message));
        refreshCounts();
    }
}

// Rebuilds the whole counts table from the maps, so it can be called after any change to them.
// Take the expected persons 1, 2 and 3, with 1 planned as Update and 2 as Unknown: 2 and 3 are not
// attempted, which shows 1 update and 2 not attempted. If results then report 1 and 2 as failed,
// only 1 is counted as failed.
void RosterSyncDialog::refreshCounts()
{
    m_counts->setRowCount(int(m_terminals.size()));
    for (int row = 0; row < m_terminals.size(); ++row) {
        const QString& terminal = m_terminals[row];
        const QHash<QString, PersonPlan::Change> planned = m_planned.value(terminal);
        QHash<int, int> byChange;
        for (auto it = planned.cbegin(); it != planned.cend(); ++it)
            ++byChange[it.value()];
        // Looked at and compared, or not: a person with no known change was not attempted. Each person counts
        // once: one not attempted is never also failed.
        QSet<QString> notAttempted;
        for (auto it = planned.cbegin(); it != planned.cend(); ++it)
            if (it.value() == PersonPlan::Skipped || it.value() == PersonPlan::Unknown)
                notAttempted.insert(it.key());
        // Persons without a plan count as not attempted, so this number starts at the full
        // expected set and falls as plans arrive.
        for (const QString& id : m_expected.value(terminal))
            if (!planned.contains(id))
                notAttempted.insert(id);
        const QSet<QString> failed = m_resultFailed.value(terminal) - notAttempted;
        const QString failure = m_terminalFailures.value(terminal);
        const QStringList cells{terminal,
                                QString::number(byChange.value(PersonPlan::Create)),
                                QString::number(byChange.value(PersonPlan::Update)),
                                QString::number(byChange.value(PersonPlan::Unchanged)),
                                QString::number(byChange.value(PersonPlan::Delete)),
                                QString::number(notAttempted.size()),
                                QString::number(failed.size()),
                                failure.isEmpty() ? (m_running ? tr("运行中") : tr("完成")) : failure};
        for (int column = 0; column < CountColumns; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            if (!failure.isEmpty())
                item->setBackground(kFailedColour);
            m_counts->setItem(row, column, item);
        }
    }
}

// Hides rows instead of removing them, which keeps the numbers in m_rows valid and lets
// saveReport() write them all.
void RosterSyncDialog::applyFilter()
{
    const bool changesOnly = m_changesOnly->isChecked();
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const QVariant change = m_table->item(row, Change)->data(kChangeRole);
        const bool failed = m_table->item(row, Result)->data(kFailedRole).toBool();
        // A row without a stored change stays visible. The validity test is needed because toInt()
        // on an invalid variant gives 0, which could pass for a real change.
        const bool unchanged = change.isValid() && change.toInt() == PersonPlan::Unchanged;
        m_table->setRowHidden(row, changesOnly && unchanged && !failed);
    }
}

void RosterSyncDialog::saveReport()
{
    const QString path = Dialogs::getSaveFileName(
        this, m_dryRun ? QStringLiteral("roster-dry-run.csv") : QStringLiteral("roster-sync.csv"), tr("报告 (*.csv)"));
    if (path.isEmpty())
        return;
    // Every row, whatever the filter shows: the file is the whole account of the run.
    QString text = QString::fromUtf8(CsvText::kUtf8Bom);
    // The column names are fixed and not translated, so the header is the same in every interface
    // language.
    text += CsvText::record({QStringLiteral("terminal"), QStringLiteral("person"), QStringLiteral("change"),
                             QStringLiteral("fields"), QStringLiteral("faces"), QStringLiteral("passtimes"),
                             QStringLiteral("validity"), QStringLiteral("result"), QStringLiteral("message")});
    for (int row = 0; row < m_table->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < Columns; ++column)
            cells << m_table->item(row, column)->text();
        const QVariant change = m_table->item(row, Change)->data(kChangeRole);
        // Replaces the translated text by the planner's own name for the change. The other cells
        // are written as the table shows them.
        if (change.isValid())
            cells[Change] = SyncPlanner::changeName(PersonPlan::Change(change.toInt()));
        text += CsvText::record(cells);
    }
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so a failed
    // save leaves an existing report intact.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        Dialogs::showError(this, tr("无法保存报告：%1").arg(file.errorString()));
}

void RosterSyncDialog::finish(const JobReport& report)
{
    // Cleared before refreshCounts() below, which otherwise would still show the terminals as
    // running.
    m_running = false;
    const bool cancelled = report.cancelled;
    if (!m_dryRun) {
        // The serials read and the answer times go into the device list, as after a fleet run.
        Inventory inventory;
        QString error;
        if (inventory.open(Inventory::defaultPath(), &error))
            inventory.recordReport(report, &error);
    }
    m_dryRunButton->setEnabled(true);
    m_syncButton->setEnabled(true);
    m_cancelButton->setEnabled(false);
    // A terminal that failed as a whole leaves its persons to the retry (with a password stored meanwhile).
    for (auto it = m_terminalFailures.cbegin(); it != m_terminalFailures.cend(); ++it)
        for (const QString& id : m_expected.value(it.key()))
            if (!m_resultOk.value(it.key()).contains(id))
                m_failed[it.key()].insert(id);
    // Counts pairs of terminal and person, so one person failing on two terminals counts twice.
    // The sets keep a person from counting twice on one terminal: with 1, 2 and 3 expected, 1
    // successful and 2 already failed, a failure of the terminal adds 3 and makes the number 2.
    int failed = 0;
    for (const QSet<QString>& ids : std::as_const(m_failed))
        failed += int(ids.size());
    // A retry writes to the terminals, so it is offered only after a sync, not for persons a dry
    // run could not compare.
    m_retryButton->setEnabled(!m_dryRun && failed > 0);
    m_saveButton->setEnabled(true);
    refreshCounts();
    // The steps counted may fall short of the estimate, for instance after a cancel, so the bar is
    // filled by hand.
    m_progress->setValue(m_progress->maximum());
    if (!m_terminalFailures.isEmpty()) {
        // The bar of a run with a failed terminal is not shown like a finished one.
        m_progress->setFormat(tr("%1 台终端失败").arg(m_terminalFailures.size()));
        m_progress->setProperty("failed", true);
        m_progress->setStyleSheet(QStringLiteral("QProgressBar::chunk { background: #d9534f; }"));
    }
    // Cancellation takes precedence over the failure count in the status text.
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
    // A copy is needed: start() takes the map by reference and clears m_failed before it has
    // finished reading `only`. The empty test matters as well, since an empty map would start a
    // sync of the checked terminals with the whole roster.
    const QHash<QString, QSet<QString>> failed = m_failed;
    if (!failed.isEmpty())
        start(false, failed);
}

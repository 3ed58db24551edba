/*
 * Shows one FleetRun over a list of targets, where a target's index is also its table row, its
 * place in the step counters and the terminalIndex of its events. startRun() resets the counters
 * and rows and starts the run; onProgress() then moves the bars event by event, and onFinished()
 * rewrites the rows from the report, which has the last word. retryFailed() feeds the last report
 * into startRun() again with the targets in the same order. A window closed during a run only
 * hides until onFinished() has handled the report; one destroyed during a run handles it in the
 * destructor.
 */
#include "console/fleet/FleetRunDialog.h"

#include "console/fleet/FleetRun.h"
#include "console/widgets/Dialogs.h"
#include "console/widgets/FullTextCells.h"
#include "console/widgets/StepTexts.h"
#include "fleet/ProgressEvent.h"
#include "fleet/TerminalTask.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

enum Column { Name, Bar, State, Step, Message, ColumnCount };

const QColor kFailedColour(255, 220, 220);

}  // namespace

FleetRunDialog::FleetRunDialog(const QString& title, QList<FleetTarget> targets, std::shared_ptr<TerminalTask> task,
                               JobOptions options, std::function<void(JobReport&)> afterRun, QWidget* parent)
    : QDialog(parent)
    , m_targets(std::move(targets))
    , m_task(std::move(task))
    , m_options(std::move(options))
    , m_afterRun(std::move(afterRun))
    , m_run(new FleetRun(this))
{
    setObjectName(QStringLiteral("FleetRunDialog"));
    setWindowTitle(title);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(760, 420);

    m_table = new QTableWidget(static_cast<int>(m_targets.size()), ColumnCount, this);
    m_table->setObjectName(QStringLiteral("runTable"));
    m_table->setHorizontalHeaderLabels({tr("终端"), tr("进度"), tr("状态"), tr("步骤"), tr("信息")});
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    FullTextCells::install(m_table);
    m_overall = new QProgressBar(this);
    m_overall->setObjectName(QStringLiteral("overallBar"));
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("runSummary"));
    m_cancel = new QPushButton(tr("取消"), this);
    m_cancel->setObjectName(QStringLiteral("btnCancelRun"));
    m_retry = new QPushButton(tr("重试失败项"), this);
    m_retry->setObjectName(QStringLiteral("btnRetryFailed"));
    m_save = new QPushButton(tr("保存报告…"), this);
    m_save->setObjectName(QStringLiteral("btnSaveReport"));
    auto* close = new QPushButton(tr("关闭"), this);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_summary, 1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_retry);
    buttons->addWidget(m_save);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_overall);
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, m_run, &FleetRun::cancel);
    connect(m_retry, &QPushButton::clicked, this, &FleetRunDialog::retryFailed);
    connect(m_save, &QPushButton::clicked, this, &FleetRunDialog::saveReport);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(m_run, &FleetRun::progress, this, &FleetRunDialog::onProgress);
    connect(m_run, &FleetRun::finished, this, &FleetRunDialog::onFinished);
}

// FleetRun is a child object and is destroyed only after this body, so it can still be asked for
// its report here. After a normal end it returns nothing, and m_afterRun is not called twice for
// one run.
FleetRunDialog::~FleetRunDialog()
{
    // Going away with the window in the middle of a run: what the terminals took still reaches the keyring.
    if (std::optional<JobReport> report = m_run->cancelAndWait()) {
        m_report = *report;
        if (m_afterRun)
            m_afterRun(m_report);
        Q_EMIT runFinished(m_report);
    }
}

void FleetRunDialog::closeEvent(QCloseEvent* event)
{
    if (!isRunning()) {
        QDialog::closeEvent(event);
        return;
    }
    // WA_DeleteOnClose deletes the dialog when a close is accepted, so the event is ignored and
    // the window hidden by hand. onFinished() deletes it once the cancelled run has delivered its
    // report.
    m_closeWhenDone = true;
    m_run->cancel();
    hide();
    event->ignore();
}

bool FleetRunDialog::isRunning() const
{
    return m_run->isRunning();
}

void FleetRunDialog::start()
{
    startRun(std::nullopt);
}

// Call it only with no run going: the rows are reset before FleetRun::start(), which would refuse
// a second run.
void FleetRunDialog::startRun(std::optional<JobReport> previous)
{
    m_stepsDone = QList<int>(m_targets.size(), 0);
    m_stepsOk = QList<int>(m_targets.size(), 0);
    m_stepCounts = QList<int>(m_targets.size(), 0);
    for (int row = 0; row < m_targets.size(); ++row) {
        // At least 1, because a QProgressBar with range 0 to 0 shows a busy animation. Terminals
        // with 4, 0 and 6 steps get 4, 1 and 6, and the overall bar runs to 11.
        m_stepCounts[row] = std::max(1, m_task->stepCount(m_targets[row]));
        m_table->setItem(row, Name, new QTableWidgetItem(m_targets[row].name));
        auto* bar = new QProgressBar;
        bar->setRange(0, m_stepCounts[row]);
        bar->setValue(0);
        // The table takes ownership of the bar and the items and deletes those they replace, so a
        // retry starts without the old failure colours.
        m_table->setCellWidget(row, Bar, bar);
        m_table->setItem(row, State, new QTableWidgetItem(tr("等待")));
        m_table->setItem(row, Step, new QTableWidgetItem);
        m_table->setItem(row, Message, new QTableWidgetItem);
    }
    int total = 0;
    for (int count : m_stepCounts)
        total += count;
    m_overall->setRange(0, std::max(1, total));
    m_overall->setValue(0);
    m_summary->setText(tr("运行中…"));
    m_cancel->setEnabled(true);
    m_retry->setEnabled(false);
    m_save->setEnabled(false);
    m_run->start(m_targets, m_task, m_options, std::move(previous));
}

void FleetRunDialog::onProgress(const ProgressEvent& event)
{
    const int row = event.terminalIndex;
    if (row < 0 || row >= m_targets.size())
        return;
    static const QHash<ProgressState, const char*> kStateTexts{
        {ProgressState::Running, QT_TR_NOOP("运行中")},   {ProgressState::Retrying, QT_TR_NOOP("重试中")},
        {ProgressState::Succeeded, QT_TR_NOOP("成功")},   {ProgressState::Failed, QT_TR_NOOP("失败")},
        {ProgressState::Cancelled, QT_TR_NOOP("已取消")}, {ProgressState::Skipped, QT_TR_NOOP("已跳过")},
        {ProgressState::NotRun, QT_TR_NOOP("未运行")}};
    const QString state = tr(kStateTexts.value(event.state));
    const bool ended = event.state != ProgressState::Running && event.state != ProgressState::Retrying;
    // A step index of 0 or more belongs to a single step; a negative one speaks for the whole
    // terminal and is handled further down.
    if (event.stepIndex >= 0) {
        m_table->item(row, Step)->setText(event.step);
        if (event.state == ProgressState::Retrying)
            m_table->item(row, State)->setText(tr("重试中（第 %1 次）").arg(event.attempt));
        if (ended) {
            // Failed and skipped steps count as done too, so the bars keep moving. The cap keeps a
            // terminal that reports more steps than stepCount() promised from overfilling its
            // share of the overall bar.
            m_stepsDone[row] = std::min(m_stepsDone[row] + 1, m_stepCounts[row]);
            // Kept apart from m_stepsDone for markRow(), which shows a failed terminal only the
            // steps that went well.
            if (event.state == ProgressState::Succeeded || event.state == ProgressState::Skipped)
                ++m_stepsOk[row];
            if (auto* bar = qobject_cast<QProgressBar*>(m_table->cellWidget(row, Bar)))
                bar->setValue(m_stepsDone[row]);
            int done = 0;
            for (int count : m_stepsDone)
                done += count;
            m_overall->setValue(done);
        }
        if (!event.message.isEmpty())
            m_table->item(row, Message)->setText(StepTexts::message(event.message, event.said).left(300));
        return;
    }
    m_table->item(row, State)->setText(state);
    if (ended) {
        markRow(row,
                event.state == ProgressState::Succeeded || event.state == ProgressState::Skipped
                    ? std::nullopt
                    : std::optional<QString>(state));
        if (!event.message.isEmpty())
            m_table->item(row, Message)->setText(StepTexts::message(event.message, event.said).left(300));
    }
}

void FleetRunDialog::markRow(int row, const std::optional<QString>& failure)
{
    auto* bar = qobject_cast<QProgressBar*>(m_table->cellWidget(row, Bar));
    // A terminal that did not finish keeps the steps it got through, so its bar never looks like a finished one.
    if (bar) {
        // With 8 steps, 5 good and the sixth failed, the bar had moved to 6 and now falls back to
        // 5; a good terminal is filled to 8 even if fewer step events came.
        bar->setValue(failure ? std::min(m_stepsOk[row], bar->maximum()) : bar->maximum());
        bar->setFormat(failure ? *failure : QStringLiteral("%p%"));
        bar->setProperty("failed", failure.has_value());
        bar->setStyleSheet(failure ? QStringLiteral("QProgressBar::chunk { background: #d9534f; }") : QString());
    }
    for (int column : {Name, State, Step, Message})
        if (QTableWidgetItem* item = m_table->item(row, column))
            item->setBackground(failure ? QBrush(kFailedColour) : QBrush());
}

void FleetRunDialog::onFinished(const JobReport& finished)
{
    // Copied first, because m_afterRun may change the report through its reference, and the table,
    // runFinished and a saved file must show the changed one.
    m_report = finished;
    if (m_afterRun)
        m_afterRun(m_report);
    int ok = 0;
    int failed = 0;
    int verified = 0;
    int unverified = 0;
    for (int row = 0; row < m_report.terminals.size() && row < m_targets.size(); ++row) {
        const TerminalSummary& s = m_report.terminals[row];
        const bool good = s.outcome == TerminalOutcome::Succeeded || s.outcome == TerminalOutcome::Skipped;
        ok += good ? 1 : 0;
        // Cancelled terminals count as failed here, so 7 succeeded, 1 skipped and 2 cancelled give
        // 8 and 2, and retry is offered.
        failed += good ? 0 : 1;
        static const QHash<TerminalOutcome, const char*> kOutcomeTexts{
            {TerminalOutcome::Succeeded, QT_TR_NOOP("成功")},
            {TerminalOutcome::Failed, QT_TR_NOOP("失败")},
            {TerminalOutcome::Cancelled, QT_TR_NOOP("已取消")},
            {TerminalOutcome::Skipped, QT_TR_NOOP("已跳过（之前已完成）")}};
        m_table->item(row, State)->setText(tr(kOutcomeTexts.value(s.outcome)));
        m_table->item(row, Step)->setText(good ? tr("%1/%2 步").arg(s.stepsOk).arg(s.stepsTotal) : s.failedStep);
        QStringList notes;
        if (s.extra.contains(QLatin1String("clockOffsetMs")))
            notes << tr("校时前时钟偏差 %1 毫秒").arg(s.extra.value(QLatin1String("clockOffsetMs")).toInteger());
        // A "keyring" value other than "updated" is shown as the reason the password could not be
        // stored.
        if (s.extra.value(QLatin1String("keyring")) == QLatin1String("updated"))
            notes << tr("新密码已保存到钥匙串");
        else if (s.extra.contains(QLatin1String("keyring")))
            notes
                << tr("终端已接受新密码，但钥匙串未能保存：%1").arg(s.extra.value(QLatin1String("keyring")).toString());
        // A non-empty former serial gives the note with both numbers; otherwise "serialFrom" being
        // present is enough for the shorter one.
        if (const QString was = s.extra.value(QLatin1String("serialWas")).toString(); !was.isEmpty())
            notes << tr("序列号原为 %1，已改为 %2").arg(was, s.serial);
        else if (s.extra.contains(QLatin1String("serialFrom")))
            notes << tr("已记下序列号 %1").arg(s.serial);
        // Sent is not working: the callbacks count only once a heartbeat came through them.
        const QString callbacks = s.extra.value(QLatin1String("callbacks")).toString();
        if (callbacks == QLatin1String("verified")) {
            ++verified;
            // Milliseconds since the epoch, around 1.7e12, are far below 2^53, so the trip through
            // double loses nothing.
            const QDateTime at =
                QDateTime::fromMSecsSinceEpoch(qint64(s.extra.value(QLatin1String("heartbeatAt")).toDouble()));
            notes << tr("回调已验证（心跳于 %1）").arg(QLocale().toString(at.time(), QLocale::LongFormat));
        } else if (callbacks == QLatin1String("unserved")) {
            ++unverified;
            notes << tr("已设置，但本机没有监听服务接收它：检查地址和端口，并开启监听服务");
        } else if (!callbacks.isEmpty()) {
            // Any other non-empty value lands here as unverified; an empty one counts in neither
            // total and adds no note.
            ++unverified;
            notes << tr("已设置，但没有心跳经由它到达——请检查防火墙和地址");
        }
        if (!s.message.isEmpty() || s.said.refused)
            notes << StepTexts::message(s.message, s.said).left(300);
        if (s.extra.contains(QLatin1String("passwordRefused")))
            notes << tr("本次运行不再向它发送密码：终端在多次密码错误后会锁定账户");
        m_table->item(row, Message)->setText(notes.join(QStringLiteral("；")));
        // Takes the report's count over the one gathered from events, and has to come before
        // markRow(), which reads it.
        m_stepsOk[row] = s.stepsOk;
        markRow(row, good ? std::nullopt : std::optional<QString>(tr(kOutcomeTexts.value(s.outcome))));
        // After markRow(), which has just reset this cell's background: callbacks that are set but
        // unverified leave the row good with an amber message.
        if (good && !callbacks.isEmpty() && callbacks != QLatin1String("verified"))
            if (QTableWidgetItem* item = m_table->item(row, Message))
                item->setBackground(QColor(0xFF, 0xE0, 0x99));
    }
    m_overall->setValue(m_overall->maximum());
    QString summary = m_report.cancelled ? tr("已取消：%1 成功，%2 未完成").arg(ok).arg(failed)
                                         : tr("完成：%1 成功，%2 失败").arg(ok).arg(failed);
    if (verified + unverified > 0)
        summary += tr("；回调：%1 台已验证，%2 台已设置但没有心跳到达").arg(verified).arg(unverified);
    m_summary->setText(summary);
    m_cancel->setEnabled(false);
    m_retry->setEnabled(failed > 0);
    m_save->setEnabled(true);
    Q_EMIT runFinished(m_report);
    // Deferred, because this slot runs inside a signal of m_run, which the dialog owns and would
    // destroy with itself.
    if (m_closeWhenDone)
        deleteLater();
}

void FleetRunDialog::retryFailed()
{
    if (isRunning())
        return;
    if (m_resolveTargets) {
        // The same terminals in the same rows, each with the password it has now.
        const QList<FleetTarget> fresh = m_resolveTargets();
        // Matched by name, keeping the order so that rows and the earlier report still line up. A
        // target without a match keeps its old data, and of several with one name the last wins.
        for (FleetTarget& target : m_targets)
            for (const FleetTarget& now : fresh)
                if (now.name == target.name)
                    target = now;
    }
    // The last report reaches the engine as options.previous by way of FleetRun::start().
    startRun(m_report);
}

void FleetRunDialog::saveReport()
{
    const QString path = Dialogs::getSaveFileName(this, QStringLiteral("report.csv"), tr("报告 (*.csv *.jsonl)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!m_report.write(path, &error))
        Dialogs::showError(this, tr("无法保存报告：%1").arg(error));
}

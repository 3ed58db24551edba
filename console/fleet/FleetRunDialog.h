#pragma once

#include "fleet/FleetTarget.h"
#include "fleet/JobEngine.h"
#include "fleet/JobReport.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>

class FleetRun;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class TerminalTask;
struct ProgressEvent;

// The progress of a run on many terminals: a bar per terminal and one for all, cancel, and afterwards the
// result per terminal with "retry failed" and the report to save. Not modal: the fleet window stays usable.
class FleetRunDialog : public QDialog {
    Q_OBJECT
public:
    // `afterRun` runs on the GUI thread with each run's report before it is shown (keyring updates).
    FleetRunDialog(const QString& title, QList<FleetTarget> targets, std::shared_ptr<TerminalTask> task,
                   JobOptions options, std::function<void(JobReport&)> afterRun, QWidget* parent);
    ~FleetRunDialog() override;

    // Where "retry failed" takes its terminals from: called at each retry, so that every password is read
    // afresh (the keyring, the run's password box) rather than kept from the first run.
    void setTargetResolver(std::function<QList<FleetTarget>()> resolver) { m_resolveTargets = std::move(resolver); }

    void start();
    bool isRunning() const;
    const JobReport& report() const { return m_report; }

Q_SIGNALS:
    // After every run (the first and each retry), with its report.
    void runFinished(const JobReport& report);

protected:
    // Closing during a run cancels it; the dialog goes once the run has ended and its report was handled.
    void closeEvent(QCloseEvent* event) override;

private:
    void startRun(std::optional<JobReport> previous);
    void onProgress(const ProgressEvent& event);
    void onFinished(const JobReport& report);
    // Marks the row and its bar failed (with that word) or finished.
    void markRow(int row, const std::optional<QString>& failure);
    void retryFailed();
    void saveReport();

    QList<FleetTarget> m_targets;
    std::shared_ptr<TerminalTask> m_task;
    JobOptions m_options;
    std::function<void(JobReport&)> m_afterRun;
    std::function<QList<FleetTarget>()> m_resolveTargets;
    FleetRun* m_run;
    JobReport m_report;
    bool m_closeWhenDone = false;
    QList<int> m_stepsDone;
    QList<int> m_stepsOk;
    QList<int> m_stepCounts;

    QTableWidget* m_table;
    QProgressBar* m_overall;
    QLabel* m_summary;
    QPushButton* m_cancel;
    QPushButton* m_retry;
    QPushButton* m_save;
};

#pragma once

#include "console/fleet/FleetRun.h"
#include "fleet/FleetDevice.h"
#include "roster/SyncApply.h"
#include "roster/SyncPlan.h"

#include <QDialog>
#include <QHash>
#include <QSet>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class RosterStore;
struct ProgressEvent;

// The roster sync on the terminals of the inventory: a dry run that shows the plan per terminal and person,
// the sync itself through the job engine on a worker thread with progress and a result per person and
// terminal, cancel, and "retry failed".
class RosterSyncDialog : public QDialog {
    Q_OBJECT

public:
    explicit RosterSyncDialog(std::shared_ptr<RosterStore> store, QWidget* parent = nullptr);
    ~RosterSyncDialog() override;

    bool running() const { return m_running; }

signals:
    void syncFinished();

private:
    void loadDevices();
    void start(bool dryRun, const QHash<QString, QSet<QString>>& only);
    void retryFailed();
    void showPlan(const TerminalPlan& plan);
    void showResult(const PersonResult& result);
    void showProgress(const ProgressEvent& event);
    void finish(const JobReport& report);
    int rowFor(const QString& terminal, const QString& personId);
    void advance();

    std::shared_ptr<RosterStore> m_store;
    QList<FleetDevice> m_devices;
    bool m_running = false;
    bool m_dryRun = false;
    int m_done = 0;
    QHash<QString, int> m_rows;  // "terminal\npersonId" → table row
    QHash<QString, QSet<QString>> m_failed;

    QListWidget* m_deviceList;
    QLineEdit* m_password;
    QCheckBox* m_prune;
    QSpinBox* m_parallel;
    QPushButton* m_dryRunButton;
    QPushButton* m_syncButton;
    QPushButton* m_retryButton;
    QPushButton* m_cancelButton;
    QProgressBar* m_progress;
    QTableWidget* m_table;
    QLabel* m_status;
    FleetRun m_run;  // last: the run ends before the store and the table it reports to
};

#pragma once

#include "client/ExchangeRecord.h"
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
// terminal, cancel, and "retry failed". Above the rows, the counts per terminal and change (new, update,
// unchanged, delete, not attempted, failed); the rows show only changes and failures unless asked for all;
// the rows can be saved as a CSV report.
class RosterSyncDialog : public QDialog {
    Q_OBJECT

public:
    // `history` is told about every exchange with the terminals.
    RosterSyncDialog(std::shared_ptr<RosterStore> store, ExchangeObserver history, QWidget* parent = nullptr);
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
    void refreshCounts();
    void applyFilter();
    void saveReport();

    std::shared_ptr<RosterStore> m_store;
    ExchangeObserver m_history;
    QList<FleetDevice> m_devices;
    bool m_running = false;
    bool m_dryRun = false;
    int m_done = 0;
    QHash<QString, int> m_rows;  // "terminal\npersonId" → table row
    QHash<QString, QSet<QString>> m_failed;
    QStringList m_terminals;  // of the run, in its order
    QHash<QString, QSet<QString>> m_expected;  // per terminal, the persons the run is to look at
    QHash<QString, QHash<QString, PersonPlan::Change>> m_planned;  // per terminal and person
    QHash<QString, QString> m_terminalFailures;  // why a terminal as a whole failed
    QHash<QString, QSet<QString>> m_resultOk;  // per terminal, the persons whose sync went through
    QHash<QString, QSet<QString>> m_resultFailed;  // and those whose sync failed

    QListWidget* m_deviceList;
    QLineEdit* m_password;
    QCheckBox* m_prune;
    QSpinBox* m_parallel;
    QPushButton* m_dryRunButton;
    QPushButton* m_syncButton;
    QPushButton* m_retryButton;
    QPushButton* m_cancelButton;
    QPushButton* m_saveButton;
    QCheckBox* m_changesOnly;
    QTableWidget* m_counts;
    QProgressBar* m_progress;
    QTableWidget* m_table;
    QLabel* m_status;
    FleetRun m_run;  // last: the run ends before the store and the table it reports to
};

#pragma once

#include "client/ExchangeRecord.h"
#include "console/widgets/BackgroundRunner.h"
#include "fleet/FleetDevice.h"
#include "fleet/Inventory.h"
#include "history/SiteWatch.h"
#include "intake/EventJournal.h"

#include <QList>
#include <QWidget>
#include <atomic>
#include <functional>
#include <map>
#include <memory>

class FleetRunDialog;
class PlanTask;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class ConsoleHost;
class TerminalTask;
struct JobReport;

// The site's terminals in one window: the device list with online state and last heartbeat (from the event
// journal), each terminal's watch state and since when (the service's status events, or the window's own
// watch) and the last result, discovery, and runs on the selected terminals (all when none is selected):
// a plan, the console's current settings, time sync, a password. Every exchange runs off the GUI thread.
class FleetWindow : public QWidget {
    Q_OBJECT
public:
    // Records its runs' exchanges in the history the host keeps; takes the console's settings from the host.
    FleetWindow(ConsoleHost& host, QWidget* parent);
    ~FleetWindow() override;

    // The entry in the console's "设备" menu that opens (or raises) the one fleet window.
    static QString menuText();

    void refresh();
    // Reads the event journal's device health again (off the GUI thread); healthShown() once it is shown.
    void refreshHealth();

Q_SIGNALS:
    void healthShown();

public:
    // The run dialog of the last run started, while it is open.
    FleetRunDialog* lastRunDialog() const { return m_lastRun; }

private:
    QList<FleetDevice> chosenDevices() const;
    void showHealth();
    // "监视现场": this window's own watch of the device list, beside (or instead of) the service's.
    void setWatching(bool on);
    static QString stateText(const QString& state);
    std::optional<QString> runPassword() const;
    void runTask(const QString& title, std::shared_ptr<TerminalTask> task,
                 std::function<void(JobReport&)> afterRun = {});
    // The plan's steps as each chosen terminal will get them, then the run once the operator goes on.
    void previewThenRun(const QString& title, std::shared_ptr<PlanTask> task);
    void runTaskOn(const QList<FleetDevice>& devices, const QString& title, std::shared_ptr<TerminalTask> task,
                   std::function<void(JobReport&)> afterRun = {});
    void recordResults(const JobReport& report);

    void scan();
    void addDevice();
    void editDevice();
    void removeDevices();
    void runPlan();
    void applyConsoleSettings();
    void saveConsoleSettings();
    void syncTime();
    void setPassword();
    void openInConsole();

    ConsoleHost& m_host;
    Inventory m_inventory;
    ExchangeObserver m_observer;  // told about every exchange of every run this window starts
    FleetRunDialog* m_lastRun = nullptr;
    QList<FleetDevice> m_devices;  // as the table shows them, row by row
    std::vector<DeviceHealth> m_health;
    QString m_healthError;
    bool m_healthPending = false;
    std::map<QString, TerminalWatch> m_watchStates;  // by terminal name
    std::shared_ptr<EventJournal> m_watchJournal;
    std::shared_ptr<SiteWatch> m_watch;  // while the window watches itself
    std::shared_ptr<std::atomic<bool>> m_watchEnd = std::make_shared<std::atomic<bool>>(false);

    QTableWidget* m_table;
    QLabel* m_status;
    QLineEdit* m_runPassword;
    QCheckBox* m_continue;
    QCheckBox* m_watchSite;
    BackgroundRunner m_runner;  // last: its work ends before the members it may read
};

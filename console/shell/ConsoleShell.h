#pragma once

#include "console/widgets/ConsoleHost.h"

#include <QObject>
#include <QPointer>
#include <memory>

class CallbackListenerPanel;
class ConsoleHistory;
class EventLogWindow;
class AcceptanceWindow;
class FleetWindow;
class QMenu;
class RosterWindow;
class TfrmFaceOpenDemo;

// The console as the program opens it: the main window with its menus, the callback listener behind its
// BitBtn46, and the windows the menus open (events, fleet, roster, history, site report), which live over the
// main window and reach it only through this shell's ConsoleHost side. Closing the shell closes them all.
class ConsoleShell : public QObject, public ConsoleHost {
    Q_OBJECT
public:
    ConsoleShell();
    ~ConsoleShell() override;

    void show();
    // Keeps the session as closing the main window does (TfrmFaceOpenDemo::keepSession).
    void keepSession();
    // The program's start values, into the main window's boxes (see TfrmFaceOpenDemo).
    void setStartAddress(const QString& ip);
    bool setCallbackHost(const QString& host);

    TfrmFaceOpenDemo& mainWindow() const { return *m_window; }
    ConsoleHistory& history() const { return *m_history; }
    CallbackListenerPanel& listener() const { return *m_listener; }
    QMenu* devicesMenu() const { return m_devicesMenu; }  // "设备"
    QMenu* personsMenu() const { return m_personsMenu; }  // "人员"
    QMenu* toolsMenu() const { return m_toolsMenu; }  // "工具"
    QMenu* languageMenu() const { return m_languageMenu; }  // "语言 / Language"

    // Opens (or raises) the window of each menu entry.
    EventLogWindow* openEventLog();
    FleetWindow* openFleetWindow();
    AcceptanceWindow* openAcceptanceWindow();
    RosterWindow* openRosterWindow();

    QList<OperationCall> settingsProfile() const override;
    QString callbackHost() const override;
    std::shared_ptr<CallbackCheck> callbackCheck() const override;
    bool listenerRunning() const override;
    void openInConsole(const QString& ip, const QString& password, int port) override;
    ExchangeObserver historyObserver(const QString& source) const override;
    void whenSessionEnds(QObject* context, std::function<void()> keep) override;

private:
    void buildMenus();
    void addLanguageEntries();

    // Declared before the window, so the window and everything over it go first: the history window reads
    // through the recorder, and the session's last exchange is still recorded.
    std::unique_ptr<ConsoleHistory> m_history;
    std::unique_ptr<TfrmFaceOpenDemo> m_window;
    CallbackListenerPanel* m_listener = nullptr;  // a child of the main window
    QMenu* m_devicesMenu = nullptr;
    QMenu* m_personsMenu = nullptr;
    QMenu* m_toolsMenu = nullptr;
    QMenu* m_languageMenu = nullptr;
    QPointer<EventLogWindow> m_eventLog;
    QPointer<FleetWindow> m_fleetWindow;
    QPointer<AcceptanceWindow> m_acceptanceWindow;
    QPointer<RosterWindow> m_rosterWindow;
};

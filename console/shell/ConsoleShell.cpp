/*
 * Assembles the console around the main window: the callback listener, the menus, the history and
 * the windows that open beside it. It also acts as the host that those windows ask for settings,
 * the listener's state and history observers, mostly by passing the call on to the main window or
 * the listener panel. The order in the constructor matters, because the history adds its entries
 * to a menu that must already exist. Secondary windows are created when first asked for and
 * brought forward after that.
 */
#include "console/shell/ConsoleShell.h"
#include "base/AppSettings.h"
#include "fleet/CallbackCheck.h"
#include "intake/CallbackListener.h"

#include "base/LanguageChoice.h"
#include "console/events/EventLogWindow.h"
#include "console/fleet/AcceptanceWindow.h"
#include "console/fleet/FleetWindow.h"
#include "console/main/CallbackListenerPanel.h"
#include "console/main/TfrmFaceOpenDemo.h"
#include "console/roster/RosterWindow.h"
#include "console/shell/ConsoleHistory.h"
#include "console/widgets/Dialogs.h"
#include "history/HistoryRecorder.h"

#include <QAction>
#include <QActionGroup>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTranslator>

namespace {

// Shows a window that stays open beside the main one in front of it.
void bringForward(QWidget* window)
{
    // show() does not lift a window that is already visible, so raising and activating follow.
    window->show();
    window->raise();
    window->activateWindow();
}

// The notice after a language is chosen, in that language: the reader chose it because they read it.
QString languageSavedNotice(LanguageChoice::Language language)
{
    // The macro marks the text for translation and leaves it unchanged. The lookups below must use
    // the same context, "ConsoleShell", or they find nothing.
    static const char* const kSaved = QT_TRANSLATE_NOOP("ConsoleShell", "语言设置已保存，下次启动 Miravel 时生效。");
    const QString file = LanguageChoice::catalogue(language);
    if (file.isEmpty())
        return QString::fromUtf8(kSaved);  // Chinese: the source text, whatever the window speaks now
    // A local translator that is not installed, so the chosen language is used for this one text
    // and the running windows keep theirs.
    QTranslator translator;
    if (translator.load(file)) {
        const QString translated = translator.translate("ConsoleShell", kSaved);
        if (!translated.isEmpty())
            return translated;
    }
    // If the catalogue cannot be loaded or lacks the text, the notice appears in the language now
    // in use.
    return QCoreApplication::translate("ConsoleShell", kSaved);
}

}  // namespace

ConsoleShell::ConsoleShell()
    : m_window(std::make_unique<TfrmFaceOpenDemo>())
{
    // The callback listener behind BitBtn46; it stops with the window.
    m_listener = new CallbackListenerPanel(m_window->listenerButton(), m_window->offlineMemo(), m_window.get());
    // Must run before the history is made, which dereferences m_toolsMenu and appends its entries
    // after the event log.
    buildMenus();
    // Every exchange of the client and of the cloud page goes into the history ("工具" → "操作历史…").
    m_history = std::make_unique<ConsoleHistory>(*m_window, m_window->offlineMemo(), *m_window->session(),
                                                 *m_window->cloudTestPage(), *m_toolsMenu);
    // Called once the menus have been added, so that the bar it fits the window to has its
    // content.
    m_window->fitToMenuBar();
    // A desktop logout and a quit keep the session as a close does; a signal quits through QuitSignals.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::commitDataRequest, m_window.get(), &TfrmFaceOpenDemo::keepSession);
        connect(app, &QCoreApplication::aboutToQuit, m_window.get(), &TfrmFaceOpenDemo::keepSession);
    }
    // The listener comes back as the last visit left it: running when it ran at the close.
    connect(m_window.get(), &TfrmFaceOpenDemo::sessionEnding, m_listener,
            [listener = m_listener] { listener->rememberRunning(); });
    // Comes last, when the history and the handler that remembers the running state are in place.
    m_listener->startIfRunningLastTime();
}

void ConsoleShell::keepSession()
{
    m_window->keepSession();
}

ConsoleShell::~ConsoleShell() = default;

void ConsoleShell::show()
{
    m_window->show();
}

void ConsoleShell::setStartAddress(const QString& ip)
{
    m_window->setStartAddress(ip);
}

bool ConsoleShell::setCallbackHost(const QString& host)
{
    return m_window->setCallbackHost(host);
}

// The order of the addMenu calls sets the order on the bar: devices, persons, tools, language.
// Entries may be added to a menu later without changing it.
void ConsoleShell::buildMenus()
{
    QMenuBar* bar = m_window->menuBar();
    // The object name stays the same in each language, so a menu can be found by it whatever its
    // title says.
    const auto addMenu = [bar](const char* name, const QString& title) {
        QMenu* menu = bar->addMenu(title);
        menu->setObjectName(QString::fromLatin1(name));
        return menu;
    };
    // The handler's type is left open so that a lambda can be passed directly; this object is the
    // context, so the connection ends with it.
    const auto addEntry = [this](QMenu* menu, const char* name, const QString& text, auto open) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, open);
    };
    m_devicesMenu = addMenu("mnuDevices", tr("设备"));
    m_personsMenu = addMenu("mnuPersons", tr("人员"));
    addEntry(m_personsMenu, "actRoster", RosterWindow::menuText(), [this] { openRosterWindow(); });
    m_toolsMenu = addMenu("mnuTools", tr("工具"));
    // The language menu names itself and its entries in both languages, so either reader finds it.
    m_languageMenu = addMenu("mnuLanguage", QStringLiteral("语言 / Language"));
    addLanguageEntries();
    addEntry(m_devicesMenu, "actFleetWindow", FleetWindow::menuText(), [this] { openFleetWindow(); });
    addEntry(m_devicesMenu, "actAcceptance", AcceptanceWindow::menuText(), [this] { openAcceptanceWindow(); });
    addEntry(m_toolsMenu, "actEventLog", tr("事件记录…"), [this] { openEventLog(); });
}

void ConsoleShell::addLanguageEntries()
{
    struct Entry {
        const char* objectName;
        QString caption;  // in its own language: the reader must recognise it whatever the window speaks
        QString setting;
    };
    const Entry entries[] = {
        {"actLanguageChinese", QStringLiteral("中文"), QStringLiteral("zh_CN")},
        {"actLanguageEnglish", QStringLiteral("English"), QStringLiteral("en")},
        {"actLanguageSystem", QStringLiteral("跟随系统 / System"), QStringLiteral("system")},
    };
    // An action group is exclusive by default, so ticking one language clears the others.
    auto* group = new QActionGroup(m_languageMenu);
    const QString current = LanguageChoice::setting();
    for (const Entry& entry : entries) {
        QAction* action = m_languageMenu->addAction(entry.caption);
        action->setObjectName(QString::fromLatin1(entry.objectName));
        action->setCheckable(true);
        // Case is ignored, so a stored "EN" still ticks English. A setting that matches none of
        // the three leaves them unticked.
        action->setChecked(entry.setting.compare(current, Qt::CaseInsensitive) == 0);
        group->addAction(action);
        // Bound to triggered, which setChecked() does not emit, so setting the initial tick stores
        // nothing. The setting is copied into the lambda because the entries are gone when this
        // method returns.
        connect(action, &QAction::triggered, this, [this, setting = entry.setting] {
            QString file;
            if (!LanguageChoice::store(setting, &file)) {
                // The language is not saved in this case, so the path of the settings file is
                // shown and the notice of success is skipped.
                Dialogs::showError(m_window.get(), tr("无法保存语言设置：设置文件 %1 不可写。").arg(file));
                return;
            }
            // The setting may be "system", so it is resolved to an actual language before the
            // notice is chosen.
            Dialogs::showMessage(m_window.get(), languageSavedNotice(LanguageChoice::resolve(setting)));
        });
    }
}

// The window is given the listener panel's events, so it shows what that one listener received.
EventLogWindow* ConsoleShell::openEventLog()
{
    if (!m_eventLog)
        m_eventLog = new EventLogWindow(m_listener->events(), m_window.get());
    bringForward(m_eventLog);
    return m_eventLog;
}

FleetWindow* ConsoleShell::openFleetWindow()
{
    // The shell passes itself as the host, through which the fleet window reaches the settings and
    // the history.
    if (!m_fleetWindow)
        m_fleetWindow = new FleetWindow(*this, m_window.get());
    bringForward(m_fleetWindow);
    return m_fleetWindow;
}

AcceptanceWindow* ConsoleShell::openAcceptanceWindow()
{
    if (!m_acceptanceWindow)
        m_acceptanceWindow = new AcceptanceWindow(m_window.get());
    bringForward(m_acceptanceWindow);
    return m_acceptanceWindow;
}

RosterWindow* ConsoleShell::openRosterWindow()
{
    // The roster window keeps a reference to this shell as its host and asks it for an observer
    // whenever a sync or copy dialog opens.
    if (!m_rosterWindow)
        m_rosterWindow = new RosterWindow(*this, m_window.get());
    bringForward(m_rosterWindow);
    return m_rosterWindow;
}

QList<OperationCall> ConsoleShell::settingsProfile() const
{
    return m_window->settingsProfile();
}

QString ConsoleShell::callbackHost() const
{
    return m_window->callbackHost();
}

bool ConsoleShell::listenerRunning() const
{
    return m_listener->isRunning();
}

// Describes the listener as it is at the time of the call. When it is stopped, the result is a
// default CallbackCheck and never null; when it runs, the result carries its current port and the
// "listener_host" setting.
std::shared_ptr<CallbackCheck> ConsoleShell::callbackCheck() const
{
    const CallbackListener& listener = m_listener->listener();
    if (!listener.isRunning())
        return std::make_shared<CallbackCheck>();
    return std::make_shared<CallbackCheck>(int(listener.port()), AppSettings::text(QStringLiteral("listener_host")));
}

// Hands the terminal to the main window and then lifts that window, since the call may come from
// another one lying in front of it.
void ConsoleShell::openInConsole(const QString& ip, const QString& password, int port)
{
    m_window->openInConsole(ip, password, port);
    m_window->raise();
    m_window->activateWindow();
}

// Observers for other windows come from the same recorder as the console's own, so their exchanges
// join one history. It needs m_history and cannot be called before the constructor has made it.
ExchangeObserver ConsoleShell::historyObserver(const QString& source) const
{
    return m_history->recorder().observer(source);
}

// The connection is bound to the context object, so the callback is no longer called once that
// object is destroyed. A window can pass itself and need not disconnect.
void ConsoleShell::whenSessionEnds(QObject* context, std::function<void()> keep)
{
    connect(m_window.get(), &TfrmFaceOpenDemo::sessionEnding, context, std::move(keep));
}

/*
 * Builds the list of windows that the tests open, each as a factory that runs only when it is
 * called. A factory puts sample data into the default device list, roster or history, creates a
 * ConsoleShell, and makes the window as a child of the shell's main window. The shared pointer it
 * returns deletes the shell, and the window goes with it. Some windows fill themselves in the
 * background, so their factories pump events until the rows are there. A setup step that fails its
 * check ends the process through qFatal, so a caller gets no half-made window from it.
 */
#include "tests/translations/TranslatedWindows.h"

#include "console/events/EventLogWindow.h"
#include "console/fleet/AcceptanceWindow.h"
#include "console/fleet/FleetDeviceDialog.h"
#include "console/fleet/FleetPasswordDialog.h"
#include "console/fleet/FleetRunDialog.h"
#include "console/fleet/FleetScanDialog.h"
#include "console/fleet/FleetWindow.h"
#include "console/fleet/RunPreviewDialog.h"
#include "console/history/HistoryWindow.h"
#include "console/history/RepeatDialog.h"
#include "console/history/ReportDialog.h"
#include "console/main/TfrmFaceOpenDemo.h"
#include "console/main/TfrmIdentifyModel.h"
#include "console/roster/RosterCopyDialog.h"
#include "console/roster/RosterImportDialog.h"
#include "console/roster/RosterPersonDialog.h"
#include "console/roster/RosterSyncDialog.h"
#include "console/roster/RosterWindow.h"
#include "console/shell/ConsoleHistory.h"
#include "console/shell/ConsoleShell.h"
#include "fleet/Inventory.h"
#include "fleet/JobEngine.h"
#include "fleet/PlanTask.h"
#include "fleet/TerminalTask.h"
#include "history/HistoryEntry.h"
#include "history/HistoryRecorder.h"
#include "history/HistoryRepeat.h"
#include "roster/RosterStore.h"
#include "sim/SimLog.h"
#include "sim/SimTerminal.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace {

// The one terminal of the walk's device list, answered by a simulator where a window talks to it.
constexpr const char* kGate = "127.0.14.21";
// Used twice for the dry run: the simulator is started with it and the sync dialog gets it typed
// in, so both sides must keep the same value.
constexpr const char* kGatePassword = "12345678";

// A window the main window opens from one of its menu entries, as the operator opens it.
template <typename Window> QWidget* openedFromMenu(TfrmFaceOpenDemo* owner, const char* action)
{
    // Menu entries are found by object name, so renaming an action in the main window ends the
    // walk here with the name that was not found.
    auto* entry = owner->findChild<QAction*>(QString::fromLatin1(action));
    if (!entry)
        qFatal("no menu entry %s", action);
    entry->trigger();
    // The window is looked up by type among the main window's descendants right after the trigger,
    // so the entry has to create it before trigger() returns. A window opened later, or without
    // that parent, would not be found.
    auto* window = owner->findChild<Window*>();
    if (!window)
        qFatal("%s opened no window", action);
    window->hide();  // the walk shows it again when it is measured
    return window;
}

// Lets the window's workers report until `done` holds.
void waitFor(const std::function<bool()>& done, const char* what)
{
    // One limit of 60 seconds covers the whole wait; it does not start again when some progress is
    // made.
    QDeadlineTimer deadline(60000);
    // The condition is tested first, so a wait whose result is already there returns without
    // handling an event.
    while (!done()) {
        if (deadline.hasExpired())
            qFatal("gave up waiting for %s", what);
        // Results that workers post to this thread arrive only while its events are handled, so
        // sleeping here instead would never let `done` become true. The call returns early when
        // nothing is pending, and the loop then asks again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

// The device list holds the gate, so the lists and tables of the windows show a row.
void ensureGate()
{
    Inventory inventory;
    QString error;
    if (!inventory.open(Inventory::defaultPath(), &error))
        qFatal("device list: %s", qPrintable(error));
    // The default list can already hold the gate from an earlier window, so it is looked up by
    // name first; a second call then adds nothing.
    for (const FleetDevice& device : inventory.list())
        if (device.name == QLatin1String("gate"))
            return;
    FleetDevice gate;
    gate.name = QStringLiteral("gate");
    gate.ip = QString::fromLatin1(kGate);
    gate.tags = QStringList{QStringLiteral("east")};
    gate.note = QStringLiteral("main entrance");
    if (!inventory.add(gate, &error))
        qFatal("device list: %s", qPrintable(error));
}

// The roster holds one person with a pass time and a validity end.
std::shared_ptr<RosterStore> rosterWithOnePerson()
{
    QString error;
    std::shared_ptr<RosterStore> store = RosterStore::openDefault(&error);
    if (!store)
        qFatal("roster: %s", qPrintable(error));
    // Filled only when empty: callers share the default store, and a person saved for an earlier
    // window is used again instead of being added twice.
    if (store->persons().isEmpty()) {
        RosterPerson person;
        person.id = QStringLiteral("1001");
        person.name = QStringLiteral("Li Wei");
        person.idcardNum = QStringLiteral("A1001");
        person.passtimes = QStringList{QStringLiteral("08:00:00-18:00:00")};
        person.validity = QStringLiteral("2030-12-31 23:59:59");
        if (!store->save({person}, &error))
            qFatal("roster: %s", qPrintable(error));
    }
    return store;
}

// Succeeds on the gate and is refused on the other terminal, without a word on the wire.
class ReadSerialTask : public TerminalTask {
public:
    // Must agree with run(), which makes one runStep call for each terminal.
    int stepCount(const FleetTarget&) const override { return 1; }
    void run(TaskContext& context) override
    {
        // The outcome depends on the name alone: the target called "gate" succeeds, and "door" or
        // another name fails.
        const bool gate = context.target().name == QLatin1String("gate");
        // The step ignores the client it is handed and makes up its outcome, so no terminal needs
        // to exist at either address. The flag is captured by value and does not depend on the
        // context.
        context.runStep(QStringLiteral("1:getDeviceKey"), [gate](TFaceClient&) {
            CallOutcome result;
            result.ok = gate;
            // Both outcomes count as fully answered; they differ in `ok` and in the text, so the
            // failed row is a refusal and not a terminal that kept silent.
            result.replied = true;
            result.wholeReply = true;
            result.replyText = gate ? QStringLiteral("{\"success\":true}") : QStringLiteral("{\"success\":false}");
            return result;
        });
    }
};

}  // namespace

QList<TranslatedWindow> translatedWindows()
{
    // Returns a function for TranslatedWindow::showPart. It keeps only the pointer to the page
    // name, which is fine for string literals but would dangle for a temporary string.
    const auto showPage = [](const char* page) {
        return [page](QWidget* window) {
            auto* pages = window->findChild<QTabWidget*>(QStringLiteral("PageControl1"));
            // Both the tab widget and the page must be found; otherwise the window stays on the
            // page it shows.
            if (QWidget* target = window->findChild<QWidget*>(QString::fromLatin1(page)); pages && target)
                pages->setCurrentWidget(target);
        };
    };
    const auto mainWindow = [] {
        auto* shell = new ConsoleShell;
        // The pointer refers to a window that belongs to the shell. The deleter therefore ignores
        // its argument and deletes the shell, since deleting the window directly would leave the
        // shell with a dead one.
        return std::shared_ptr<QWidget>(&shell->mainWindow(), [shell](QWidget*) { delete shell; });
    };
    // A dialog comes with the main window that owns it.
    const auto dialogOf = [](auto makeDialog) {
        // Wraps a maker, which gets the shell and returns its dialog, into a factory without
        // arguments. The maker is copied into the factory, so it is still there when the factory
        // is called after this function has returned.
        return [makeDialog] {
            // The gate is stored before the shell exists, so whatever reads the device list while
            // the shell or dialog is built already finds it.
            ensureGate();
            auto* shell = new ConsoleShell;
            QWidget* dialog = makeDialog(*shell);
            // The dialog is not deleted by name: it dies as a child of the main window when the
            // shell goes. A maker therefore has to give its dialog the main window as parent, or
            // the dialog would leak.
            return std::shared_ptr<QWidget>(dialog, [shell](QWidget*) { delete shell; });
        };
    };
    // Each row is a name, a factory and a function that brings a part into view; `{}` leaves the
    // last one empty, and users of the list test it before calling. Since nothing is built until a
    // factory runs, the list can be fetched just to read the names.
    return {
        {QStringLiteral("main-window"), mainWindow, {}},
        {QStringLiteral("cloud-page"), mainWindow, showPage("TabSheet1")},
        {QStringLiteral("identify-model"),
         dialogOf([](ConsoleShell& shell) {
             TfrmFaceOpenDemo* owner = &shell.mainWindow();
             return new TfrmIdentifyModel(owner, *owner->session(), owner->offlineMemo(), owner->sharedReData());
         }),
         {}},
        {QStringLiteral("event-log"),
         dialogOf([](ConsoleShell& shell) {
             TfrmFaceOpenDemo* owner = &shell.mainWindow();
             return openedFromMenu<EventLogWindow>(owner, "actEventLog");
         }),
         {}},
        {QStringLiteral("fleet-window"),
         dialogOf([](ConsoleShell& shell) {
             TfrmFaceOpenDemo* owner = &shell.mainWindow();
             return openedFromMenu<FleetWindow>(owner, "actFleetWindow");
         }),
         {}},
        {QStringLiteral("acceptance-window"),
         dialogOf([](ConsoleShell& shell) {
             return openedFromMenu<AcceptanceWindow>(&shell.mainWindow(), "actAcceptance");
         }),
         {}},
        {QStringLiteral("fleet-device"),
         dialogOf([](ConsoleShell& shell) {
             TfrmFaceOpenDemo* owner = &shell.mainWindow();
             return new FleetDeviceDialog(owner);
         }),
         {}},
        {QStringLiteral("fleet-password"),
         dialogOf([](ConsoleShell& shell) {
             TfrmFaceOpenDemo* owner = &shell.mainWindow();
             return new FleetPasswordDialog(owner);
         }),
         {}},
        {QStringLiteral("fleet-scan"),
         dialogOf([](ConsoleShell& shell) {
             TfrmFaceOpenDemo* owner = &shell.mainWindow();
             // The dialog takes the list by reference and lives on after this function returns, so
             // the list cannot be a local variable.
             auto* inventory = new Inventory;
             QString error;
             if (!inventory->open(Inventory::defaultPath(), &error))
                 qFatal("device list: %s", qPrintable(error));
             auto* dialog = new FleetScanDialog(*inventory, owner);
             // `destroyed` is sent after FleetScanDialog's own destructor has run, so the list
             // outlives the code in the dialog that may use it.
             QObject::connect(dialog, &QObject::destroyed, [inventory] { delete inventory; });
             return dialog;
         }),
         {}},
        // What "应用控制台当前设置" will send to the walk's terminal.
        {QStringLiteral("fleet-run-preview"),
         dialogOf([](ConsoleShell& shell) {
             TfrmFaceOpenDemo* owner = &shell.mainWindow();
             FleetTarget gate;
             gate.name = QStringLiteral("gate");
             gate.ip = QString::fromLatin1(kGate);
             Plan profile;
             profile.steps = owner->settingsProfile();
             const PlanTask task(profile, false, CallbackHost::fromSettings(owner->callbackHost()));
             // The title is translated in the context "FleetWindow", so it comes from that
             // window's catalogue entries and follows the language installed at this moment.
             auto* dialog =
                 new RunPreviewDialog(QCoreApplication::translate("FleetWindow", "应用控制台当前设置"), owner);
             // Closing the dialog must not delete it: the caller still holds a pointer to it, and
             // the shell deletes it later.
             dialog->setAttribute(Qt::WA_DeleteOnClose, false);
             dialog->addTerminal(gate, task.resolvedFor(gate));
             return dialog;
         }),
         {}},
        // A finished run: one terminal succeeded, one failed.
        {QStringLiteral("fleet-run"),
         dialogOf([](ConsoleShell& shell) {
             TfrmFaceOpenDemo* owner = &shell.mainWindow();
             FleetTarget gate;
             gate.name = QStringLiteral("gate");
             gate.ip = QString::fromLatin1(kGate);
             FleetTarget door;
             door.name = QStringLiteral("door");
             door.ip = QStringLiteral("127.0.14.22");
             // Both targets run the same task, which decides by name, so the gate's row ends in
             // success and the door's row in failure.
             auto* dialog =
                 new FleetRunDialog(QCoreApplication::translate("FleetWindow", "同步时间"), {gate, door},
                                    std::make_shared<ReadSerialTask>(), JobOptions::fromSettings(), {}, owner);
             // As in the preview, the dialog has to survive being closed, because its lifetime is
             // tied to the shell.
             dialog->setAttribute(Qt::WA_DeleteOnClose, false);
             dialog->start();
             // An idle dialog alone is not enough: the report must list terminals as well, so that
             // a state with nothing to show yet is not taken for the finished run.
             waitFor([dialog] { return !dialog->isRunning() && !dialog->report().terminals.isEmpty(); }, "the run");
             return dialog;
         }),
         {}},
        {QStringLiteral("roster-window"),
         dialogOf([](ConsoleShell& shell) {
             TfrmFaceOpenDemo* owner = &shell.mainWindow();
             // Called for its effect on the default store; the returned pointer is not needed
             // here.
             rosterWithOnePerson();
             return openedFromMenu<RosterWindow>(owner, "actRoster");
         }),
         {}},
        {QStringLiteral("roster-person"),
         dialogOf([](ConsoleShell& shell) {
             TfrmFaceOpenDemo* owner = &shell.mainWindow();
             std::shared_ptr<RosterStore> store = rosterWithOnePerson();
             // first() needs a roster that is not empty, which rosterWithOnePerson() ensures just
             // before.
             return new RosterPersonDialog(store, store->persons().first(), owner);
         }),
         {}},
        {QStringLiteral("roster-copy"),
         dialogOf([](ConsoleShell& shell) {
             TfrmFaceOpenDemo* owner = &shell.mainWindow();
             return new RosterCopyDialog(rosterWithOnePerson(), shell.historyObserver(HistorySource::roster), owner);
         }),
         {}},
        // The preview of a file with an accepted and a rejected row.
        {QStringLiteral("roster-import"),
         dialogOf([](ConsoleShell& shell) {
             TfrmFaceOpenDemo* owner = &shell.mainWindow();
             // The folder must exist as long as the dialog may read the file in it, so it is on
             // the heap and is deleted, along with its contents, when the dialog is destroyed.
             auto* folder = new QTemporaryDir;
             const QString csv = folder->filePath(QStringLiteral("persons.csv"));
             QFile file(csv);
             if (!file.open(QIODevice::WriteOnly) ||
                 file.write("id,name,photo\n1002,Zhang Min,face-enrol.jpg\n1003,,missing.jpg\n") < 0)
                 qFatal("cannot write %s", qPrintable(csv));
             // Closing writes out the buffered bytes; the dialog opens the file by its path and
             // could otherwise find it empty.
             file.close();
             auto* dialog = new RosterImportDialog(rosterWithOnePerson(), owner);
             QObject::connect(dialog, &QObject::destroyed, [folder] { delete folder; });
             dialog->findChild<QLineEdit*>(QStringLiteral("csvEdit"))->setText(csv);
             dialog->findChild<QLineEdit*>(QStringLiteral("photosEdit"))->setText(QStringLiteral(TEST_PICTURES_DIR));
             // Both path fields are filled before this click, because the preview starts from what
             // they hold.
             dialog->findChild<QPushButton*>(QStringLiteral("previewButton"))->click();
             auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("previewTable"));
             // The file has three lines, a header and two persons, so a complete preview has 2
             // rows. The table and the dialog's own result are both checked, so the window is not
             // handed over while one of them lags behind.
             waitFor([dialog, table] { return table->rowCount() == 2 && dialog->preview().rows.size() == 2; },
                     "the import preview");
             return dialog;
         }),
         {}},
        // The dry run's plan against a simulated gate.
        {QStringLiteral("roster-sync"),
         [] {
             // This row does not go through dialogOf, because its deleter has to hold the
             // simulator too. It therefore stores the gate and creates the shell itself.
             ensureGate();
             SimOptions options;
             options.host = kGate;
             options.password = kGatePassword;
             options.heartbeatInterval = std::chrono::milliseconds(0);
             // The log gets a sink that drops each line, which keeps the simulator's output away
             // from the test's.
             auto simLog = std::make_shared<SimLog>([](const std::string&) {});
             // The simulator gets a plain pointer to the log and does not share its ownership, so
             // the log has to be kept alive separately.
             auto sim = std::make_shared<SimTerminal>(options, simLog.get());
             std::string simError;
             // The simulator must be listening before the dry run is clicked, since the dialog
             // contacts the gate at this same address.
             if (!sim->start(&simError))
                 qFatal("simulator on %s: %s", kGate, simError.c_str());
             auto* shell = new ConsoleShell;
             auto* dialog = new RosterSyncDialog(rosterWithOnePerson(), shell->historyObserver(HistorySource::roster),
                                                 &shell->mainWindow());
             dialog->findChild<QLineEdit*>(QStringLiteral("passwordEdit"))->setText(QString::fromLatin1(kGatePassword));
             dialog->findChild<QPushButton*>(QStringLiteral("dryRunButton"))->click();
             auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("resultTable"));
             // Waits for the end of the run and for at least one row; a run that ended without
             // rows would run into the time limit instead of giving an empty window.
             waitFor([dialog, table] { return !dialog->running() && table->rowCount() > 0; }, "the dry run");
             // The captures keep the simulator and its log alive with the window. The shell, and
             // with it the dialog, is deleted while the deleter still holds them, so the dialog
             // never outlives the terminal it talks to.
             return std::shared_ptr<QWidget>(dialog, [shell, sim, simLog](QWidget*) { delete shell; });
         },
         {}},
        // One exchange in the history, so its source and result are shown.
        {QStringLiteral("history-window"),
         dialogOf([](ConsoleShell& shell) {
             TfrmFaceOpenDemo* owner = &shell.mainWindow();
             ConsoleHistory* history = &shell.history();
             ExchangeRecord record;
             record.op = QStringLiteral("openDoor");
             record.target = QString::fromLatin1(kGate);
             record.outcome.ok = true;
             record.outcome.replied = true;
             record.outcome.wholeReply = true;
             record.outcome.replyText = QStringLiteral("{\"success\":true}");
             record.outcome.startedUtcMs = QDateTime::currentMSecsSinceEpoch();
             record.outcome.durationMs = 12;
             history->recorder().record(HistorySource::console, record);
             // The entry is flushed before the window opens, so it is not still waiting in the
             // recorder when the window runs its query.
             history->recorder().flush();
             // The helper returns a plain QWidget; the cast back is valid because it looked the
             // window up as a HistoryWindow.
             auto* window = static_cast<HistoryWindow*>(openedFromMenu<HistoryWindow>(owner, "actHistory"));
             waitFor([window] { return !window->rows().empty(); }, "the history query");
             return window;
         }),
         {}},
        {QStringLiteral("history-repeat"),
         dialogOf([](ConsoleShell& shell) {
             TfrmFaceOpenDemo* owner = &shell.mainWindow();
             RepeatPlan plan;
             plan.call = {QStringLiteral("addFace"),
                          {{QStringLiteral("personId"), QStringLiteral("1001")},
                           {QStringLiteral("imgBase64"), QStringLiteral("12 KB")},
                           {QStringLiteral("pass"), QStringLiteral("***")}}};
             plan.target = QString::fromLatin1(kGate);
             plan.secrets = QStringList{QStringLiteral("pass")};
             plan.payloads = QStringList{QStringLiteral("imgBase64")};
             // Two addresses are offered, the plan's own target first, so the choice of terminal
             // has more than one entry.
             return new RepeatDialog(plan, {QString::fromLatin1(kGate), QStringLiteral("127.0.14.22")}, owner);
         }),
         {}},
        {QStringLiteral("site-report"),
         dialogOf([](ConsoleShell& shell) {
             TfrmFaceOpenDemo* owner = &shell.mainWindow();
             auto* dialog = static_cast<ReportDialog*>(openedFromMenu<ReportDialog>(owner, "actSiteReport"));
             // Searched without a name, so this is the first list found in the dialog; a second
             // list added to the dialog could be picked instead.
             auto* terminals = dialog->findChild<QListWidget*>();
             // The null test makes a missing list end in the time limit and its message instead of
             // a crash.
             waitFor([terminals] { return terminals && terminals->count() > 0; }, "the report's terminals");
             return dialog;
         }),
         {}},
    };
}

/*
 * Drives a whole console shell against two simulated terminals and checks what its history window
 * shows, filters, repeats, exports and reports. A test connects the main window to a terminal,
 * presses its buttons to produce exchanges, then opens the history from the tools menu and
 * compares table columns, newest row first. Terminals, data directory and shell are built anew for
 * each test, while the keyring session and the cloud settings last for the whole run. Work that
 * finishes later is awaited through signals or polling, so spies have to be in place before the
 * awaited signal can arrive.
 */
#include "console/history/HistoryWindow.h"
#include "base/AppSettings.h"
#include "console/history/ReportDialog.h"
#include "console/main/CloudTestPage.h"
#include "console/main/DeviceSession.h"
#include "console/main/TfrmFaceOpenDemo.h"
#include "console/shell/ConsoleHistory.h"
#include "console/shell/ConsoleShell.h"
#include "console/widgets/Dialogs.h"
#include "fleet/Inventory.h"
#include "fleet/KeyringPasswordStore.h"
#include "history/HistoryRecorder.h"
#include "sim/TerminalState.h"
#include "tests/support/KeyringSession.h"
#include "tests/support/QtTestWaits.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/SimGroup.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

namespace {

// This binary's terminals: the window's and a second one a repeat goes to.
const QString kTerminal = QStringLiteral("127.0.15.4");
const QString kOther = QStringLiteral("127.0.15.5");
// An upper limit, not a delay: the waits end as soon as their condition holds or their signal
// arrives.
constexpr int kWaitMs = 30000;

}  // namespace

// Qt Test runs the private slots. initTestCase() and cleanupTestCase() frame the whole run, while
// init() and cleanup() frame each test and each data row, so the eight rows of the filter test get
// eight fresh shells.
class HistoryWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void everyConsoleExchangeIsInTheWindow();
    // Qt Test pairs this with the slot of the same name without "_data" and runs that slot once
    // per row, so the two names have to change together.
    void filtersNarrowTheTable_data();
    void filtersNarrowTheTable();
    void repeatGoesToTheChosenTerminalWithSecretsAskedAgain();
    void repeatToATypedAddressAndPortGoesToThatPort();
    void repeatTakesTheChosenTerminalsKeyringPasswordAndShowsItsArguments();
    void exportWritesTheShownRowsAsCsv();
    void anUnwritableHistorySaysSoOnceInTheMemo();
    void siteReportFromTheToolsMenu();
    void windowsInsideTheConsoleRecordThroughItsHistory();

private:
    // Searches the whole tree below parent by object name. A missing child ends the process
    // through qFatal(), because QVERIFY contains a plain return and cannot be used in a function
    // that returns a value.
    template <typename T> T* find(QObject* parent, const QString& name) const
    {
        T* child = parent->findChild<T*>(name);
        if (!child)
            qFatal("no child %s", qPrintable(name));
        return child;
    }
    void connectTo(const QString& ip, const QString& password);
    void click(const QString& button);
    HistoryWindow* openHistory();
    void query(HistoryWindow* window);
    QStringList column(HistoryWindow* window, int column) const;

    std::unique_ptr<KeyringSession> m_keyring;
    std::unique_ptr<QTemporaryDir> m_dir;
    // Indexed in the order init() starts them: 0 is kTerminal, 1 is kOther.
    SimGroup m_sims;
    std::unique_ptr<ConsoleShell> m_shell;
    // Not owned. It has to be set again whenever m_shell is replaced, or it points into a
    // destroyed shell.
    TfrmFaceOpenDemo* m_window = nullptr;  // the shell's main window
};

void HistoryWindowTest::initTestCase()
{
    m_keyring = std::make_unique<KeyringSession>();
    QString keyringError;
    QVERIFY2(m_keyring->start(&keyringError), qPrintable(keyringError));
    qputenv("MIRAVEL_KEYRING_SERVICE", "Miravel history window test");
    Dialogs::setTestMode(true);
    qputenv("MIRAVEL_CLOUD_URL_ROOT", QStringLiteral("http://%1:8006/").arg(kTerminal).toUtf8());
    qputenv("MIRAVEL_SHOW_CLOUD_PAGE", "1");
    qputenv("MIRAVEL_CLOUD_APP_KEY", "sim-app-key");
    qputenv("MIRAVEL_CLOUD_APP_SECRET", "sim-app-secret");
}

void HistoryWindowTest::cleanupTestCase()
{
}

// Replacing m_dir deletes the directory of the test before, so no history carries over. If a check
// in here fails, Qt Test skips the test function itself.
void HistoryWindowTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    qputenv("MIRAVEL_DATA_DIR", m_dir->path().toUtf8());
    qunsetenv("MIRAVEL_HISTORY_PATH");
    // The report test counts shown messages from zero, so those of earlier tests have to go.
    Dialogs::clearShown();
    // Fresh terminals for every test: a repeat changes their passwords.
    for (const QString& host : {kTerminal, kOther}) {
        SimOptions options = SimGroup::quiet(host.toStdString(), "site");
        // The cloud option goes to kTerminal alone, matching the URL root set in initTestCase().
        // The two serials differ so that a filter by serial can tell the terminals apart.
        options.cloud = host == kTerminal;
        options.deviceKey = host == kTerminal ? "84E0F42000000001" : "84E0F42000000002";
        std::string error;
        QVERIFY2(m_sims.start(options, &error), error.c_str());
    }
    m_shell = std::make_unique<ConsoleShell>();
    m_window = &m_shell->mainWindow();
    m_window->show();
}

// The shell goes before the simulators, so the console does not outlive the terminals it talks to.
// The history path is cleared here because environment variables belong to the process and would
// otherwise reach the next test, even after a failure.
void HistoryWindowTest::cleanup()
{
    m_shell.reset();
    m_window = nullptr;
    m_sims.stopAll();
    qunsetenv("MIRAVEL_HISTORY_PATH");
}

// An open session is closed first, with the same button that opens one. Connecting does not test
// the password: a wrong one still yields a client and shows up at the next operation. It adds no
// history row either, so the expected tables below list just the operations that follow.
void HistoryWindowTest::connectTo(const QString& ip, const QString& password)
{
    if (m_window->session()->hasClient())
        click(QStringLiteral("BitBtn48"));
    find<QLineEdit>(m_window, QStringLiteral("edtIP"))->setText(ip);
    // This field serves two purposes: here it holds the password to connect with, and in the
    // password test it is overwritten with the new password to set.
    find<QLineEdit>(m_window, QStringLiteral("edtNewPass"))->setText(password);
    click(QStringLiteral("BitBtn48"));
    QVERIFY(m_window->session()->hasClient());
}

// The first wait lets an earlier exchange finish, the second lets this one finish. The second
// works because the session is already busy when click() returns; a handler that started its work
// later would slip past it. The cloud page's buttons are awaited through pendingRequests()
// instead.
void HistoryWindowTest::click(const QString& button)
{
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->session()->isBusy(), kWaitMs);
    find<QPushButton>(m_window, button)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->session()->isBusy(), kWaitMs);
}

// Opens the window through its menu entry and returns once its first query is done, so callers can
// read the table at once. Failures end the process, since a function with a return value cannot
// use QVERIFY.
HistoryWindow* HistoryWindowTest::openHistory()
{
    auto* history = (&m_shell->history());
    QAction* action = find<QAction>(m_shell->toolsMenu(), QStringLiteral("actHistory"));
    if (action->text() != QString::fromUtf8("操作历史…"))
        qFatal("menu entry reads %s", qPrintable(action->text()));
    action->trigger();
    HistoryWindow* window = history->historyWindow();
    if (!window)
        qFatal("no history window");
    // The spy can be attached only after trigger() has created the window. This relies on the
    // query finishing later, from the event loop; a query completed inside trigger() would be
    // missed and the wait would time out.
    QSignalSpy finished(window, &HistoryWindow::queryFinished);
    if (!finished.wait(kWaitMs))
        qFatal("the history window's query did not finish");
    return window;
}

// Runs the query again with the filters now set. The spy comes before the click so that the signal
// cannot be missed.
void HistoryWindowTest::query(HistoryWindow* window)
{
    QSignalSpy finished(window, &HistoryWindow::queryFinished);
    find<QPushButton>(window, QStringLiteral("btnQuery"))->click();
    QVERIFY(finished.wait(kWaitMs));
}

// Returns one column's texts from the top row down. The tests use 1 for the source, 2 for the
// address, 3 for the serial, 4 for the operation and 5 for the outcome.
QStringList HistoryWindowTest::column(HistoryWindow* window, int column) const
{
    auto* table = find<QTableWidget>(window, QStringLiteral("tblHistory"));
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts.append(table->item(row, column)->text());
    return texts;
}

void HistoryWindowTest::everyConsoleExchangeIsInTheWindow()
{
    connectTo(kTerminal, QStringLiteral("site"));
    click(QStringLiteral("BitBtn37"));  // read the serial
    click(QStringLiteral("BitBtn78"));  // open the door
    auto* page = m_window->findChild<CloudTestPage*>();
    QVERIFY(page);
    find<QPushButton>(page, QStringLiteral("BitBtn1"))->click();  // authenticate
    // The token comes from this authentication, so it has to finish before the next request is
    // sent.
    QTRY_VERIFY_WITH_TIMEOUT(page->pendingRequests() == 0, kWaitMs);
    QVERIFY(!page->token().isEmpty());
    find<QPushButton>(page, QStringLiteral("BitBtn2"))->click();  // create a device on the platform
    QTRY_VERIFY_WITH_TIMEOUT(page->pendingRequests() == 0, kWaitMs);

    HistoryWindow* window = openHistory();
    // Newest first: the cloud page's two requests (the platform operation under the catalog's name, the
    // authentication by its path), the door, the serial.
    QCOMPARE(column(window, 4), (QStringList{"CreateDevice", "POST auth", "openDoor", "getDeviceKey"}));
    QCOMPARE(column(window, 1),
             (QStringList{QString::fromUtf8("云平台测试页"), QString::fromUtf8("云平台测试页"),
                          QString::fromUtf8("控制台"), QString::fromUtf8("控制台")}));
    // mid(2) skips the two cloud rows and leaves the door and the serial rows.
    QCOMPARE(column(window, 2).mid(2), (QStringList{kTerminal, kTerminal}));
    QCOMPARE(column(window, 3).mid(2), (QStringList{"84E0F42000000001", "84E0F42000000001"}));
    QCOMPARE(column(window, 5).mid(0, 2), (QStringList{QString::fromUtf8("成功"), QString::fromUtf8("成功")}));

    auto* table = find<QTableWidget>(window, QStringLiteral("tblHistory"));
    auto* detail = find<QPlainTextEdit>(window, QStringLiteral("mmoDetail"));
    table->selectRow(0);
    QVERIFY2(detail->toPlainText().contains(QStringLiteral("deviceKey = ")), qPrintable(detail->toPlainText()));
    QVERIFY2(detail->toPlainText().contains(QStringLiteral("token = ***")), qPrintable(detail->toPlainText()));
    // Looking for the mask alone would not be enough: the real token could still stand elsewhere
    // in the text. The same check follows for the authentication row, since that exchange is where
    // the token was obtained.
    QVERIFY(!detail->toPlainText().contains(page->token()));
    table->selectRow(1);
    QVERIFY2(detail->toPlainText().contains(QStringLiteral("sign = ***")), qPrintable(detail->toPlainText()));
    QVERIFY(!detail->toPlainText().contains(page->token()));
    table->selectRow(2);
    QVERIFY(detail->toPlainText().contains(QStringLiteral("openDoor")));
    QVERIFY(find<QPushButton>(window, QStringLiteral("btnRepeat"))->isEnabled());
}

void HistoryWindowTest::filtersNarrowTheTable_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("sinceHours");  // 0: no lower bound; else now plus this many hours
    QTest::addColumn<QStringList>("ops");

    // What the test body produces, newest first. The outcome column is an index into the window's
    // choice box: 0 for no restriction, 1 for success, 2 for failure, 3 for a lookup that found
    // nothing.
    const QStringList all{"openDoor", "openDoor", "findPerson", "setScreenOrt", "getDeviceKey"};
    QTest::newRow("everything") << QString() << QString() << 0 << 0 << all;
    // A lookup that found nothing is no failure; it has a choice of its own.
    QTest::newRow("failures") << QString() << QString() << 2 << 0 << QStringList{"openDoor"};
    QTest::newRow("lookups that found nothing") << QString() << QString() << 3 << 0 << QStringList{"findPerson"};
    // Of the two door openings, the one sent with the wrong password is filtered out, which leaves
    // one.
    QTest::newRow("successes of one operation") << QString() << "openDoor" << 1 << 0 << QStringList{"openDoor"};
    QTest::newRow("the other terminal") << kOther << QString() << 0 << 0 << QStringList{"openDoor", "openDoor"};
    // The serial is read from kTerminal alone, so the door openings on kOther do not match.
    QTest::newRow("by serial, known once it was read")
        << "84E0F42000000001" << QString() << 0 << 0 << QStringList{"findPerson", "setScreenOrt", "getDeviceKey"};
    QTest::newRow("from the past") << QString() << QString() << 0 << -24 << all;
    QTest::newRow("from the future") << QString() << QString() << 0 << 24 << QStringList{};
}

// Produces the same five exchanges for each row: serial, orientation and lookup on kTerminal, then
// two door openings on kOther, the first refused for its password. The window opens unfiltered,
// and the row's filters are applied by a second query.
void HistoryWindowTest::filtersNarrowTheTable()
{
    QFETCH(QString, device);
    QFETCH(QString, op);
    QFETCH(int, outcome);
    QFETCH(int, sinceHours);
    QFETCH(QStringList, ops);

    connectTo(kTerminal, QStringLiteral("site"));
    click(QStringLiteral("BitBtn37"));
    click(QStringLiteral("BitBtn40"));  // screen orientation
    find<QLineEdit>(m_window, QStringLiteral("edtPersonID"))->setText(QStringLiteral("nobody"));
    click(QStringLiteral("BitBtn31"));  // look up a person the terminal does not have
    connectTo(kOther, QStringLiteral("wrong"));
    click(QStringLiteral("BitBtn78"));
    connectTo(kOther, QStringLiteral("site"));
    click(QStringLiteral("BitBtn78"));

    HistoryWindow* window = openHistory();
    find<QComboBox>(window, QStringLiteral("cbbDevice"))->setCurrentText(device);
    find<QComboBox>(window, QStringLiteral("cbbOp"))->setCurrentText(op);
    find<QComboBox>(window, QStringLiteral("cbbOutcome"))->setCurrentIndex(outcome);
    // With 0 hours the box stays unticked, so the time set below has no effect. With -24 the bound
    // is 86400 seconds back and keeps all five rows; with 24 it lies a day ahead and keeps none.
    find<QCheckBox>(window, QStringLiteral("chkSince"))->setChecked(sinceHours != 0);
    find<QDateTimeEdit>(window, QStringLiteral("dtpSince"))
        ->setDateTime(QDateTime::currentDateTime().addSecs(sinceHours * 3600));
    query(window);
    QCOMPARE(column(window, 4), ops);
}

// Changes the password on kTerminal, then repeats that operation on kOther. The recorded arguments
// hide both passwords, so the dialog has to ask for them again. At the end kTerminal must still
// have "N3w-Secret" and kOther must have "other-new".
void HistoryWindowTest::repeatGoesToTheChosenTerminalWithSecretsAskedAgain()
{
    connectTo(kTerminal, QStringLiteral("site"));
    find<QLineEdit>(m_window, QStringLiteral("edtOldPass"))->setText(QStringLiteral("site"));
    find<QLineEdit>(m_window, QStringLiteral("edtNewPass"))->setText(QStringLiteral("N3w-Secret"));
    click(QStringLiteral("BitBtn38"));  // set the password
    QVERIFY(m_sims[0]->state().passwordMatches(QStringLiteral("N3w-Secret")));

    HistoryWindow* window = openHistory();
    QCOMPARE(column(window, 4), QStringList{"setPassword"});
    find<QTableWidget>(window, QStringLiteral("tblHistory"))->selectRow(0);
    QVERIFY(!find<QPlainTextEdit>(window, QStringLiteral("mmoDetail"))
                 ->toPlainText()
                 .contains(QStringLiteral("N3w-Secret")));

    connect(window, &HistoryWindow::repeatDialogOpening, this, [this](QDialog* dialog) {
        // The signal comes while the dialog is still opening, so a zero timer puts the input off
        // until the event loop runs again. With the dialog as context, the call is dropped if the
        // dialog is destroyed first.
        QTimer::singleShot(0, dialog, [this, dialog] {
            find<QComboBox>(dialog, QStringLiteral("cbbTarget"))->setCurrentText(kOther);
            // This logs in to the target terminal. The two edtSecret_ fields below are arguments
            // of the repeated operation, named after the argument they fill.
            find<QLineEdit>(dialog, QStringLiteral("edtPassword"))->setText(QStringLiteral("site"));
            find<QLineEdit>(dialog, QStringLiteral("edtSecret_oldPass"))->setText(QStringLiteral("site"));
            find<QLineEdit>(dialog, QStringLiteral("edtSecret_newPass"))->setText(QStringLiteral("other-new"));
            // The null name makes findChild() match by type alone, which finds the dialog's button
            // box.
            find<QDialogButtonBox>(dialog, QString())->button(QDialogButtonBox::Ok)->click();
        });
    });
    QSignalSpy repeated(window, &HistoryWindow::repeatFinished);
    find<QPushButton>(window, QStringLiteral("btnRepeat"))->click();
    // wait() needs a signal that arrives during the wait, so the result has to come after click()
    // has returned.
    QVERIFY(repeated.wait(kWaitMs));
    QCOMPARE(repeated.first().at(0).toBool(), true);
    QVERIFY(m_sims[1]->state().passwordMatches(QStringLiteral("other-new")));
    QVERIFY(m_sims[0]->state().passwordMatches(QStringLiteral("N3w-Secret")));
    // The window queries again by itself after a repeat. That second query puts the new row for
    // kOther above the original one.
    QSignalSpy refreshed(window, &HistoryWindow::queryFinished);
    QVERIFY(refreshed.wait(kWaitMs));
    QCOMPARE(column(window, 2), (QStringList{kOther, kTerminal}));
}

// "address:port" typed as the target reaches the terminal on that port, not on the usual one.
void HistoryWindowTest::repeatToATypedAddressAndPortGoesToThatPort()
{
    connectTo(kTerminal, QStringLiteral("site"));
    click(QStringLiteral("BitBtn37"));  // the serial
    HistoryWindow* window = openHistory();
    find<QTableWidget>(window, QStringLiteral("tblHistory"))->selectRow(0);

    // Port 0 lets the system pick a free port, which port() then reports. The simulator on the
    // same address keeps running, so a repeat that dropped the typed port would be answered there
    // and leave this peer with no request.
    ScriptedPeer ported(kOther.toStdString(), 0);
    ported.setDefaultReply({200, "OK", R"({"success":true,"data":"PORTED"})"});
    const QString target = QStringLiteral("%1:%2").arg(kOther).arg(ported.port());
    connect(window, &HistoryWindow::repeatDialogOpening, this, [this, target](QDialog* dialog) {
        QTimer::singleShot(0, dialog, [this, dialog, target] {
            find<QComboBox>(dialog, QStringLiteral("cbbTarget"))->setCurrentText(target);
            find<QLineEdit>(dialog, QStringLiteral("edtPassword"))->setText(QStringLiteral("site"));
            find<QDialogButtonBox>(dialog, QString())->button(QDialogButtonBox::Ok)->click();
        });
    });
    QSignalSpy repeated(window, &HistoryWindow::repeatFinished);
    find<QPushButton>(window, QStringLiteral("btnRepeat"))->click();
    QVERIFY(repeated.wait(kWaitMs));
    QCOMPARE(repeated.first().at(0).toBool(), true);
    // Exactly one request: the repeat itself, carrying the password typed in the dialog.
    QCOMPARE(ported.requests().size(), size_t(1));
    QCOMPARE(ported.requests().front().target, std::string("/getDeviceKey?pass=site"));
}

void HistoryWindowTest::repeatTakesTheChosenTerminalsKeyringPasswordAndShowsItsArguments()
{
    // The other terminal is in the device list with its password in the keyring; the window's one is not.
    Inventory inventory;
    QString error;
    QVERIFY2(inventory.open(Inventory::defaultPath(), &error), qPrintable(error));
    FleetDevice other;
    other.name = QStringLiteral("other-gate");
    other.ip = kOther;
    QVERIFY2(inventory.add(other, &error), qPrintable(error));
    KeyringPasswordStore keyring;
    // The keyring entry is filed under the device's name, not its address, so the dialog has to go
    // from the chosen address through the device list to find it.
    QVERIFY2(keyring.write(PasswordStore::passwordKey(other.name), QStringLiteral("site"), &error), qPrintable(error));

    connectTo(kTerminal, QStringLiteral("site"));
    QVERIFY(m_window->setCallbackHost(QStringLiteral("127.0.0.1")));
    click(QStringLiteral("BitBtn64"));  // the heartbeat callback
    HistoryWindow* window = openHistory();
    QCOMPARE(column(window, 4), QStringList{"setDeviceHeartBeat"});
    find<QTableWidget>(window, QStringLiteral("tblHistory"))->selectRow(0);

    // Collects four texts in order: the password on opening, the password after choosing kOther,
    // the label naming its source, and the single argument. They are compared after the dialog has
    // closed, because a failed check inside the lambda would return before OK is pressed and leave
    // the dialog open.
    QStringList seen;
    connect(window, &HistoryWindow::repeatDialogOpening, this, [&, this](QDialog* dialog) {
        // The dialog pointer is copied, since the outer lambda's parameter is gone when the timer
        // fires. The list can be captured by reference because this function is still waiting
        // then.
        QTimer::singleShot(0, dialog, [&, this, dialog] {
            auto* password = find<QLineEdit>(dialog, QStringLiteral("edtPassword"));
            seen << password->text();
            find<QComboBox>(dialog, QStringLiteral("cbbTarget"))->setCurrentText(kOther);
            seen << password->text() << find<QLabel>(dialog, QStringLiteral("lblPasswordSource"))->text();
            auto* args = find<QTreeWidget>(dialog, QStringLiteral("repeatArgs"));
            for (int i = 0; i < args->topLevelItemCount(); ++i)
                seen << args->topLevelItem(i)->text(0) + QLatin1Char('=') + args->topLevelItem(i)->text(1);
            find<QDialogButtonBox>(dialog, QString())->button(QDialogButtonBox::Ok)->click();
        });
    });
    QSignalSpy repeated(window, &HistoryWindow::repeatFinished);
    find<QPushButton>(window, QStringLiteral("btnRepeat"))->click();
    QVERIFY(repeated.wait(kWaitMs));
    QCOMPARE(seen.size(), 4);
    // Although the console is connected with "site", a terminal that is not in the device list
    // gets the factory password offered.
    QCOMPARE(seen[0], AppSettings::factoryPassword());  // not in the device list
    QCOMPARE(seen[1], QStringLiteral("site"));  // the chosen terminal's keyring entry
    QVERIFY2(seen[2].contains(QStringLiteral("other-gate")), qPrintable(seen[2]));
    QCOMPARE(seen[3], QStringLiteral("url=http://127.0.0.1:9901/heartbeat"));
    // Sent with the keyring's password, the other terminal took it.
    QCOMPARE(repeated.first().at(0).toBool(), true);
    QCOMPARE(m_sims[1]->state().settingsSnapshot().value(QLatin1String("heartBeat")).toString(),
             QStringLiteral("http://127.0.0.1:9901/heartbeat"));
}

void HistoryWindowTest::exportWritesTheShownRowsAsCsv()
{
    connectTo(kTerminal, QStringLiteral("site"));
    click(QStringLiteral("BitBtn78"));
    HistoryWindow* window = openHistory();
    const QString path = m_dir->filePath(QStringLiteral("export.csv"));
    // Supplies the answer for the next file dialog, so it has to be set before the button is
    // pressed.
    Dialogs::setNextFileName(path);
    find<QPushButton>(window, QStringLiteral("btnExport"))->click();
    // Read straight after the click, so the export has to be complete when click() returns.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QVERIFY(lines.size() >= 2);
    QVERIFY(lines[0].contains("id,time,source,ip,serial,op,args,outcome,rltMsg,durationMs"));
    // The file holds the source's plain key "console", where the table shows its Chinese label.
    QVERIFY(lines[1].contains(",console,127.0.15.4,"));
    QVERIFY(lines[1].contains(",openDoor,"));
}

void HistoryWindowTest::anUnwritableHistorySaysSoOnceInTheMemo()
{
    // A directory stands where the history file should be, so opening it for writing fails
    // whatever rights the user running the test has.
    const QString blocked = m_dir->filePath(QStringLiteral("blocked"));
    QVERIFY(QDir().mkpath(blocked));
    qputenv("MIRAVEL_HISTORY_PATH", blocked.toUtf8());
    // The shell from init() started with a usable path, so a new one is built after the variable
    // is set. The assignment destroys the old shell, which is why m_window is taken again.
    m_shell = std::make_unique<ConsoleShell>();
    m_window = &m_shell->mainWindow();
    connectTo(kTerminal, QStringLiteral("site"));
    click(QStringLiteral("BitBtn78"));
    click(QStringLiteral("BitBtn78"));
    auto* memo = m_window->offlineMemo();
    QTRY_VERIFY_WITH_TIMEOUT(memo->toPlainText().contains(QString::fromUtf8("操作历史无法写入")), kWaitMs);
    (&m_shell->history())->recorder().flush();
    QCoreApplication::processEvents();
    QCOMPARE(memo->toPlainText().count(QString::fromUtf8("操作历史无法写入")), 1);
    // Both door openings still went out and were answered.
    QCOMPARE(memo->toPlainText().count(QStringLiteral("\"success\":true")), 2);
}

void HistoryWindowTest::siteReportFromTheToolsMenu()
{
    connectTo(kTerminal, QStringLiteral("site"));
    click(QStringLiteral("BitBtn37"));  // read the serial
    click(QStringLiteral("BitBtn40"));  // screen orientation
    auto* history = (&m_shell->history());
    // Exchanges are recorded in the background, so they are flushed before the dialog reads the
    // history for its list of terminals.
    history->recorder().flush();
    QAction* action = find<QAction>(m_shell->toolsMenu(), QStringLiteral("actSiteReport"));
    QCOMPARE(action->text(), QString::fromUtf8("生成调试报告…"));
    action->trigger();
    ReportDialog* dialog = history->reportDialog();
    QVERIFY(dialog);
    auto* devices = find<QListWidget>(dialog, QStringLiteral("lstDevices"));
    QTRY_COMPARE_WITH_TIMEOUT(devices->count(), 1, kWaitMs);
    QCOMPARE(devices->item(0)->checkState(), Qt::Checked);
    find<QLineEdit>(dialog, QStringLiteral("edtSite"))->setText(QString::fromUtf8("北门"));
    find<QComboBox>(dialog, QStringLiteral("cbbFormat"))->setCurrentIndex(1);  // HTML
    find<QLineEdit>(dialog, QStringLiteral("edtInstaller"))->setText(QString::fromUtf8("李工"));
    find<QLineEdit>(dialog, QStringLiteral("edtCustomer"))->setText(QString::fromUtf8("王经理"));
    find<QLineEdit>(dialog, QStringLiteral("edtRemarks"))->setText(QStringLiteral("spare cable in the cabinet"));

    const QString path = m_dir->filePath(QStringLiteral("site.html"));
    Dialogs::setNextFileName(path);
    // This spy serves both reports: first() is the HTML file, last() the PDF.
    QSignalSpy written(dialog, &ReportDialog::reportWritten);
    find<QPushButton>(dialog, QStringLiteral("btnGenerate"))->click();
    QVERIFY(written.wait(kWaitMs));
    QCOMPARE(written.first().at(0).toString(), path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    QVERIFY(html.contains(QString::fromUtf8("北门")));
    QVERIFY(html.contains(kTerminal));
    QVERIFY(html.contains(QStringLiteral("84E0F42000000001")));
    QVERIFY(html.contains(QStringLiteral("setScreenOrt")));
    // The sign-off block carries what the dialog was given.
    const QString signOff = html.mid(html.indexOf(QString::fromUtf8("<h2>交接签字</h2>")));
    QVERIFY(signOff.contains(QString::fromUtf8("李工")));
    QVERIFY(signOff.contains(QString::fromUtf8("王经理")));
    QVERIFY(signOff.contains(QStringLiteral("spare cable in the cabinet")));

    // A PDF of the same, with every terminal unticked first: nothing is written until one is chosen.
    find<QComboBox>(dialog, QStringLiteral("cbbFormat"))->setCurrentIndex(0);
    devices->item(0)->setCheckState(Qt::Unchecked);
    find<QPushButton>(dialog, QStringLiteral("btnGenerate"))->click();
    // init() cleared the list, so this single message is the one about no terminal being chosen,
    // and the HTML report raised none.
    QCOMPARE(Dialogs::shownMessages().size(), 1);
    devices->item(0)->setCheckState(Qt::Checked);
    const QString pdf = m_dir->filePath(QStringLiteral("site.pdf"));
    Dialogs::setNextFileName(pdf);
    find<QPushButton>(dialog, QStringLiteral("btnGenerate"))->click();
    QVERIFY(written.wait(kWaitMs));
    QCOMPARE(written.last().at(0).toString(), pdf);
    QFile pdfFile(pdf);
    QVERIFY(pdfFile.open(QIODevice::ReadOnly));
    QVERIFY(pdfFile.read(5) == "%PDF-");
}

// Calls the observer directly with a finished exchange, so nothing goes over the network. The row
// must show the Chinese label for "plan", and the Wi-Fi password must be masked like the console's
// own secrets.
void HistoryWindowTest::windowsInsideTheConsoleRecordThroughItsHistory()
{
    // A fleet or roster window records through the observer the shell hands it.
    const ExchangeObserver observer = m_shell->historyObserver(QStringLiteral("plan"));
    QVERIFY(observer);
    ExchangeRecord exchange;
    exchange.op = QStringLiteral("setWifi");
    exchange.args = {{QStringLiteral("ssId"), QStringLiteral("site")}, {QStringLiteral("pwd"), QStringLiteral("k3y")}};
    exchange.target = kOther;
    exchange.outcome.ok = true;
    exchange.outcome.startedUtcMs = QDateTime::currentMSecsSinceEpoch();
    observer(exchange);
    HistoryWindow* window = openHistory();
    QCOMPARE(column(window, 4), QStringList{"setWifi"});
    QCOMPARE(column(window, 1), QStringList{QString::fromUtf8("计划")});
    find<QTableWidget>(window, QStringLiteral("tblHistory"))->selectRow(0);
    QVERIFY(
        find<QPlainTextEdit>(window, QStringLiteral("mmoDetail"))->toPlainText().contains(QStringLiteral("pwd = ***")));
}

// The class is declared in a source file, so the moc output has to be included after it; without
// that, the members Q_OBJECT declares would have no definition.
QTEST_MAIN(HistoryWindowTest)
#include "HistoryWindowTest.moc"

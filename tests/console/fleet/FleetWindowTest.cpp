/*
 * Tests the fleet window by operating its real widgets: buttons are clicked, dialogs filled in and
 * accepted, and the results read back from the table, the console's fields, the keyring, the
 * journal or the settings file. The keyring is started once, while init() and cleanup() open and
 * close the window fixture around each test. Devices are mostly written straight to the inventory
 * before the fleet window opens; a later outside change needs refresh(). Work that runs in the
 * background is awaited with a signal spy or a polling check, never with a fixed sleep.
 */
#include "console/fleet/FleetWindow.h"
#include "console/fleet/FleetDeviceDialog.h"
#include "console/fleet/FleetRunDialog.h"
#include "console/fleet/FleetScanDialog.h"
#include "console/main/CallbackListenerPanel.h"
#include "console/main/DeviceSession.h"
#include "console/main/TfrmFaceOpenDemo.h"
#include "console/main/TfrmIdentifyModel.h"
#include "console/shell/ConsoleShell.h"
#include "console/widgets/Dialogs.h"
#include "console/widgets/FullTextCells.h"
#include "fleet/JobEngine.h"
#include "fleet/KeyringPasswordStore.h"
#include "fleet/PlanTask.h"
#include "intake/EventJournal.h"
#include "sim/TerminalState.h"
#include "tests/console/fleet/FleetWindowSteps.h"
#include "tests/support/QtTestWaits.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/SimGroup.h"
#include "tests/support/TestPictures.h"
#include "tests/support/TestTexts.h"
#include "tests/support/WindowFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QFile>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <map>
#include <memory>

// The fleet window on the offscreen platform with real simulators and peers on 127.0.12.96 to .127.
class FleetWindowTest : public QObject, private FleetWindowSteps {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void menuEntryOpensOneWindow();
    void scanShowsTerminalsAndAddsTheSelected();
    void editRenamesADeviceAndItsPasswordFollows();
    void openInConsoleConnectsWithTheStoredPassword();
    void onlineStateAndLastHeartbeatComeFromTheJournal();
    void aFreshWindowJournalsHeartbeatsForTheDeviceList();
    void theLastSessionsFieldsComeBackAfterARestart();
    void serialsShowWholeInTheDeviceList();
};

void FleetWindowTest::initTestCase()
{
    QString error;
    // Comes before init() opens the first window, so that stored passwords land in the test's
    // keyring.
    QVERIFY2(m_window.startKeyring("Miravel window test", &error), qPrintable(error));
    qputenv("MIRAVEL_FLEET_RETRY_BACKOFF_MS", "1");
}

void FleetWindowTest::init()
{
    QString error;
    // If this fails, Qt Test skips the test function, so the tests may use m_window without
    // checking it again.
    QVERIFY2(m_window.open(true, &error), qPrintable(error));
}

void FleetWindowTest::cleanup()
{
    m_window.close();
}

void FleetWindowTest::menuEntryOpensOneWindow()
{
    // find() aborts the whole run when an object is missing, which is why its results are used
    // here without a null check.
    QAction* action = find<QAction>(m_window.main(), QStringLiteral("actFleetWindow"));
    QCOMPARE(action->text(), u("设备列表…"));
    QVERIFY(m_window.shell()->devicesMenu()->actions().contains(action));
    FleetWindow* window = openFleetWindow();
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), u("设备列表"));
    action->trigger();
    // The second trigger has to bring back the existing window. A second FleetWindow child would
    // also make later lookups by object name ambiguous.
    QCOMPARE(m_window.main()->findChildren<FleetWindow*>().size(), 1);
}

void FleetWindowTest::scanShowsTerminalsAndAddsTheSelected()
{
    SimGroup sims;
    std::string error;
    // Both simulators must be up before the scan starts, or the hit count below would depend on
    // timing.
    QVERIFY(sims.start("127.0.12.100", kPass.toStdString(), &error));
    QVERIFY(sims.start("127.0.12.101", kPass.toStdString(), &error));
    FleetWindow* window = openFleetWindow();
    find<QPushButton>(window, QStringLiteral("btnFleetScan"))->click();
    auto* dialog = find<FleetScanDialog>(window, QStringLiteral("FleetScanDialog"));
    // A /28 holds 16 addresses, here .96 to .111, so both simulators at .100 and .101 lie inside
    // it and the other addresses add no hits.
    find<QLineEdit>(dialog, QStringLiteral("edtScanRanges"))->setText(QStringLiteral("127.0.12.96/28"));
    // Connected before the click, so that the end of a very quick scan cannot be missed.
    QSignalSpy finished(dialog, &FleetScanDialog::scanFinished);
    find<QPushButton>(dialog, QStringLiteral("btnScan"))->click();
    // The click returns while the scan is still going on; the result table is complete after
    // scanFinished.
    QVERIFY(dialog->isScanning());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    auto* hits = find<QTableWidget>(dialog, QStringLiteral("scanTable"));
    QCOMPARE(hits->rowCount(), 2);
    // Neither is in the list yet, so neither was sent a password to read its serial with.
    for (int row = 0; row < 2; ++row)
        QCOMPARE(hits->item(row, 2)->text(), u("序列号在添加后读取"));
    hits->selectAll();
    find<QPushButton>(dialog, QStringLiteral("btnAddSelected"))->click();

    // The fleet window has been open all along, so this also shows that its list takes up the
    // added devices without being reopened.
    auto* table = find<QTableWidget>(window, QStringLiteral("deviceTable"));
    QCOMPARE(table->rowCount(), 2);
    QStringList addresses;
    for (int row = 0; row < 2; ++row)
        addresses << table->item(row, 1)->text();
    // Sorted because the order in which the two terminals were found and added is not part of what
    // is tested.
    addresses.sort();
    QCOMPARE(addresses, (QStringList{QStringLiteral("127.0.12.100"), QStringLiteral("127.0.12.101")}));
}

// The installer stores the right password after a refusal; "retry failed" must send that one, not the one
// the first run read.
void FleetWindowTest::editRenamesADeviceAndItsPasswordFollows()
{
    // The steps below take row 0 to be "gate", the first device added.
    addDevice(QStringLiteral("gate"), QStringLiteral("127.0.12.104"));
    addDevice(QStringLiteral("other"), QStringLiteral("127.0.12.105"));
    KeyringPasswordStore store;
    QString keyringError;
    // Passwords are filed under a key made from the device's name, so a rename has to move the
    // entry as well.
    QVERIFY2(
        store.write(PasswordStore::passwordKey(QStringLiteral("gate")), QStringLiteral("gate-pass"), &keyringError),
        qPrintable(keyringError));
    FleetWindow* window = openFleetWindow();
    auto* table = find<QTableWidget>(window, QStringLiteral("deviceTable"));
    table->selectRow(0);
    find<QPushButton>(window, QStringLiteral("btnFleetEdit"))->click();
    auto* dialog = find<FleetDeviceDialog>(window, QStringLiteral("FleetDeviceDialog"));
    QCOMPARE(find<QLineEdit>(dialog, QStringLiteral("edtDeviceIp"))->text(), QStringLiteral("127.0.12.104"));
    // A name that is another device's is refused by the list and changes nothing.
    find<QLineEdit>(dialog, QStringLiteral("edtDeviceName"))->setText(QStringLiteral("other"));
    // "other" is taken, so the rename fails as a whole and row 0 must still read "gate".
    dialog->accept();
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("gate"));
    // Wait until the first dialog is really gone: the next lookup goes by the same object name and
    // could otherwise return the old one.
    QTRY_VERIFY(window->findChildren<FleetDeviceDialog*>().isEmpty());

    // Selects the row again so that the second edit does not depend on what the refused one did to
    // the selection.
    table->selectRow(0);
    find<QPushButton>(window, QStringLiteral("btnFleetEdit"))->click();
    dialog = find<FleetDeviceDialog>(window, QStringLiteral("FleetDeviceDialog"));
    find<QLineEdit>(dialog, QStringLiteral("edtDeviceName"))->setText(QStringLiteral("east-gate"));
    find<QLineEdit>(dialog, QStringLiteral("edtDeviceIp"))->setText(QStringLiteral("127.0.12.106"));
    find<QLineEdit>(dialog, QStringLiteral("edtDeviceTags"))->setText(QStringLiteral("east, lobby"));
    dialog->accept();
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("east-gate"));
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("127.0.12.106"));
    // The entry must have moved, not been copied: the new name reads "gate-pass" and the old
    // name's lookup reports Missing, which a blank password would not satisfy.
    QCOMPARE(store.read(PasswordStore::passwordKey(QStringLiteral("east-gate"))).password, QStringLiteral("gate-pass"));
    QCOMPARE(store.read(PasswordStore::passwordKey(QStringLiteral("gate"))).lookup, PasswordStore::Lookup::Missing);
}

void FleetWindowTest::openInConsoleConnectsWithTheStoredPassword()
{
    SimGroup sims;
    std::string error;
    QVERIFY(sims.start("127.0.12.102", kPass.toStdString(), &error));
    addDevice(QStringLiteral("c"), QStringLiteral("127.0.12.102"));
    FleetWindow* window = openFleetWindow();
    auto* table = find<QTableWidget>(window, QStringLiteral("deviceTable"));
    // One selected row is the target both for setting the password and for opening the device in
    // the console.
    table->selectRow(0);
    // Store the password for it ("only in the keyring"), then open it in the console without typing it.
    find<QPushButton>(window, QStringLiteral("btnFleetSetPassword"))->click();
    auto* passwordDialog = window->findChild<QDialog*>(QStringLiteral("FleetPasswordDialog"));
    QVERIFY(passwordDialog);
    find<QLineEdit>(passwordDialog, QStringLiteral("edtFleetPassword"))->setText(kPass);
    find<QLineEdit>(passwordDialog, QStringLiteral("edtFleetPasswordRepeat"))->setText(kPass);
    find<QRadioButton>(passwordDialog, QStringLiteral("rdoStoreOnly"))->setChecked(true);
    // Called by name through the meta-object, since the test holds the dialog as a plain QDialog
    // and accept is one of its slots.
    QMetaObject::invokeMethod(passwordDialog, "accept");
    // The dialog has to finish before the keyring is read, as storing the password is part of what
    // it does on accept.
    QTRY_VERIFY(window->findChild<QDialog*>(QStringLiteral("FleetPasswordDialog")) == nullptr);
    KeyringPasswordStore store;
    // Read through a separate store object, so the value comes from the keyring and not from the
    // window's memory.
    QCOMPARE(store.read(PasswordStore::passwordKey(QStringLiteral("c"))).password, kPass);

    find<QPushButton>(window, QStringLiteral("btnFleetOpenInConsole"))->click();
    QCOMPARE(m_window.main()->findChild<QLineEdit*>(QStringLiteral("edtIP"))->text(), QStringLiteral("127.0.12.102"));
    // The button now offers to destroy the connection, which shows that the console connected with
    // no password typed into it.
    QCOMPARE(find<QPushButton>(m_window.main(), QStringLiteral("BitBtn48"))->text(), u("销毁连接"));
    // Reads the serial from the connected terminal. "SIM-102" belongs to the simulator at .102, so
    // the answer came from the right address.
    press("BitBtn37");
    QCOMPARE(m_window.main()->findChild<QLineEdit*>(QStringLiteral("edtSN"))->text(), QStringLiteral("SIM-102"));

    // A terminal whose interface is on another port is reached there.
    ScriptedPeer otherPort("127.0.12.107");
    // Each request gets this same reply, so "PORTED" in the serial field can come from this peer
    // alone.
    otherPort.setDefaultReply(ScriptedReply{200, "OK", R"({"success":true,"data":"PORTED"})"});
    Inventory inventory;
    QVERIFY(inventory.open(Inventory::defaultPath(), &m_lastError));
    FleetDevice ported;
    ported.name = QStringLiteral("ported");
    ported.ip = QStringLiteral("127.0.12.107");
    ported.port = otherPort.port();
    QVERIFY(inventory.add(ported, &m_lastError));
    // The device was added behind the window's back through another Inventory object, so the list
    // has to be reloaded before its row can be found.
    window->refresh();
    table->clearSelection();
    // Looks the row up by name instead of assuming where the new device is listed.
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 0)->text() == QLatin1String("ported"))
            table->selectRow(row);
    find<QPushButton>(window, QStringLiteral("btnFleetOpenInConsole"))->click();
    press("BitBtn37");
    QCOMPARE(m_window.main()->findChild<QLineEdit*>(QStringLiteral("edtSN"))->text(), QStringLiteral("PORTED"));
    // One request for opening and reading together: opening the device sent nothing of its own to
    // the terminal.
    QCOMPARE(otherPort.requests().size(), size_t(1));
}

void FleetWindowTest::onlineStateAndLastHeartbeatComeFromTheJournal()
{
    // Silence means offline only while the listener could hear the terminal (on a port of this test's own).
    qputenv("MIRAVEL_LISTENER_PORT", "9936");
    m_window.restart(true);
    qunsetenv("MIRAVEL_LISTENER_PORT");
    m_window.main()->listenerButton()->click();
    // Without a running listener the silent terminal could not be told from one that was never
    // heard, and the "离线" check below would have no ground.
    QVERIFY(m_window.shell()->listener().isRunning());
    addDevice(QStringLiteral("alive"), QStringLiteral("127.0.12.104"));
    addDevice(QStringLiteral("quiet"), QStringLiteral("127.0.12.105"));
    addDevice(QStringLiteral("never"), QStringLiteral("127.0.12.106"));
    EventJournal journal;
    QString error;
    QVERIFY2(journal.open(EventJournal::defaultPath(), &error), qPrintable(error));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Writes a heartbeat as if it had been received at the given time. The event carries the
    // address as peer and as field, and the device key is derived from it, so each address counts
    // as one terminal.
    const auto heartbeat = [&](const QString& ip, qint64 at) {
        EventRecord event;
        event.receivedUtcMs = at;
        event.kind = QStringLiteral("heartbeat");
        event.peer = ip;
        event.deviceKey = QStringLiteral("KEY-") + ip;
        event.fields = {{QStringLiteral("ip"), ip, true}};
        QString appendError;
        QVERIFY2(journal.append(event, &appendError), qPrintable(appendError));
    };
    // Two beats 10 seconds apart give the interval. The last one is 10 seconds old, well within
    // three intervals (30 seconds), so this terminal is online.
    heartbeat(QStringLiteral("127.0.12.104"), now - 20000);
    heartbeat(QStringLiteral("127.0.12.104"), now - 10000);
    // Every 10 s until an hour ago: three intervals have long passed.
    heartbeat(QStringLiteral("127.0.12.105"), now - 3600 * 1000 - 10000);
    heartbeat(QStringLiteral("127.0.12.105"), now - 3600 * 1000);

    FleetWindow* window = openFleetWindow();
    // refreshHealth() answers later through healthShown, so the spy must exist before the call.
    // The table is read after the first signal.
    QSignalSpy shown(window, &FleetWindow::healthShown);
    window->refreshHealth();
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 20000);
    auto* table = find<QTableWidget>(window, QStringLiteral("deviceTable"));
    std::map<QString, QString> online;
    std::map<QString, QString> last;
    for (int row = 0; row < table->rowCount(); ++row) {
        // Column 4 holds the online state and column 5 the time of the last heartbeat; both are
        // collected by device name, so row order does not matter.
        online[table->item(row, 0)->text()] = table->item(row, 4)->text();
        last[table->item(row, 0)->text()] = table->item(row, 5)->text();
    }
    QCOMPARE(online["alive"], u("在线"));
    QCOMPARE(online["quiet"], u("离线"));
    // Never heard at all is "unknown", not "offline": there is no interval to measure the silence
    // against.
    QCOMPARE(online["never"], u("未知"));
    // The newer of the two beats, in local time, as the table shows it.
    QCOMPARE(last["alive"],
             QDateTime::fromMSecsSinceEpoch(now - 10000).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    QVERIFY(last["never"].isEmpty());
}

void FleetWindowTest::aFreshWindowJournalsHeartbeatsForTheDeviceList()
{
    // A first start: no settings file, the event view never opened, the listener on an address of this block.
    qputenv("MIRAVEL_LISTENER_HOST", "127.0.12.109");
    // The listener's host is read from the environment during this restart, so the variable is
    // removed again straight after it.
    m_window.restart(true);
    qunsetenv("MIRAVEL_LISTENER_HOST");
    SimGroup sims;
    std::string error;
    QVERIFY(sims.start("127.0.12.108", kPass.toStdString(), &error));
    addDevice(QStringLiteral("fresh"), QStringLiteral("127.0.12.108"));
    find<QPushButton>(m_window.main(), QStringLiteral("BitBtn46"))->click();
    // Has to name the address the listener was given above, since the terminal sends its
    // heartbeats to this host.
    QVERIFY(m_window.main()->setCallbackHost(QStringLiteral("127.0.12.109")));
    // Address and password go in before BitBtn48 is pressed, as the connection is made from these
    // fields.
    m_window.main()->findChild<QLineEdit*>(QStringLiteral("edtIP"))->setText(QStringLiteral("127.0.12.108"));
    m_window.main()->findChild<QLineEdit*>(QStringLiteral("edtNewPass"))->setText(kPass);
    press("BitBtn48");
    press("BitBtn64");
    sims.at(0).sendHeartbeat();
    sims.at(0).drainEvents();

    FleetWindow* window = openFleetWindow();
    auto* table = find<QTableWidget>(window, QStringLiteral("deviceTable"));
    // The macro evaluates the lambda anew on each try, so every round asks for fresh health and
    // then looks at the cell. An answer that arrives late is seen in the next round.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            window->refreshHealth();
            return table->item(0, 4)->text() == u("在线");
        }(),
        20000);
    QVERIFY(!table->item(0, 5)->text().isEmpty());
    EventJournal journal;
    QVERIFY2(journal.open(EventJournal::defaultPath(), &m_lastError), qPrintable(m_lastError));
    // One health entry for one terminal: however many heartbeats came in, they were all filed
    // under the same device.
    QCOMPARE(journal.health().size(), size_t(1));
}

void FleetWindowTest::theLastSessionsFieldsComeBackAfterARestart()
{
    // The other tests use the settings file named here, so its path is kept and put back at the
    // end.
    const QByteArray sharedSettings = qgetenv("MIRAVEL_SETTINGS");
    QTemporaryDir dir;
    const QString settingsPath = dir.filePath(QStringLiteral("miravel.ini"));
    qputenv("MIRAVEL_SETTINGS", settingsPath.toUtf8());
    // A failing check returns from the function early; the guard restores the variable on that
    // path too. It is declared after the folder, so the path is restored before the folder is
    // deleted.
    const auto restoreSettings = qScopeGuard([&] { qputenv("MIRAVEL_SETTINGS", sharedSettings); });
    const auto text = [this](const char* name) {
        return find<QLineEdit>(m_window.main(), QString::fromLatin1(name))->text();
    };
    const QStringList boxes{"edtIP",     "edtsubnetMask", "edtgateway", "edtDNS",  "edtUrl",     "edtHeartBeat",
                            "edtImgReg", "edtRecPerID",   "edtPageLen", "edtPage", "edtOldPass", "edtNewPass"};
    // With nothing saved the window starts as it always has.
    std::map<QString, QString> firstStart;
    for (const QString& box : boxes)
        firstStart[box] = text(qPrintable(box));
    m_window.restart(false);
    for (const QString& box : boxes)
        QCOMPARE(text(qPrintable(box)), firstStart[box]);

    addDevice(QStringLiteral("a"), QStringLiteral("127.0.12.117"));
    addDevice(QStringLiteral("b"), QStringLiteral("127.0.12.118"));
    addDevice(QStringLiteral("c"), QStringLiteral("127.0.12.119"));
    // Plain fields that can be typed and compared one to one. The three callback URLs are left out
    // because setCallbackHost() fills them; they are checked separately after the restart.
    const std::map<QString, QString> typed{
        {"edtIP", "127.0.12.117"}, {"edtsubnetMask", "255.255.0.0"}, {"edtgateway", "127.0.12.1"},
        {"edtDNS", "127.0.12.2"},  {"edtRecPerID", "20002"},         {"edtPageLen", "50"},
        {"edtPage", "3"}};
    for (const auto& [box, value] : typed)
        find<QLineEdit>(m_window.main(), box)->setText(value);
    QVERIFY(m_window.main()->setCallbackHost(QStringLiteral("127.0.12.122")));
    find<QComboBox>(m_window.main(), QStringLiteral("cbbdhcp"))->setCurrentIndex(1);
    find<QCheckBox>(m_window.main(), QStringLiteral("chkRecDate"))->setChecked(true);
    // A fixed time with seconds, so that a default or a value rounded to minutes would not pass
    // for the restored one.
    const QDateTime start(QDate(2026, 3, 4), QTime(7, 8, 9));
    find<QDateTimeEdit>(m_window.main(), QStringLiteral("dtpStart"))->setDateTime(start);
    // Each secret is a distinct text, so a leak into the settings file can be traced to the field
    // it came from.
    find<QLineEdit>(m_window.main(), QStringLiteral("edtOldPass"))->setText(QStringLiteral("old-secret-4711"));
    find<QLineEdit>(m_window.main(), QStringLiteral("edtNewPass"))->setText(QStringLiteral("new-secret-4712"));
    FleetWindow* window = openFleetWindow();
    find<QLineEdit>(window, QStringLiteral("edtRunPassword"))->setText(QStringLiteral("run-secret-4713"));
    auto* table = find<QTableWidget>(window, QStringLiteral("deviceTable"));
    // Adds rows one at a time through the selection model. A second selectRow() could replace the
    // first row instead of extending the selection, and the test needs two rows selected and "a"
    // left out.
    table->selectionModel()->select(table->model()->index(1, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table->selectionModel()->select(table->model()->index(2, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Closing the main window is what saves the session, so the file is read after this call and
    // not before.
    QVERIFY(m_window.main()->close());

    QFile file(settingsPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    // Searches the raw bytes, so a password is caught under whatever key it might have been saved.
    // The last entry is the password these tests share, which is not typed here.
    for (const char* secret : {"old-secret-4711", "new-secret-4712", "run-secret-4713", "window-pass"})
        QVERIFY2(!saved.contains(secret), saved.constData());

    // Destroys the old windows as well: window and table still point into them and must be fetched
    // again before use.
    m_window.restart(true);
    for (const auto& [box, value] : typed)
        QCOMPARE(text(qPrintable(box)), value);
    // The host .122 set above comes back inside all three URLs, which differ just in their last
    // path part.
    QCOMPARE(text("edtUrl"), QStringLiteral("http://127.0.12.122:9901/attendance"));
    QCOMPARE(text("edtHeartBeat"), QStringLiteral("http://127.0.12.122:9901/heartbeat"));
    QCOMPARE(text("edtImgReg"), QStringLiteral("http://127.0.12.122:9901/imgreg"));
    QCOMPARE(find<QComboBox>(m_window.main(), QStringLiteral("cbbdhcp"))->currentIndex(), 1);
    QVERIFY(find<QCheckBox>(m_window.main(), QStringLiteral("chkRecDate"))->isChecked());
    QCOMPARE(find<QDateTimeEdit>(m_window.main(), QStringLiteral("dtpStart"))->dateTime(), start);
    // Passwords start as they always do: never from the last session.
    QCOMPARE(text("edtOldPass"), firstStart["edtOldPass"]);
    // Compared with the first start, not with an empty text, so the check holds whatever the
    // fields begin with.
    QCOMPARE(text("edtNewPass"), firstStart["edtNewPass"]);
    window = openFleetWindow();
    table = find<QTableWidget>(window, QStringLiteral("deviceTable"));
    QStringList selected;
    for (const QModelIndex& index : table->selectionModel()->selectedRows())
        selected << table->item(index.row(), 0)->text();
    selected.sort();
    // The rows 1 and 2 selected before closing; "a" at row 0 must not come back selected.
    QCOMPARE(selected, (QStringList{"b", "c"}));
    QVERIFY(find<QLineEdit>(window, QStringLiteral("edtRunPassword"))->text().isEmpty());
}

void FleetWindowTest::serialsShowWholeInTheDeviceList()
{
    Inventory inventory;
    QVERIFY2(inventory.open(Inventory::defaultPath(), &m_lastError), qPrintable(m_lastError));
    for (const char* serial : {"84E0F42000000001", "84E0F42000000002"}) {
        FleetDevice device;
        device.name = QStringLiteral("gate-") + QString::fromLatin1(serial).right(1);
        device.ip = QStringLiteral("127.0.12.12") + device.name.right(1);
        device.serial = QString::fromLatin1(serial);
        QVERIFY2(inventory.add(device, &m_lastError), qPrintable(m_lastError));
    }
    FleetWindow* window = openFleetWindow();
    auto* table = find<QTableWidget>(window, QStringLiteral("deviceTable"));
    QCOMPARE(table->rowCount(), 2);
    // Serials that differ only at their end are both shown whole.
    for (int row = 0; row < 2; ++row) {
        const QString serial = table->item(row, 2)->text();
        // All 16 characters are in the cell's text. That alone does not show that they are
        // visible, hence the width check after it.
        QCOMPARE(serial.size(), 16);
        // Strictly wider than the text, because a cell also needs some margin before it stops
        // eliding.
        QVERIFY(table->columnWidth(2) > table->fontMetrics().horizontalAdvance(serial));
    }
    // Should a user narrow the column, cutting in the middle keeps the end of the serial, the part
    // that tells these two apart.
    QCOMPARE(table->textElideMode(), Qt::ElideMiddle);
    table->selectRow(1);
    // What is taken from the selected row must be the full serial, independent of how the cell is
    // painted.
    QVERIFY(FullTextCells::selectedText(table).contains(QStringLiteral("84E0F42000000002")));
}

QTEST_MAIN(FleetWindowTest)
#include "FleetWindowTest.moc"

/*
 * Drives the acceptance window from device list to stored result against one simulated terminal.
 * The helpers put devices in the inventory and events in the journal through short-lived store
 * objects at the default paths, and the tests then read the window's matrix back cell by cell. The
 * simulator starts once and serves both tests, while the window fixture is opened and closed
 * around each of them. The second test expects a single row although the first adds two devices,
 * so it relies on that reopening to start from an empty inventory.
 */
#include "console/fleet/AcceptanceWindow.h"
#include "client/TimeStamps.h"
#include "console/main/TfrmFaceOpenDemo.h"
#include "console/shell/ConsoleShell.h"
#include "console/widgets/Dialogs.h"
#include "fleet/Inventory.h"
#include "fleet/KeyringPasswordStore.h"
#include "history/AcceptanceStore.h"
#include "intake/EventJournal.h"
#include "tests/support/QtTestWaits.h"
#include "tests/support/SimGroup.h"
#include "tests/support/TestTexts.h"
#include "tests/support/WindowFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A terminal that answers (127.0.22.100, its password in the keyring) and an address where nothing does.
const char* const kPass = "window-pass";

}  // namespace

class AcceptanceWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void theMatrixShowsEachCheckAndAWaitTicksTheEventsCell();
    void aTerminalWithoutProofIsIncomplete();

private:
    void addDevice(const QString& name, const QString& ip, const QString& serial)
    {
        Inventory inventory;
        QString error;
        QVERIFY2(inventory.open(Inventory::defaultPath(), &error), qPrintable(error));
        FleetDevice device;
        device.name = name;
        device.ip = ip;
        device.serial = serial;
        QVERIFY2(inventory.add(device, &error), qPrintable(error));
    }
    void journal(const QString& kind, const QString& deviceKey)
    {
        EventJournal journal;
        QString error;
        QVERIFY2(journal.open(EventJournal::defaultPath(), &error), qPrintable(error));
        EventRecord event;
        event.receivedUtcMs = QDateTime::currentMSecsSinceEpoch();
        event.kind = kind;
        event.peer = QStringLiteral("127.0.22.100");
        event.deviceKey = deviceKey;
        // Only an attendance event names a person; a heartbeat leaves the field empty.
        event.personId = kind == QLatin1String("attendance") ? QStringLiteral("10001") : QString();
        // Taken from the receive time set above and not from a second clock reading, so no delay
        // between two readings can creep in between the two times.
        event.deviceTime =
            QString::number(DateTimeToUnixMs(QDateTime::fromMSecsSinceEpoch(event.receivedUtcMs, Qt::LocalTime)));
        QVERIFY2(journal.append(event, &error), qPrintable(error));
    }
    QString cell(QTableWidget* matrix, int row, const QString& check)
    {
        // Column 0 holds the terminal's name, so the check at index 3 sits in column 4. A name
        // missing from checkNames() gives -1 + 1 = 0, and the comparison then shows the terminal's
        // name instead of a result.
        const int column = int(TerminalAcceptance::checkNames().indexOf(check)) + 1;
        QTableWidgetItem* item = matrix->item(row, column);
        // A cell not filled yet reads as empty text, which lets the waiting comparisons poll it
        // while a run is still going.
        return item ? item->text() : QString();
    }
    // Returns -1 when no row bears the name; callers check for that before they use the row.
    int rowOf(QTableWidget* matrix, const QString& terminal)
    {
        for (int row = 0; row < matrix->rowCount(); ++row)
            if (matrix->item(row, 0) && matrix->item(row, 0)->text() == terminal)
                return row;
        return -1;
    }

    WindowFixture m_window;
    SimGroup m_sims;
};

void AcceptanceWindowTest::initTestCase()
{
    QString error;
    QVERIFY2(m_window.startKeyring("Miravel acceptance window test", &error), qPrintable(error));
    // One attempt and a short connect timeout keep the address where nothing answers from holding
    // up the run. Both are set before the first window is opened.
    qputenv("MIRAVEL_FLEET_RETRY_ATTEMPTS", "1");
    qputenv("MIRAVEL_FLEET_CONNECT_TIMEOUT_MS", "1000");
    std::string simError;
    QVERIFY2(m_sims.start(SimGroup::quiet("127.0.22.100", kPass), &simError), simError.c_str());
}

void AcceptanceWindowTest::init()
{
    QString error;
    QVERIFY2(m_window.open(true, &error), qPrintable(error));
}

void AcceptanceWindowTest::cleanup()
{
    m_window.close();
}

void AcceptanceWindowTest::theMatrixShowsEachCheckAndAWaitTicksTheEventsCell()
{
    // Built from the same options as the running simulator, so the inventory serial, the journaled
    // device key and the terminal's own key agree. The "serial" and "callbacks" cells depend on
    // that.
    const QString serial = QString::fromStdString(SimGroup::quiet("127.0.22.100", kPass).deviceKey);
    addDevice(QStringLiteral("lobby"), QStringLiteral("127.0.22.100"), serial);
    addDevice(QStringLiteral("gone"), QStringLiteral("127.0.22.101"), QString());
    KeyringPasswordStore store;
    QString error;
    QVERIFY2(store.write(PasswordStore::passwordKey(QStringLiteral("lobby")), QString::fromLatin1(kPass), &error),
             qPrintable(error));
    // The lobby's heartbeats reach this PC; no recognition has come yet.
    journal(QStringLiteral("heartbeat"), serial);

    QAction* action = m_window.main()->findChild<QAction*>(QStringLiteral("actAcceptance"));
    QVERIFY(action);
    QCOMPARE(action->text(), u("验收检查…"));
    // The lookup by object name finds the action anywhere below the main window; this check ties
    // it to the devices menu as well.
    QVERIFY(m_window.shell()->devicesMenu()->actions().contains(action));
    action->trigger();
    auto* window = m_window.main()->findChild<AcceptanceWindow*>(QStringLiteral("AcceptanceWindow"));
    QVERIFY(window && window->isVisible());

    window->findChild<QCheckBox*>(QStringLiteral("chkWait"))->setChecked(true);
    // This declares a site without enrolment. It is why "roster" and "photos" pass here, while the
    // other test leaves the box alone and gets both as not judged.
    window->findChild<QCheckBox*>(QStringLiteral("chkNoRoster"))->setChecked(true);
    // The spy has to be listening before the click, or a finish signal sent early would be missed
    // and the counts below would be off.
    QSignalSpy finished(window, &AcceptanceWindow::checkFinished);
    window->findChild<QPushButton*>(QStringLiteral("btnCheckAll"))->click();
    QTableWidget* matrix = window->matrix();
    // The cells are compared right after this wait without polling, so a row is expected to show
    // up together with its finished results.
    QTRY_COMPARE_WITH_TIMEOUT(matrix->rowCount(), 2, 30000);
    const int lobby = rowOf(matrix, QStringLiteral("lobby"));
    const int gone = rowOf(matrix, QStringLiteral("gone"));
    QVERIFY(lobby >= 0 && gone >= 0);
    for (const char* check : {"reachable", "terminal", "password", "serial", "clock", "callbacks", "roster", "photos"})
        QCOMPARE(cell(matrix, lobby, QString::fromLatin1(check)), u("通过"));
    QCOMPARE(cell(matrix, lobby, QStringLiteral("events")), u("未判断"));
    QCOMPARE(cell(matrix, gone, QStringLiteral("reachable")), u("未通过"));
    // No answer came from this address, so its password counts as not judged rather than as wrong.
    QCOMPARE(cell(matrix, gone, QStringLiteral("password")), u("未判断"));

    // The chosen cell tells what was found and what to do.
    matrix->setCurrentCell(gone, int(TerminalAcceptance::checkNames().indexOf(QStringLiteral("reachable"))) + 1);
    QVERIFY(window->findChild<QLabel*>(QStringLiteral("lblDetail"))->text().contains(QStringLiteral("127.0.22.101")));
    QVERIFY(!window->findChild<QLabel*>(QStringLiteral("lblHint"))->text().isEmpty());

    // The run waits for the lobby's test recognition; the one that comes ticks its cell and ends the wait.
    QTRY_VERIFY_WITH_TIMEOUT(window->findChild<QLabel*>(QStringLiteral("lblStatus"))->text().contains(u("lobby")),
                             30000);
    // The matrix is already filled, yet the run still counts as going on while it waits for the
    // recognition.
    QVERIFY(window->busy());
    journal(QStringLiteral("attendance"), serial);
    QTRY_COMPARE_WITH_TIMEOUT(cell(matrix, lobby, QStringLiteral("events")), u("通过"), 30000);
    // The checks and the wait that follows them make one run, so together they give one signal.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    // The three counts add up to the total: lobby passed, none incomplete, gone failed, 1 + 0 + 1
    // = 2.
    QCOMPARE(window->findChild<QLabel*>(QStringLiteral("lblStatus"))->text(),
             u("1 / 2 台终端通过，0 台未完成，1 台未通过"));
    // The declaration of a site without enrolment is kept with the result.
    {
        // The block ends this store's life before the second run starts.
        AcceptanceStore store;
        QString storeError;
        QVERIFY2(store.open(AcceptanceStore::defaultPath(), &storeError), qPrintable(storeError));
        const std::optional<TerminalAcceptance> kept = store.newest(QStringLiteral("lobby"));
        QVERIFY(kept && kept->noRoster);
        QCOMPARE(kept->result(), TerminalAcceptance::Result::Passed);
    }

    // Checking the failed ones again takes only the terminal that did not pass.
    window->findChild<QCheckBox*>(QStringLiteral("chkWait"))->setChecked(false);
    // With the wait switched off the run ends by itself, so no further event has to be journaled
    // for it.
    window->checkFailed();
    // The spy keeps counting over both runs, hence 2 and not 1.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 30000);
    // The lobby is not checked again, but its row and its earlier tick must stay in the matrix.
    QCOMPARE(matrix->rowCount(), 2);
    QCOMPARE(cell(matrix, lobby, QStringLiteral("events")), u("通过"));
}

// Heartbeats arrive but no recognition, and the roster is empty: nothing failed, yet nothing proves the
// terminal ready, so it is incomplete and not counted as passed.
void AcceptanceWindowTest::aTerminalWithoutProofIsIncomplete()
{
    const QString serial = QString::fromStdString(SimGroup::quiet("127.0.22.100", kPass).deviceKey);
    addDevice(QStringLiteral("lobby"), QStringLiteral("127.0.22.100"), serial);
    KeyringPasswordStore store;
    QString error;
    QVERIFY2(store.write(PasswordStore::passwordKey(QStringLiteral("lobby")), QString::fromLatin1(kPass), &error),
             qPrintable(error));
    journal(QStringLiteral("heartbeat"), serial);
    AcceptanceWindow window;
    // The qualified call picks QWidget's show() whatever AcceptanceWindow itself declares under
    // that name.
    window.QWidget::show();
    QSignalSpy finished(&window, &AcceptanceWindow::checkFinished);
    // The wait box is not touched here, so the run has to finish although no recognition is ever
    // journaled.
    window.checkAll();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    QTableWidget* matrix = window.matrix();
    QCOMPARE(matrix->rowCount(), 1);
    for (const char* check : {"events", "roster", "photos"})
        QCOMPARE(cell(matrix, 0, QString::fromLatin1(check)), u("未判断"));
    QCOMPARE(cell(matrix, 0, QStringLiteral("callbacks")), u("通过"));
    // The name cell takes the same background as the cell in column 8, which is the check at index
    // 7.
    QCOMPARE(matrix->item(0, 0)->background().color(), matrix->item(0, 8)->background().color());
    // Incomplete is counted apart from failed: 0 passed + 1 incomplete + 0 failed = 1 terminal.
    QCOMPARE(window.summary(), u("0 / 1 台终端通过，1 台未完成，0 台未通过"));
    matrix->setCurrentCell(0, int(TerminalAcceptance::checkNames().indexOf(QStringLiteral("roster"))) + 1);
    QVERIFY(window.findChild<QLabel*>(QStringLiteral("lblDetail"))->text().contains(u("没有可比较的人员名单")));
    // The hint names what to do in the windows, not a command.
    QVERIFY(window.findChild<QLabel*>(QStringLiteral("lblHint"))->text().contains(u("无人员登记")));
    QVERIFY(!window.findChild<QLabel*>(QStringLiteral("lblHint"))->text().contains(QStringLiteral("--")));
}

QTEST_MAIN(AcceptanceWindowTest)
#include "AcceptanceWindowTest.moc"

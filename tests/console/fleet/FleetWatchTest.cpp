/*
 * Drives the device list's watch columns end to end, from inputs on disk or on the network to cell
 * texts. Each test gets a new data folder and shell from init(), puts its devices into the
 * inventory and opens the journal before the fleet window opens, then polls the table until the
 * expected state appears. The first test feeds status events through the journal. The second ticks
 * the window's own watch and checks that the journal gains no status event from it.
 */
#include "console/fleet/FleetWindow.h"
#include "console/main/TfrmFaceOpenDemo.h"
#include "console/shell/ConsoleShell.h"
#include "console/widgets/Dialogs.h"
#include "fleet/Inventory.h"
#include "history/SiteWatch.h"
#include "intake/EventJournal.h"
#include "sim/SimLog.h"
#include "sim/SimTerminal.h"
#include "tests/support/KeyringSession.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <map>
#include <memory>

// The device list's watch columns on the offscreen platform: the service's status events from the journal,
// and the window's own watch ("监视现场") against a simulator on 127.0.12.120 and nothing on 127.0.12.121.
namespace {

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// Positions in deviceTable, which must follow the window's column order. The first test checks the
// header text at 6, so a shifted column fails there first.
constexpr int kWatchState = 6;
constexpr int kWatchSince = 7;

}  // namespace

class FleetWatchTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void theServicesNewestStatusShowsWithSinceWhen();
    void theWindowsOwnWatchShowsStatesAndJournalsNothing();

private:
    // The action is used unchecked, but the window may come back null, so both callers verify it
    // before use.
    FleetWindow* openFleetWindow()
    {
        m_console->findChild<QAction*>(QStringLiteral("actFleetWindow"))->trigger();
        return m_console->findChild<FleetWindow*>(QStringLiteral("FleetWindow"));
    }
    // QVERIFY2 returns from this helper alone: a failed add is recorded, yet the calling test runs
    // on. The inventory object is gone again on return, before the window is opened.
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
    // Row texts of a column by device name.
    static std::map<QString, QString> column(QTableWidget* table, int column, bool toolTip = false)
    {
        // Keyed by the text of column 0, so two rows of one name would collapse into the later
        // one. Callers index the map with [], which yields an empty string for a name without a
        // row, so a polling check just tries again.
        std::map<QString, QString> texts;
        for (int row = 0; row < table->rowCount(); ++row)
            texts[table->item(row, 0)->text()] =
                toolTip ? table->item(row, column)->toolTip() : table->item(row, column)->text();
        return texts;
    }
    static int statusEvents()
    {
        EventJournal journal;
        // A journal that cannot be opened counts as zero events. The watch test therefore opens it
        // for writing, with its own check, before the window starts.
        if (!journal.openReadOnly(EventJournal::defaultPath(), nullptr))
            return 0;
        EventFilter filter;
        filter.kind = QStringLiteral("status");
        return static_cast<int>(journal.query(filter).size());
    }

    std::unique_ptr<KeyringSession> m_keyring;
    std::unique_ptr<QTemporaryDir> m_data;
    // Declared after the data folder, so the shell is destroyed first even if cleanup() did not
    // run.
    std::unique_ptr<ConsoleShell> m_shell;
    // Not owned: it points at the main window inside m_shell and is valid just between init() and
    // cleanup().
    TfrmFaceOpenDemo* m_console = nullptr;
};

void FleetWatchTest::initTestCase()
{
    m_keyring = std::make_unique<KeyringSession>();
    QString error;
    QVERIFY2(m_keyring->start(&error), qPrintable(error));
    // Set once here, before init() builds the first shell. The short watch interval and connect
    // timeout leave room for many rounds within the 20 and 30 second waits below.
    qputenv("MIRAVEL_KEYRING_SERVICE", "Miravel watch window test");
    qputenv("MIRAVEL_WATCH_INTERVAL_S", "2");
    qputenv("MIRAVEL_FLEET_CONNECT_TIMEOUT_MS", "1000");
    qputenv("MIRAVEL_FLEET_HEALTH_REFRESH_MS", "500");
    Dialogs::setTestMode(true);
}

void FleetWatchTest::init()
{
    m_data = std::make_unique<QTemporaryDir>();
    // Must be set before the shell is constructed, so that the shell starts on this test's folder
    // and not on the previous one's.
    qputenv("MIRAVEL_DATA_DIR", m_data->path().toUtf8());
    m_shell = std::make_unique<ConsoleShell>();
    m_console = &m_shell->mainWindow();
    m_console->show();
}

void FleetWatchTest::cleanup()
{
    // The shell goes before the folder it works in is deleted, and the pointer into it is cleared
    // with it.
    m_shell.reset();
    m_console = nullptr;
    m_data.reset();
}

void FleetWatchTest::theServicesNewestStatusShowsWithSinceWhen()
{
    addDevice(QStringLiteral("gate"), QStringLiteral("127.0.12.122"), QStringLiteral("SER-G"));
    addDevice(QStringLiteral("door"), QStringLiteral("127.0.12.123"), QStringLiteral("SER-D"));
    addDevice(QStringLiteral("hall"), QStringLiteral("127.0.12.124"), QStringLiteral("SER-H"));
    EventJournal journal;
    QString error;
    QVERIFY2(journal.open(EventJournal::defaultPath(), &error), qPrintable(error));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Appends one status event. The same time serves as start of the state and as time of the
    // check, and a non-empty repair is recorded with the outcome "done".
    const auto status = [&](const char* name, const char* serial, const char* state, qint64 since,
                            QList<AcceptanceCheck> checks, const QString& repair = QString()) {
        TerminalWatch watch;
        watch.terminal = QString::fromLatin1(name);
        watch.serial = QString::fromLatin1(serial);
        watch.state = QString::fromLatin1(state);
        watch.sinceUtcMs = since;
        watch.checkedAtUtcMs = since;
        watch.checks = std::move(checks);
        QVERIFY2(
            journal.append(watch.statusEvent(repair, repair.isEmpty() ? QString() : QStringLiteral("done")), &error),
            qPrintable(error));
    };
    // Two states for one terminal: ok since 2 hours ago (7200000 ms), then degraded since 10
    // minutes ago (600000 ms). The later one has to win in both columns.
    status("gate", "SER-G", "ok", now - 7200000, {AcceptanceCheck::of("reachable", true, "answers", {"8090"})});
    status("gate", "SER-G", "degraded", now - 600000,
           {AcceptanceCheck::of("reachable", true, "answers", {"8090"}),
            AcceptanceCheck::of("clock", false, "off", {"10000", "2000"})});
    status("door", "SER-D", "down", now - 60000,
           {AcceptanceCheck::of("reachable", false, "closed", {"127.0.12.123", "8090", "5000", "refused"})});
    // A repair after it names no new state of its own.
    status("door", "SER-D", "down", now - 1000, {}, QStringLiteral("callbacks"));
    journal.close();

    FleetWindow* window = openFleetWindow();
    QVERIFY(window);
    auto* table = window->findChild<QTableWidget*>(QStringLiteral("deviceTable"));
    QCOMPARE(table->horizontalHeaderItem(kWatchState)->text(), u("监视状态"));
    // The cells fill some time after the window opens, so the first check polls. Those after it
    // read the table at once, counting on the other rows being filled by then.
    QTRY_COMPARE_WITH_TIMEOUT(column(table, kWatchState)[QStringLiteral("gate")], u("异常"), 20000);
    QCOMPARE(column(table, kWatchState)[QStringLiteral("door")], u("无应答"));
    // No status event was written for this device, so its cell stays blank instead of showing a
    // state.
    QVERIFY(column(table, kWatchState)[QStringLiteral("hall")].isEmpty());
    const auto since = [](qint64 ms) {
        return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    QCOMPARE(column(table, kWatchSince)[QStringLiteral("gate")], since(now - 600000));
    // Still 60 seconds ago, not 1 second ago: the later repair event repeats "down" and must not
    // move the start of the state.
    QCOMPARE(column(table, kWatchSince)[QStringLiteral("door")], since(now - 60000));
    // The tooltip opens with the clock check, which failed, although the passing "reachable" check
    // comes first in the event.
    QVERIFY2(column(table, kWatchState, true)[QStringLiteral("gate")].startsWith(u("时钟")),
             qPrintable(column(table, kWatchState, true)[QStringLiteral("gate")]));
}

void FleetWatchTest::theWindowsOwnWatchShowsStatesAndJournalsNothing()
{
    SimOptions options;
    options.host = "127.0.12.120";
    options.heartbeatInterval = std::chrono::milliseconds(0);
    // The sink drops each line. The log is declared before the simulator that holds a pointer to
    // it, so it outlives it.
    SimLog log([](const std::string&) {});
    SimTerminal sim(options, &log);
    std::string simError;
    QVERIFY2(sim.start(&simError), simError.c_str());
    addDevice(QStringLiteral("answers"), QStringLiteral("127.0.12.120"), QStringLiteral("84E0F42000000001"));
    addDevice(QStringLiteral("absent"), QStringLiteral("127.0.12.121"), QStringLiteral("SER-X"));
    {
        // A journal that has heard nothing of them.
        EventJournal journal;
        QString error;
        QVERIFY2(journal.open(EventJournal::defaultPath(), &error), qPrintable(error));
    }

    FleetWindow* window = openFleetWindow();
    QVERIFY(window);
    auto* table = window->findChild<QTableWidget*>(QStringLiteral("deviceTable"));
    auto* watch = window->findChild<QCheckBox*>(QStringLiteral("chkWatchSite"));
    QVERIFY(watch);
    QCOMPARE(watch->text(), u("监视现场"));
    QVERIFY(!watch->isChecked());
    watch->setChecked(true);
    // It answers but no heartbeat of it reached a listener; nothing answers at the other address.
    QTRY_COMPARE_WITH_TIMEOUT(column(table, kWatchState)[QStringLiteral("answers")], u("异常"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(column(table, kWatchState)[QStringLiteral("absent")], u("无应答"), 30000);
    QVERIFY(column(table, kWatchState, true)[QStringLiteral("answers")].startsWith(u("回调")));
    // Both states are on screen by now, so a window that journalled its own findings would have
    // left events here.
    QCOMPARE(statusEvents(), 0);

    watch->setChecked(false);
    // The journal has no status for this device, as just checked, so once the window's watch is
    // off there is nothing left to show and the cell empties.
    QTRY_VERIFY_WITH_TIMEOUT(column(table, kWatchState)[QStringLiteral("answers")].isEmpty(), 20000);
    sim.stop();
}

QTEST_MAIN(FleetWatchTest)
#include "FleetWatchTest.moc"

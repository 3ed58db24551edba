#include "console/events/EventLogWindow.h"
#include "console/events/EventTableModel.h"
#include "console/events/SessionEvents.h"
#include "console/fleet/FleetWindow.h"
#include "console/main/CallbackListenerPanel.h"
#include "console/main/TfrmFaceOpenDemo.h"
#include "console/shell/ConsoleShell.h"
#include "console/widgets/Dialogs.h"
#include "fleet/Inventory.h"
#include "intake/CallbackListener.h"
#include "intake/EventJournal.h"
#include "tests/support/QtTestWaits.h"

#include <QCheckBox>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

// The window's listener across restarts, what the device list and the event view say while it is off, and the
// memo's heartbeat switch; the listener on 127.0.0.1:9935, heartbeats posted to it by hand.
namespace {

constexpr int kPort = 9935;

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// Posts one heartbeat of `deviceKey` to the window's listener; true once it answered.
bool postHeartbeat(const QString& deviceKey)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), kPort);
    if (!socket.waitForConnected(5000))
        return false;
    const QByteArray body = "deviceKey=" + deviceKey.toUtf8() + "&time=0&ip=127.0.9.9&personCount=1&faceCount=2";
    socket.write("POST /heartbeat HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                 "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray reply;
    while (socket.waitForReadyRead(5000))
        reply += socket.readAll();
    return reply.startsWith("HTTP/1.1 200");
}

}  // namespace

class ListenerSessionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void theListenerComesBackAsTheLastCloseLeftIt();
    void withTheListenerOffOnlineStateIsUnknown();
    void theHeartbeatSwitchHidesOnlyHeartbeatsAndIsOfferedOnce();
    void theEventViewShowsWholeSerialsOnItsFirstOpen();

private:
    // A new session, as the program starts one.
    void startShell()
    {
        m_shell = std::make_unique<ConsoleShell>();
        m_shell->show();
    }
    // Closes the main window as the operator does, which keeps what the next session starts with.
    void closeShell()
    {
        m_shell->mainWindow().close();
        m_shell.reset();
    }
    QPushButton* listenerButton() const { return m_shell->mainWindow().listenerButton(); }
    QString memo() const { return m_shell->mainWindow().offlineMemo()->toPlainText(); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ConsoleShell> m_shell;
};

void ListenerSessionTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    qputenv("MIRAVEL_DATA_DIR", m_dir->path().toUtf8());
    qputenv("MIRAVEL_SETTINGS", m_dir->filePath(QStringLiteral("miravel.ini")).toUtf8());
    qputenv("MIRAVEL_LISTENER_HOST", "127.0.0.1");
    qputenv("MIRAVEL_LISTENER_PORT", QByteArray::number(kPort));
    Dialogs::setTestMode(true);
    Dialogs::clearShown();
}

void ListenerSessionTest::cleanup()
{
    m_shell.reset();
    m_dir.reset();
}

void ListenerSessionTest::theListenerComesBackAsTheLastCloseLeftIt()
{
    // With nothing remembered it starts stopped.
    startShell();
    QCOMPARE(listenerButton()->text(), u("开启监听服务"));
    QVERIFY(!m_shell->listener().isRunning());
    listenerButton()->click();
    QVERIFY(m_shell->listener().isRunning());
    closeShell();

    // Running at the close: running at the next start, with its start line, serving heartbeats.
    startShell();
    QVERIFY(m_shell->listener().isRunning());
    QCOMPARE(listenerButton()->text(), u("关闭监听服务"));
    QVERIFY(memo().contains(u("http服务已开启，端口%1").arg(kPort)));
    QVERIFY(postHeartbeat(QStringLiteral("K-restart")));

    // Stopped at the close: stopped at the next start.
    listenerButton()->click();
    QVERIFY(!m_shell->listener().isRunning());
    closeShell();
    startShell();
    QVERIFY(!m_shell->listener().isRunning());
    QCOMPARE(listenerButton()->text(), u("开启监听服务"));
    closeShell();

    // Remembered running but the port is taken now: the window starts all the same and says why in the memo.
    startShell();
    listenerButton()->click();
    QVERIFY(m_shell->listener().isRunning());
    closeShell();
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress(QStringLiteral("127.0.0.1")), kPort));
    startShell();
    QVERIFY(!m_shell->listener().isRunning());
    QCOMPARE(listenerButton()->text(), u("开启监听服务"));
    QVERIFY2(memo().contains(u("上次关闭时监听服务在运行，但这次未能启动")), qPrintable(memo()));
    QVERIFY(Dialogs::shownErrors().isEmpty());
}

void ListenerSessionTest::withTheListenerOffOnlineStateIsUnknown()
{
    {
        Inventory inventory;
        QString error;
        QVERIFY2(inventory.open(Inventory::defaultPath(), &error), qPrintable(error));
        FleetDevice device;
        device.name = QStringLiteral("quiet");
        device.ip = QStringLiteral("127.0.9.9");
        device.serial = QStringLiteral("K-quiet");
        QVERIFY2(inventory.add(device, &error), qPrintable(error));
        // Heard once, long ago: offline if the listener runs, unknown when it cannot hear anything.
        EventJournal journal;
        QVERIFY2(journal.open(EventJournal::defaultPath(), &error), qPrintable(error));
        EventRecord beat;
        beat.receivedUtcMs = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
        beat.kind = QStringLiteral("heartbeat");
        beat.peer = QStringLiteral("127.0.9.9");
        beat.deviceKey = QStringLiteral("K-quiet");
        beat.deviceTime = QStringLiteral("0");
        QVERIFY2(journal.append(beat, &error), qPrintable(error));
    }
    startShell();
    FleetWindow* fleet = m_shell->openFleetWindow();
    auto* table = fleet->findChild<QTableWidget*>();
    QVERIFY(table);
    auto* status = fleet->findChild<QLabel*>(QStringLiteral("fleetStatus"));
    QVERIFY(status);
    const QString off = u("监听服务已关闭——在线状态未知（请开启监听服务）");
    QTRY_VERIFY_WITH_TIMEOUT(status->text().contains(off), 10000);
    QCOMPARE(table->item(0, 4)->text(), u("未知"));
    EventLogWindow* events = m_shell->openEventLog();
    auto* notice = events->findChild<QLabel*>(QStringLiteral("lblListenerOff"));
    QVERIFY(notice && notice->isVisibleTo(events));
    QCOMPARE(notice->text(), off);
    auto* health = events->findChild<QTableWidget*>(QStringLiteral("tblHealth"));
    QTRY_COMPARE_WITH_TIMEOUT(health->rowCount(), 1, 10000);
    QCOMPARE(health->item(0, 5)->text(), u("未知"));

    // Started, the silence means something: offline, and the notices go.
    listenerButton()->click();
    QVERIFY(!notice->isVisibleTo(events));
    QTRY_COMPARE_WITH_TIMEOUT(health->item(0, 5)->text(), u("离线"), 10000);
    fleet->refresh();
    QTRY_COMPARE_WITH_TIMEOUT(table->item(0, 4)->text(), u("离线"), 10000);
    QVERIFY(!status->text().contains(off));
}

void ListenerSessionTest::theHeartbeatSwitchHidesOnlyHeartbeatsAndIsOfferedOnce()
{
    startShell();
    QCheckBox* heartbeats = m_shell->listener().heartbeatSwitch();
    QVERIFY(heartbeats->isVisibleTo(&m_shell->mainWindow()));
    QCOMPARE(heartbeats->text(), u("显示心跳"));
    QVERIFY(heartbeats->isChecked());
    // Over the memo's box, not over the memo: the memo keeps its place.
    QVERIFY(!heartbeats->geometry().intersects(m_shell->mainWindow().offlineMemo()->geometry()));
    listenerButton()->click();

    // Shown by default, in the listener's own line; three terminals are no reason to ask.
    Dialogs::setNextAnswer(false);
    for (const char* key : {"K1", "K2", "K3"})
        QVERIFY(postHeartbeat(QString::fromLatin1(key)));
    QTRY_VERIFY(memo().contains(u("心跳：")) && memo().contains(QStringLiteral(" K3 1 2")));
    QTest::qWait(50);
    QVERIFY(Dialogs::shownMessages().isEmpty());

    // A fourth terminal: the window offers once to hide them; declined, they stay.
    QVERIFY(postHeartbeat(QStringLiteral("K4")));
    QTRY_VERIFY(memo().contains(QStringLiteral(" K4 1 2")));
    QTRY_COMPARE(Dialogs::shownMessages().size(), 1);
    QVERIFY(Dialogs::shownMessages().first().contains(u("隐藏心跳")));
    QVERIFY(heartbeats->isChecked());
    QVERIFY(postHeartbeat(QStringLiteral("K5")));
    QTRY_VERIFY(memo().contains(QStringLiteral(" K5 1 2")));
    QTest::qWait(50);
    QCOMPARE(Dialogs::shownMessages().size(), 1);

    // Switched off: heartbeats no longer reach the memo, every other line does, and the event view keeps them.
    heartbeats->setChecked(false);
    QVERIFY(postHeartbeat(QStringLiteral("K-hidden")));
    QTRY_VERIFY(m_shell->listener().events()->events().back().deviceKey == QStringLiteral("K-hidden"));
    QTest::qWait(50);
    QVERIFY(!memo().contains(QStringLiteral("K-hidden")));
    m_shell->listener().showLine(QStringLiteral("a button's reply"));
    QVERIFY(memo().endsWith(QStringLiteral("a button's reply")));
    closeShell();

    // Remembered: off at the next start, and the offer is not made again.
    startShell();
    QVERIFY(!m_shell->listener().heartbeatSwitch()->isChecked());
}

void ListenerSessionTest::theEventViewShowsWholeSerialsOnItsFirstOpen()
{
    const QString serial = QStringLiteral("84E0F42000000000A1B2C3D4E5F6A7B8C9D0");
    {
        EventJournal journal;
        QString error;
        QVERIFY2(journal.open(EventJournal::defaultPath(), &error), qPrintable(error));
        EventRecord beat;
        beat.receivedUtcMs = QDateTime::currentMSecsSinceEpoch();
        beat.kind = QStringLiteral("heartbeat");
        beat.peer = QStringLiteral("127.0.9.9");
        beat.deviceKey = serial;
        beat.deviceTime = QStringLiteral("0");
        QVERIFY2(journal.append(beat, &error), qPrintable(error));
    }
    startShell();
    EventLogWindow* events = m_shell->openEventLog();
    auto* table = events->findChild<QTableView*>(QStringLiteral("tblEvents"));
    QTRY_COMPARE_WITH_TIMEOUT(events->model()->rowCount(), 1, 10000);
    QVERIFY(table->columnWidth(EventTableModel::Device) >= table->fontMetrics().horizontalAdvance(serial));
}

QTEST_MAIN(ListenerSessionTest)
#include "ListenerSessionTest.moc"

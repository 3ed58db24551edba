/*
 * Drives the callback listener panel and the TCP link panel by clicking their buttons, with real
 * loopback sockets at the other end. The panels get their addresses and timings from environment
 * variables, so a test sets those before it builds its panel, and init() puts the shared ones back
 * before the next test. A record reaches the memo through the GUI thread before its reply goes
 * out, so posts run on helper threads while the test waits with QTRY macros, which keep events
 * moving. One test holds events back on purpose to catch a record in between. The keyring session
 * started by one test is kept until cleanupTestCase().
 */
#include "console/main/CallbackListenerPanel.h"
#include "console/main/TcpLinkPanel.h"
#include "console/widgets/Dialogs.h"
#include "fleet/KeyringPasswordStore.h"
#include "intake/CallbackListener.h"
#include "intake/PrometheusText.h"
#include "intake/TcpLink.h"
#include "intake/WebhookSink.h"
#include "tests/intake/IntakeProbes.h"
#include "tests/support/KeyringSession.h"
#include "tests/support/QtTestWaits.h"
#include "tests/support/ScriptedPeer.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

class IntakePanelsTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        Dialogs::setTestMode(true);
        // Tests count the error boxes in this list, so an entry left from the test before would
        // break the next count.
        Dialogs::clearShown();
        // Two tests below move the listener to another host and port and do not restore them;
        // setting both here before each test undoes that.
        qputenv("MIRAVEL_LISTENER_HOST", "127.0.0.1");
        // Port 0 makes the system pick a free port, so a test asks the running listener for the
        // real one.
        qputenv("MIRAVEL_LISTENER_PORT", "0");
        qputenv("MIRAVEL_TCP_RECONNECT_MS", "50");
    }

    void listenerButtonTogglesAndShowsRecordsBeforeAnswering()
    {
        QWidget window;
        auto* button = new QPushButton(&window);
        auto* memo = new QPlainTextEdit(&window);
        auto* panel = new CallbackListenerPanel(button, memo, &window);
        QCOMPARE(button->text(), QStringLiteral("开启监听服务"));

        button->click();
        QCOMPARE(button->text(), QStringLiteral("关闭监听服务"));
        const quint16 port = panel->listener().port();
        // The anchors hold the whole memo to this one line: a timestamp, the message and the port
        // that was really bound.
        QVERIFY(QRegularExpression(
                    QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d http服务已开启，端口%1$").arg(port))
                    .match(memo->toPlainText())
                    .hasMatch());

        // The post needs its own thread. Its reply comes after the GUI thread has shown the
        // record, so a blocking exchange here would wait for an event loop that it is itself
        // holding up.
        std::atomic<bool> done{false};
        std::atomic<int> status{0};
        std::thread poster([&] {
            // The status is stored before the flag, so once `done` reads true the status is there
            // to compare.
            status = rawExchange(port, formPost("/attendance", "deviceKey=K&personId=P&time=0&type=face_0")).status;
            done = true;
        });
        QTRY_VERIFY(done.load());
        poster.join();
        QCOMPARE(status.load(), 200);
        const QStringList lines = memo->toPlainText().split('\n');
        QCOMPARE(lines.mid(1), (QStringList{"deviceKey=K", "personId=P", "time=0", "type=face_0"}));

        // Second press stops, third starts again with a new start line.
        button->click();
        QCOMPARE(button->text(), QStringLiteral("开启监听服务"));
        QVERIFY(!panel->listener().isRunning());
        // One start line and four fields make 5 blocks. Stopping adds none, and the next start
        // adds its own line, which makes 6.
        QCOMPARE(memo->blockCount(), 5);
        button->click();
        QCOMPARE(button->text(), QStringLiteral("关闭监听服务"));
        QCOMPARE(memo->blockCount(), 6);
        QVERIFY(memo->toPlainText().split('\n').last().contains(QStringLiteral("http服务已开启，端口")));
        QVERIFY(Dialogs::shownErrors().isEmpty());
    }

    void aPortInUseShowsTheErrorAndKeepsTheCaption()
    {
        qputenv("MIRAVEL_LISTENER_HOST", "127.0.0.42");
        qputenv("MIRAVEL_LISTENER_PORT", "9901");
        QueueDisplay display;
        // This listener takes the address first, so the panel's start has to fail. The loopback
        // address differs from those of the other tests, which keeps the fixed port 9901 from
        // clashing with theirs.
        CallbackListener holder(display);
        holder.setAddress(QStringLiteral("127.0.0.42"), 9901);
        QString error;
        QVERIFY2(holder.start(&error), qPrintable(error));

        QWidget window;
        auto* button = new QPushButton(&window);
        auto* memo = new QPlainTextEdit(&window);
        new CallbackListenerPanel(button, memo, &window);
        button->click();
        QCOMPARE(button->text(), QStringLiteral("开启监听服务"));
        // A failed start is told in the error box alone; the memo gets no start line.
        QCOMPARE(memo->toPlainText(), QString());
        QCOMPARE(Dialogs::shownErrors().size(), 1);
        QVERIFY(Dialogs::shownErrors().front().contains(QStringLiteral("127.0.0.42:9901")));
    }

    void aPortHeldByTheListenerServiceSaysSoPlainly()
    {
        qputenv("MIRAVEL_LISTENER_HOST", "127.0.0.44");
        qputenv("MIRAVEL_LISTENER_PORT", "9901");
        QueueDisplay display;
        CallbackListener service(display);
        // What miravelctl listen tells in its metrics when the service runs it.
        service.setMoreMetrics([](PrometheusText& out) {
            // The label mode="service" is what sets this listener apart from the plain holder in
            // the test above. With it, the error has to name the systemd unit as well as the port.
            out.family("miravel_listener_info", "gauge", "How this listener runs.");
            out.sample("miravel_listener_info", {{"mode", "service"}}, 1);
        });
        service.setAddress(QStringLiteral("127.0.0.44"), 9901);
        QString error;
        QVERIFY2(service.start(&error), qPrintable(error));

        QWidget window;
        auto* button = new QPushButton(&window);
        new CallbackListenerPanel(button, new QPlainTextEdit(&window), &window);
        button->click();
        QCOMPARE(button->text(), QStringLiteral("开启监听服务"));
        QCOMPARE(Dialogs::shownErrors().size(), 1);
        QVERIFY2(Dialogs::shownErrors().front().contains(QStringLiteral("miravel-listen.service")),
                 qPrintable(Dialogs::shownErrors().front()));
        QVERIFY(Dialogs::shownErrors().front().contains(QStringLiteral("9901")));
    }

    void theWindowsListenerForwardsItsJournalToTheSinksOfTheSetting()
    {
        // The session lives as long as the test binary: the keyring's D-Bus connection ends the process when
        // its bus goes away.
        m_keyring = std::make_unique<KeyringSession>();
        QString error;
        QVERIFY2(m_keyring->start(&error), qPrintable(error));
        ScriptedPeer hook("127.0.0.45");
        hook.setDefaultReply(ScriptedReply{204, "No Content", ""});
        const QString url = QStringLiteral("http://127.0.0.45:%1/in").arg(hook.port());
        // The secret is filed under "forward/" followed by the sink's full URL. That URL contains
        // the port the hook was given, so the entry can be written only after the hook exists, and
        // it must match `url` exactly.
        QVERIFY2(KeyringPasswordStore().write(QStringLiteral("forward/http://127.0.0.45:%1/in").arg(hook.port()),
                                              QStringLiteral("window secret"), &error),
                 qPrintable(error));
        QTemporaryDir data;
        qputenv("MIRAVEL_DATA_DIR", data.path().toUtf8());
        qputenv("MIRAVEL_EVENT_JOURNAL", "1");
        // Two sinks separated by a blank. The ftp one is turned down with a memo line, and the
        // http one behind it must still get the record.
        qputenv("MIRAVEL_EVENT_FORWARD", (QStringLiteral("ftp://127.0.0.45/x ") + url).toUtf8());
        qputenv("MIRAVEL_EVENT_FORWARD_POLL_MS", "10");
        {
            // The inner scope destroys the window and its panel while the hook, the data directory
            // and the variables are still there.
            QWidget window;
            auto* button = new QPushButton(&window);
            auto* memo = new QPlainTextEdit(&window);
            auto* panel = new CallbackListenerPanel(button, memo, &window);
            button->click();
            QCOMPARE(button->text(), QStringLiteral("关闭监听服务"));
            QVERIFY(memo->toPlainText().contains(QStringLiteral("不转发到 ftp://127.0.0.45/x")));
            std::atomic<int> status{0};
            std::thread poster([&] {
                status =
                    rawExchange(panel->listener().port(), formPost("/attendance", "deviceKey=K&personId=W1&time=5"))
                        .status;
            });
            // Zero means that no answer has come yet; a real HTTP status is never 0.
            QTRY_VERIFY(status.load() != 0);
            poster.join();
            QCOMPARE(status.load(), 200);
            // Forwarding goes by way of the journal, apart from the reply to the device, so a
            // status of 200 does not mean that the hook has its request yet.
            QTRY_VERIFY_WITH_TIMEOUT(!hook.requests().empty(), 20000);
            const RecordedRequest request = hook.requests().front();
            QVERIFY(QByteArray::fromStdString(request.body).contains("\"personId\":\"W1\""));
            // The expected value is computed from the body exactly as the hook received it and
            // from the secret stored above, so a match shows that the window found the right
            // keyring entry.
            QCOMPARE(QByteArray::fromStdString(request.header("X-Miravel-Signature")),
                     WebhookSink::signature("window secret", QByteArray::fromStdString(request.body)));
            button->click();
        }
        // init() does not touch these four, so without the unset calls the panels of later tests
        // would journal and forward too.
        qunsetenv("MIRAVEL_EVENT_FORWARD");
        qunsetenv("MIRAVEL_EVENT_FORWARD_POLL_MS");
        qunsetenv("MIRAVEL_EVENT_JOURNAL");
        qunsetenv("MIRAVEL_DATA_DIR");
    }

    // Runs once after the last test. Resetting an empty pointer does nothing, so it also holds
    // when the forwarding test was not selected.
    void cleanupTestCase() { m_keyring.reset(); }

    void stoppingWhileARecordWaitsForTheGuiThreadDropsIt_data()
    {
        QTest::addColumn<bool>("closeWindow");
        QTest::newRow("button") << false;
        QTest::newRow("window closed") << true;
    }

    // Stops the panel, by its button or by deleting its window, while a posted record is still
    // waiting to be shown. The sender must see its connection close without a reply, and the
    // record must not turn up in the memo afterwards.
    void stoppingWhileARecordWaitsForTheGuiThreadDropsIt()
    {
        QFETCH(bool, closeWindow);
        // On the heap, so that the test chooses the moment it dies; the button and the memo go
        // with it as its children.
        auto* window = new QWidget;
        auto* button = new QPushButton(window);
        auto* memo = new QPlainTextEdit(window);
        auto* panel = new CallbackListenerPanel(button, memo, window);
        button->click();
        const quint16 port = panel->listener().port();
        const int before = memo->blockCount();

        std::atomic<bool> noReply{false};
        std::thread poster([&] {
            const int s = connectTo(port);
            const std::string request = formPost("/attendance", "personId=P&time=1");
            ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
            noReply = closesWithoutReply(s);
            ::close(s);
        });
        // No events are processed here, so the record waits for the GUI thread.
        while (panel->listener().waitingRecords() == 0)
            QThread::msleep(5);
        if (closeWindow) {
            delete window;
        } else {
            button->click();
            QCOMPARE(button->text(), QStringLiteral("开启监听服务"));
        }
        // The poster returns once its connection is closed, and that follows from the stop above.
        // Joining before the stop would block the thread that has to do it.
        poster.join();
        QVERIFY(noReply.load());
        // Anything still queued for the GUI thread would run now, so the block count is compared
        // after this call. When the window is gone there is no memo left to look at.
        QCoreApplication::processEvents();
        if (!closeWindow) {
            QCOMPARE(memo->blockCount(), before);
            delete window;
        }
    }

    void tcpLinkButtonsMemoAndClients()
    {
        RecordServer server;
        qputenv("MIRAVEL_TCP_LINK_HOST", "127.0.0.1");
        qputenv("MIRAVEL_TCP_LINK_PORT", QByteArray::number(server.port()));
        QWidget page;
        auto make = [&](const char* name) {
            auto* b = new QPushButton(&page);
            b->setObjectName(name);
            return b;
        };
        QPushButton* send = make("BitBtn20");
        QPushButton* connectButton = make("BitBtn22");
        QPushButton* disconnectButton = make("BitBtn23");
        QPushButton* clients = make("BitBtn26");
        auto* count = new QLineEdit(QStringLiteral("10"), &page);
        count->setObjectName("Edit6");
        auto* memo = new QPlainTextEdit(&page);
        memo->setObjectName("Memo1");
        auto* panel = new TcpLinkPanel({&page, connectButton, disconnectButton, clients, send, count, memo});
        QVERIFY(panel->tmrTcpLink());
        QCOMPARE(panel->tmrTcpLink()->objectName(), QStringLiteral("tmrTcpLink"));
        QVERIFY(!panel->tmrTcpLink()->isActive());
        QVERIFY(!disconnectButton->isEnabled());

        connectButton->click();
        QVERIFY(!connectButton->isEnabled());
        QVERIFY(disconnectButton->isEnabled());
        QVERIFY(server.waitForLines(0, 1));
        // The memo gets the device key, the person and the time joined by blanks, "K P T"; the
        // action number is not shown.
        server.pushLine(R"({"action":201,"deviceKey":"K","personGuid":"P","showTime":"T"})");
        QTRY_COMPARE(memo->toPlainText(), QStringLiteral("K P T"));

        // A drop reconnects and keeps the buttons as they were.
        server.closeConnections();
        QTRY_VERIFY(memo->toPlainText().contains(QStringLiteral("准备重连...")));
        // The server counts connections made so far, not those open: the dropped one and the
        // reconnect make 2.
        QTRY_COMPARE(server.connectionCount(), 2);
        QVERIFY(!connectButton->isEnabled());

        disconnectButton->click();
        QVERIFY(connectButton->isEnabled());
        QVERIFY(!disconnectButton->isEnabled());

        clients->click();
        // The box says 10, and 11 extra clients connect: with the 2 earlier connections that makes
        // 13, in step with extraClientCount() below.
        QTRY_COMPARE(server.connectionCount(), 13);
        count->setText(QStringLiteral("abc"));
        clients->click();
        QCOMPARE(Dialogs::shownErrors(), QStringList{QStringLiteral("'abc' is not a valid integer value")});
        // The text that is no number opened no further clients, so the count stays at 11.
        QCOMPARE(panel->link().extraClientCount(), 11);

        // The test record goes to the setting's URL; nothing is shown.
        const int lines = memo->blockCount();
        qputenv("MIRAVEL_TEST_RECORD_URL", "http://127.0.0.1:1/attendance");
        send->click();
        // The counter tells that the sending has ended, not that it worked. The memo must keep its
        // length either way.
        QTRY_COMPARE(panel->link().testRecordSender().finishedCount(), 1);
        QCOMPARE(memo->blockCount(), lines);
        qunsetenv("MIRAVEL_TEST_RECORD_URL");

        // A failed connect shows the error box, leaves connect enabled and starts no thread. The thread the
        // disconnect stopped is let go first: its reference clears on the GUI thread once it has ended.
        QTRY_VERIFY(!panel->link().receiveThread());
        server.stop();
        // The message about 'abc' is still in the list and would make the count below 2.
        Dialogs::clearShown();
        connectButton->click();
        QCOMPARE(Dialogs::shownErrors().size(), 1);
        QVERIFY(connectButton->isEnabled());
        QVERIFY(!panel->link().receiveThread());
    }

private:
    // Empty until the forwarding test fills it; as a member it outlives that test's own frame.
    std::unique_ptr<KeyringSession> m_keyring;
};

// The panels are widgets and need the application object this macro creates. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(IntakePanelsTest)
#include "IntakePanelsTest.moc"

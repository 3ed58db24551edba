/*
 * Drives the event log window and the console's menu as an operator would, by finding widgets
 * through their object names, and compares what the table, detail pane, clipboard and export then
 * hold. Events enter through SessionEvents, straight through its journal, or as a real HTTP post
 * to the listener. Rows reach the window with a delay, so the checks that depend on them wait with
 * the QTRY macros, which keep the event loop running. The tests share one temporary folder for
 * settings and data, and cleanup runs after each of them.
 */
#include "console/events/EventLogWindow.h"
#include "console/events/EventTableModel.h"
#include "console/events/SessionEvents.h"
#include "console/main/CallbackListenerPanel.h"
#include "console/main/TfrmFaceOpenDemo.h"
#include "console/shell/ConsoleShell.h"
#include "console/widgets/Dialogs.h"
#include "fleet/Inventory.h"
#include "intake/CallbackListener.h"
#include "intake/EventJournal.h"
#include "tests/intake/IntakeProbes.h"
#include "tests/support/QtTestWaits.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>

#include <thread>

namespace {

// Builds an accepted-looking event with fixed peer and device time. When no fields are given it
// fills in deviceKey and personId from the arguments, so a test that cares about fields passes its
// own list.
EventRecord sample(const char* kind, const char* device, const char* person, qint64 receivedUtcMs,
                   QList<EventField> fields = {})
{
    EventRecord e;
    e.kind = QString::fromLatin1(kind);
    e.deviceKey = QString::fromLatin1(device);
    e.personId = QString::fromUtf8(person);
    e.receivedUtcMs = receivedUtcMs;
    e.peer = QStringLiteral("127.0.11.7");
    e.deviceTime = QStringLiteral("0");
    e.fields = fields.isEmpty() ? QList<EventField>{{"deviceKey", e.deviceKey}, {"personId", e.personId}} : fields;
    return e;
}

// Takes the shown text of one column from top to bottom, so a comparison checks both the content
// and the order of the rows.
QStringList column(const EventTableModel* model, int column)
{
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row)
        texts.append(model->data(model->index(row, column)).toString());
    return texts;
}

}  // namespace

class EventLogWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test, and the environment must be set before a test creates its session,
    // window or shell. Port 0 leaves the choice to the system, so runs do not collide on a fixed
    // port; the last test asks the listener which one it got.
    void init()
    {
        QVERIFY(m_dir.isValid());
        qputenv("MIRAVEL_DATA_DIR", m_dir.path().toLocal8Bit());
        qputenv("MIRAVEL_SETTINGS", m_dir.filePath(QStringLiteral("miravel.ini")).toLocal8Bit());
        qputenv("MIRAVEL_LISTENER_HOST", "127.0.0.1");
        qputenv("MIRAVEL_LISTENER_PORT", "0");
        Dialogs::setTestMode(true);
    }

    void cleanup()
    {
        // The folder outlives a single test, so a journal or a remembered setting left here would
        // show up in the next one.
        QFile::remove(m_dir.filePath(QStringLiteral("events.db")));
        QFile::remove(m_dir.filePath(QStringLiteral("miravel.ini")));
    }

    void liveRowsFollowTheFilters()
    {
        SessionEvents events;
        EventLogWindow window(&events);
        // The three events lie 3, 2 and 1 seconds back, so that the time filters further down can
        // cut between them.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        events.record(sample("attendance", "A", "张三", now - 3000));
        events.record(sample("heartbeat", "A", "", now - 2000));
        events.record(sample("attendance", "B", "P2", now - 1000));
        QTRY_COMPARE(window.model()->rowCount(), 3);

        auto* kind = window.findChild<QComboBox*>(QStringLiteral("cbbKind"));
        // Chosen by the kind's stored code and not by its label, which is Chinese in the window.
        kind->setCurrentIndex(kind->findData(QStringLiteral("attendance")));
        QCOMPARE(column(window.model(), EventTableModel::Person), (QStringList{"张三", "P2"}));

        window.findChild<QLineEdit*>(QStringLiteral("edtDevice"))->setText(QStringLiteral("B"));
        QTRY_COMPARE(column(window.model(), EventTableModel::Person), QStringList{"P2"});
        // A new event that passes the filter shows at once; one that does not stays out.
        events.record(sample("attendance", "B", "P9", now));
        events.record(sample("attendance", "A", "P8", now));
        // Both new events are attendance, so the device filter alone keeps P8 out.
        QTRY_COMPARE(column(window.model(), EventTableModel::Person), (QStringList{"P2", "P9"}));

        window.findChild<QLineEdit*>(QStringLiteral("edtDevice"))->clear();
        window.findChild<QLineEdit*>(QStringLiteral("edtPerson"))->setText(QStringLiteral("张三"));
        QTRY_COMPARE(column(window.model(), EventTableModel::Person), QStringList{"张三"});

        window.findChild<QLineEdit*>(QStringLiteral("edtPerson"))->clear();
        kind->setCurrentIndex(0);
        auto* since = window.findChild<QDateTimeEdit*>(QStringLiteral("dtpSince"));
        // A lower limit of now - 1500 drops the events at now - 3000 and now - 2000 and keeps P2
        // at now - 1000 and the two at now.
        since->setDateTime(QDateTime::fromMSecsSinceEpoch(now - 1500));
        window.findChild<QCheckBox*>(QStringLiteral("chkSince"))->setChecked(true);
        QTRY_COMPARE(column(window.model(), EventTableModel::Person), (QStringList{"P2", "P9", "P8"}));
        auto* until = window.findChild<QDateTimeEdit*>(QStringLiteral("dtpUntil"));
        // With the upper limit at now - 500 as well, only now - 1000 lies between the two, which
        // is P2.
        until->setDateTime(QDateTime::fromMSecsSinceEpoch(now - 500));
        window.findChild<QCheckBox*>(QStringLiteral("chkUntil"))->setChecked(true);
        QTRY_COMPARE(column(window.model(), EventTableModel::Person), QStringList{"P2"});
        QCOMPARE(column(window.model(), EventTableModel::Kind), QStringList{QStringLiteral("识别记录")});
    }

    void theDeviceFilterTakesANameAnAddressOrAnyPartOfASerial_data()
    {
        // Each row gives a text for the device filter and the persons left over, in sorted order
        // because the test sorts what it reads.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("persons");
        // The name stands for the device in the inventory, whose serial ends in 1, and finds both
        // its live event and the one from the journal.
        QTest::newRow("device list name, any letter case") << "east-gate" << QStringList{"P-A", "P-A-old"};
        QTest::newRow("address") << "10.0.0.8" << QStringList{"P-B"};
        QTest::newRow("end of a serial") << "0000002" << QStringList{"P-B"};
        QTest::newRow("start of a serial, lower case") << "84e0f42" << QStringList{"P-A", "P-A-old", "P-B"};
        // An address must be typed in full: 10.0.0 begins all three peer addresses and still finds
        // nothing.
        QTest::newRow("part of an address only") << "10.0.0" << QStringList{};
        QTest::newRow("nothing typed") << "" << QStringList{"P-A", "P-A-old", "P-B", "P-C"};
    }

    void theDeviceFilterTakesANameAnAddressOrAnyPartOfASerial()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, persons);
        // The device list is filled before the window exists, so the name East-Gate can be
        // resolved as soon as it is typed.
        Inventory inventory;
        QString error;
        QVERIFY2(inventory.open(Inventory::defaultPath(), &error), qPrintable(error));
        FleetDevice gate;
        gate.name = QStringLiteral("East-Gate");
        gate.ip = QStringLiteral("10.0.0.7");
        gate.serial = QStringLiteral("84E0F42000000001");
        QVERIFY2(inventory.add(gate, &error), qPrintable(error));
        // Works on its own copy of the event, so the peer address can be changed in the middle of
        // an expression.
        const auto at = [](EventRecord e, const char* peer) {
            e.peer = QString::fromLatin1(peer);
            return e;
        };
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        SessionEvents events;
        QVERIFY2(events.setJournalOn(true, &error), qPrintable(error));
        // From an earlier session: only the journal's query finds it.
        QVERIFY(
            events.journal()->append(at(sample("heartbeat", "84E0F42000000001", "P-A-old", now - 60000), "10.0.0.7")));
        EventLogWindow window(&events);
        events.record(at(sample("attendance", "84E0F42000000001", "P-A", now), "10.0.0.7"));
        events.record(at(sample("attendance", "84E0F42000000002", "P-B", now), "10.0.0.8"));
        events.record(at(sample("attendance", "OTHER-9", "P-C", now), "10.0.0.9"));
        // One event comes from the journal and three are live; the filter is typed only once all
        // four are there, so an early empty table cannot pass for a result.
        QTRY_COMPARE(window.model()->rowCount(), 4);
        window.findChild<QLineEdit*>(QStringLiteral("edtDevice"))->setText(typed);
        const auto shown = [&] {
            QStringList texts = column(window.model(), EventTableModel::Person);
            // The journal's rows and the live ones need not arrive in a fixed order, and this test
            // is only about which of them are shown.
            texts.sort();
            return texts;
        };
        // Waits for a running query first; otherwise a row that expects the list unchanged could
        // be compared before the new filter has taken effect.
        QTRY_VERIFY(window.isIdle());
        QTRY_COMPARE(shown(), persons);
        events.journal()->close();
        // Each data row adds the same device again, so the list has to start without it.
        QFile::remove(Inventory::defaultPath());
    }

    void serialsAreShownWholeInTheTableTooltipAndCopy()
    {
        SessionEvents events;
        EventLogWindow window(&events);
        window.show();
        const QString serial = QStringLiteral("84E0F42000000001");
        events.record(sample("heartbeat", "84E0F42000000001", "", QDateTime::currentMSecsSinceEpoch()));
        QTRY_COMPARE(window.model()->rowCount(), 1);
        auto* table = window.findChild<QTableView*>(QStringLiteral("tblEvents"));
        QCOMPARE(window.model()->data(window.model()->index(0, EventTableModel::Device)).toString(), serial);
        // The default width has to hold the full serial in the table's own font, with some room to
        // spare.
        QVERIFY(table->columnWidth(EventTableModel::Device) > table->fontMetrics().horizontalAdvance(serial));
        QCOMPARE(table->textElideMode(), Qt::ElideMiddle);  // when the operator narrows it: both ends stay

        // Narrowed, the tooltip and a copy still carry the whole serial.
        table->setColumnWidth(EventTableModel::Device, 40);
        const QRect cell = table->visualRect(window.model()->index(0, EventTableModel::Device));
        // Sent straight to the viewport, so the test needs no real mouse resting over the cell;
        // the event carries both the local and the screen position.
        QHelpEvent help(QEvent::ToolTip, cell.center(), table->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(table->viewport(), &help);
        QTRY_COMPARE(QToolTip::text(), serial);
        table->selectRow(0);
        // Emptied first, so that text left by something else cannot satisfy the check after the
        // copy.
        QApplication::clipboard()->clear();
        QAction* copy = nullptr;
        for (QAction* action : table->actions())
            if (action->shortcut() == QKeySequence(QKeySequence::Copy))
                copy = action;
        QVERIFY(copy);
        copy->trigger();
        // The copied row is split at its tabs and one cell must equal the serial, so a shortened
        // text with dots in the middle would fail.
        QVERIFY2(QApplication::clipboard()->text().split(QLatin1Char('\t')).contains(serial),
                 qPrintable(QApplication::clipboard()->text()));
    }

    void theDetailPaneShowsEveryField()
    {
        SessionEvents events;
        EventLogWindow window(&events);
        // The flag field is built with a third value of false and appears in the pane as a bare
        // name, without an equals sign. The rejected event gets one more line at the end, with the
        // reason.
        EventRecord rejected = sample("attendance", "A", "", 1000,
                                      {{"deviceKey", "A"}, {"time", "soon"}, {"flag", "", false}, {"extra", "一"}});
        rejected.accepted = false;
        rejected.reason = QStringLiteral("time is not an integer");
        events.record(rejected);
        QTRY_COMPARE(window.model()->rowCount(), 1);
        auto* table = window.findChild<QTableView*>(QStringLiteral("tblEvents"));
        // Making a row current is what fills the pane; no click is needed.
        table->setCurrentIndex(window.model()->index(0, 0));
        QCOMPARE(window.findChild<QPlainTextEdit*>(QStringLiteral("mmoDetail"))->toPlainText(),
                 QStringLiteral("deviceKey=A\ntime=soon\nflag\nextra=一\n拒收原因：time is not an integer"));
    }

    void csvExportWritesTheFilteredRowsWithABom()
    {
        SessionEvents events;
        EventLogWindow window(&events);
        events.record(sample("attendance", "A", "张三", 1000, {{"note", "a,b"}}));
        events.record(sample("heartbeat", "A", "", 2000));
        QTRY_COMPARE(window.model()->rowCount(), 2);
        auto* kind = window.findChild<QComboBox*>(QStringLiteral("cbbKind"));
        // Leaves one of the two events in the table, and the export must follow the table and not
        // the whole session.
        kind->setCurrentIndex(kind->findData(QStringLiteral("attendance")));

        const QString path = m_dir.filePath(QStringLiteral("export.csv"));
        // Stands in for the operator's choice in the file dialog and has to be set before the
        // click. The file is read right after it, so the export must be finished when click
        // returns.
        Dialogs::setNextFileName(path);
        window.findChild<QPushButton*>(QStringLiteral("btnExport"))->click();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        // The three bytes of the mark are skipped, and a split at the line feed leaves the
        // carriage return on each line, which is why the expected lines end in one.
        const QList<QByteArray> lines = bytes.mid(3).split('\n');
        QCOMPARE(lines.size(), 3);  // header, one row, and the empty rest after the last CRLF
        QCOMPARE(lines[0], QByteArray("id,received,kind,peer,deviceKey,personId,time,status,reason,fields\r"));
        // The line opens with an empty id, 1000 ms is written as one second past the epoch in UTC,
        // and the reason between the last commas is empty. The fields are a JSON array of name and
        // value pairs; since it contains commas and quotes, the cell is quoted and each quote
        // inside is doubled.
        QCOMPARE(lines[1],
                 QString::fromUtf8(",1970-01-01T00:00:01.000Z,attendance,127.0.11.7,A,张三,0,accepted,,"
                                   "\"[[\"\"note\"\",\"\"a,b\"\"]]\"\r")
                     .toUtf8());
        QVERIFY(Dialogs::shownErrors().isEmpty());

        // A place that cannot be written is reported, not ignored.
        Dialogs::setNextFileName(m_dir.filePath(QStringLiteral("no/such/folder/x.csv")));
        window.findChild<QPushButton*>(QStringLiteral("btnExport"))->click();
        QCOMPARE(Dialogs::shownErrors().size(), 1);
    }

    void withTheJournalOnOlderEventsShowAndHealthIsKept()
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        {
            // Written by a journal object of its own, which is gone before the session starts, so
            // the event counts as one from an earlier run.
            EventJournal journal;
            QVERIFY(journal.open(EventJournal::defaultPath(), nullptr));
            QVERIFY(journal.append(sample("attendance", "OLD", "P0", now - 60000)));
        }
        SessionEvents events;
        EventLogWindow window(&events);
        // The old event is on disk, but with the journal off the window shows only this session's
        // events.
        QCOMPARE(window.model()->rowCount(), 0);
        auto* journal = window.findChild<QCheckBox*>(QStringLiteral("chkJournal"));
        QVERIFY(!journal->isChecked());
        // Turning the journal on must bring the stored event into the window that is already open.
        journal->click();
        QVERIFY(events.journalOn());
        QTRY_COMPARE(column(window.model(), EventTableModel::Person), QStringList{"P0"});
        QTRY_VERIFY(window.isIdle());
        QCOMPARE(SessionEvents::journalWanted(), true);  // remembered in the settings file

        // Heartbeats written meanwhile give the device's health.
        QVERIFY(events.journal()->append(
            sample("heartbeat", "OLD", "", now, {{"ip", "10.0.0.8"}, {"personCount", "5"}, {"faceCount", "4"}})));
        auto* health = window.findChild<QTableWidget*>(QStringLiteral("tblHealth"));
        events.record(
            sample("heartbeat", "OLD", "", now, {{"ip", "10.0.0.8"}, {"personCount", "5"}, {"faceCount", "4"}}));
        // The row and its address may arrive late, so both are waited for; the cells after that
        // are read at once.
        QTRY_COMPARE(health->rowCount(), 1);
        QTRY_COMPARE(health->item(0, 1)->text(), QStringLiteral("10.0.0.8"));
        QCOMPARE(health->item(0, 3)->text(), QStringLiteral("5"));
        QCOMPARE(health->item(0, 5)->text(), QStringLiteral("在线"));

        journal->click();
        QVERIFY(!events.journalOn());
        // Switching off is remembered too, so the next start does not turn the journal on again.
        QCOMPARE(SessionEvents::journalWanted(), false);
    }

    void theMenuOpensTheViewAndListenerEventsArriveLive()
    {
        ConsoleShell shell;
        TfrmFaceOpenDemo& form = shell.mainWindow();
        QAction* open = form.findChild<QAction*>(QStringLiteral("actEventLog"));
        QVERIFY(open);
        QCOMPARE(open->text(), QStringLiteral("事件记录…"));
        // The action must hang in the tools menu as well, not just exist somewhere under the form.
        QVERIFY(shell.toolsMenu()->actions().contains(open));
        open->trigger();
        auto* window = form.findChild<EventLogWindow*>(QStringLiteral("EventLogWindow"));
        QVERIFY(window);
        QVERIFY(window->isVisible());
        open->trigger();  // the same window again, not a second one
        QCOMPARE(form.findChildren<EventLogWindow*>().size(), 1);

        auto* panel = form.findChild<CallbackListenerPanel*>();
        QVERIFY(panel);
        // Starts the listener, so the port is asked for only after this click.
        form.findChild<QPushButton*>(QStringLiteral("BitBtn46"))->click();
        const quint16 port = panel->listener().port();
        std::atomic<int> status{0};
        // The exchange blocks until the reply has come, while this thread has to keep the event
        // loop running for the row to appear; hence a second thread, with the status in an atomic.
        std::thread poster(
            [&] { status = rawExchange(port, formPost("/attendance", "deviceKey=K&personId=P1&time=0")).status; });
        QTRY_COMPARE(window->model()->rowCount(), 1);
        QTRY_COMPARE(status.load(), 200);
        // The thread writes to a local of this function, so it must have ended before the function
        // returns.
        poster.join();
        QCOMPARE(column(window->model(), EventTableModel::Device), QStringList{"K"});
    }

private:
    QTemporaryDir m_dir;
};

// Supplies a main that creates the application object the widgets need and then runs the private
// slots as tests.
QTEST_MAIN(EventLogWindowTest)
#include "EventLogWindowTest.moc"

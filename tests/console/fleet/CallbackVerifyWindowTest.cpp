/*
 * Checks that the preview of a console settings run tells served callback URLs from unserved ones,
 * and that a served one is proven by a real heartbeat. One simulator, one inventory entry and one
 * console shell go through two rounds: with the listener off the preview warns and is rejected,
 * with it on the preview is accepted and the run is followed to its report. The environment has to
 * be set before the shell is built, and the port in the console's URL boxes must match the
 * listener's.
 */
#include "console/fleet/FleetRunDialog.h"
#include "console/fleet/FleetWindow.h"
#include "console/main/TfrmFaceOpenDemo.h"
#include "console/shell/ConsoleShell.h"
#include "console/widgets/Dialogs.h"
#include "fleet/Inventory.h"
#include "sim/TerminalState.h"
#include "tests/support/KeyringSession.h"
#include "tests/support/QtTestWaits.h"
#include "tests/support/SimGroup.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

// "Apply console settings" against a simulator on 127.0.12.130 that heartbeats every 300 ms, with the window's
// own listener on 127.0.0.1:9931: the preview marks callback URLs nothing here serves, and a run through the
// running listener is verified by the heartbeat that comes.
namespace {

const QString kPass = QStringLiteral("verify-pass");
// Used both for the listener's environment setting and for the rewritten URL boxes; if the two
// differed, the second preview would still be marked.
constexpr int kPort = 9931;

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

}  // namespace

class CallbackVerifyWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void aCallbackNothingServesIsMarkedAndAServedOneIsVerified();

private:
    // Returns null when no preview is open. The lookup goes by object name, so an earlier preview
    // has to be gone before the next one is sought.
    QDialog* preview(FleetWindow* window) const
    {
        return window->findChild<QDialog*>(QStringLiteral("RunPreviewDialog"));
    }

    // Started in initTestCase() and held as a member, so the keyring outlives the shell and
    // windows that the test creates.
    std::unique_ptr<KeyringSession> m_keyring;
    QTemporaryDir m_data;
};

void CallbackVerifyWindowTest::initTestCase()
{
    m_keyring = std::make_unique<KeyringSession>();
    QString error;
    QVERIFY2(m_keyring->start(&error), qPrintable(error));
    qputenv("MIRAVEL_KEYRING_SERVICE", "Miravel callback verify test");
    qputenv("MIRAVEL_DATA_DIR", m_data.path().toUtf8());
    qputenv("MIRAVEL_LISTENER_HOST", "127.0.0.1");
    qputenv("MIRAVEL_LISTENER_PORT", QByteArray::number(kPort));
    // At one heartbeat every 300 ms this leaves room for about 15000 / 300 = 50 of them, so a
    // single late one does not decide the result.
    qputenv("MIRAVEL_CALLBACK_VERIFY_MS", "15000");
    Dialogs::setTestMode(true);
}

void CallbackVerifyWindowTest::aCallbackNothingServesIsMarkedAndAServedOneIsVerified()
{
    SimGroup sims;
    SimOptions options = SimGroup::quiet("127.0.12.130", kPass.toStdString());
    options.heartbeatInterval = std::chrono::milliseconds(300);
    std::string simError;
    QVERIFY2(sims.start(options, &simError), simError.c_str());
    {
        // The block closes this inventory before the shell is built.
        Inventory inventory;
        QString error;
        QVERIFY2(inventory.open(Inventory::defaultPath(), &error), qPrintable(error));
        FleetDevice device;
        device.name = QStringLiteral("gate");
        device.ip = QStringLiteral("127.0.12.130");
        QVERIFY2(inventory.add(device, &error), qPrintable(error));
    }
    ConsoleShell shell;
    TfrmFaceOpenDemo& console = shell.mainWindow();
    console.show();
    for (const char* box : {"edtUrl", "edtHeartBeat", "edtImgReg"}) {
        auto* edit = console.findChild<QLineEdit*>(QString::fromLatin1(box));
        QVERIFY(edit);
        // Only the port changes, ":9901/" to ":9931/"; host and path stay as the console filled
        // them in.
        edit->setText(edit->text().replace(QStringLiteral(":9901/"), QStringLiteral(":%1/").arg(kPort)));
    }
    FleetWindow* window = shell.openFleetWindow();
    window->findChild<QLineEdit*>(QStringLiteral("edtRunPassword"))->setText(kPass);

    // The listener is off: every callback URL is marked, and going on takes "send anyway".
    window->findChild<QPushButton*>(QStringLiteral("btnFleetApplyConsole"))->click();
    // The click returns with the preview still open, so the test can inspect it and answer it
    // afterwards.
    QDialog* shown = preview(window);
    QVERIFY(shown);
    // isVisibleTo() asks whether the label would show within the dialog, whatever the dialog's own
    // state on screen.
    QVERIFY(shown->findChild<QLabel*>(QStringLiteral("lblCallbackWarning"))->isVisibleTo(shown));
    QCOMPARE(shown->findChild<QPushButton*>(QStringLiteral("btnPreviewGoOn"))->text(), u("仍然发送"));
    const QList<QTreeWidgetItem*> marks = shown->findChild<QTreeWidget*>(QStringLiteral("previewTree"))
                                              ->findItems(u("本机无人接收"), Qt::MatchExactly | Qt::MatchRecursive, 0);
    // One mark for each of the three URL boxes rewritten above.
    QCOMPARE(marks.size(), 3);
    QVERIFY(marks.first()->text(1).contains(QStringLiteral("127.0.0.1:%1").arg(kPort)));
    QMetaObject::invokeMethod(shown, "reject");
    // Polling runs the event loop until the dialog is gone; otherwise the next preview() could
    // return the old one.
    QTRY_VERIFY(!preview(window));
    QVERIFY(sims[0]->state().settingsSnapshot().value(QLatin1String("heartBeat")).toString().isEmpty());

    // With the listener running the same URLs are served: nothing is marked, and the heartbeat that comes
    // through them verifies the callbacks.
    console.listenerButton()->click();
    // The caption changes only if the listener really started, which the rest of the test depends
    // on.
    QVERIFY(console.listenerButton()->text() != u("开启监听服务"));
    window->findChild<QPushButton*>(QStringLiteral("btnFleetApplyConsole"))->click();
    shown = preview(window);
    QVERIFY(shown);
    QVERIFY(!shown->findChild<QLabel*>(QStringLiteral("lblCallbackWarning"))->isVisibleTo(shown));
    QCOMPARE(shown->findChild<QPushButton*>(QStringLiteral("btnPreviewGoOn"))->text(), u("继续发送"));
    QMetaObject::invokeMethod(shown, "accept");
    QTRY_VERIFY(window->lastRunDialog());
    FleetRunDialog* run = window->lastRunDialog();
    // Not running is also true of a run that has not begun, so the report must hold a terminal
    // too. The 30 s limit is twice the verification time set in initTestCase().
    QTRY_VERIFY_WITH_TIMEOUT(!run->isRunning() && !run->report().terminals.isEmpty(), 30000);
    const TerminalSummary& gate = run->report().terminals.first();
    QCOMPARE(gate.extra.value(QLatin1String("callbacks")).toString(), QStringLiteral("verified"));
    auto* table = run->findChild<QTableWidget*>();
    QVERIFY(table);
    QVERIFY2(table->item(0, 4)->text().contains(u("回调已验证（心跳于")), qPrintable(table->item(0, 4)->text()));
    QVERIFY(run->findChild<QLabel*>(QStringLiteral("runSummary"))->text().contains(u("回调：1 台已验证，0 台")));
}

QTEST_MAIN(CallbackVerifyWindowTest)
#include "CallbackVerifyWindowTest.moc"

/*
 * Runs fleet jobs from the fleet window against simulators and scripted peers, then compares three
 * views of each run: the report, the tables on screen, and what the terminals received or kept.
 * Most tests follow one path: add devices, open the fleet window, enter a run password, press a
 * button, answer the preview if the job has one, and wait for the run dialog's report. Simulators
 * check passwords and store settings, while scripted peers record raw requests or stay silent.
 * Environment variables changed within a test are unset again before its final checks.
 */
#include "console/fleet/FleetDeviceDialog.h"
#include "console/fleet/FleetRunDialog.h"
#include "console/fleet/FleetScanDialog.h"
#include "console/fleet/FleetWindow.h"
#include "console/main/DeviceSession.h"
#include "console/main/TfrmFaceOpenDemo.h"
#include "console/main/TfrmIdentifyModel.h"
#include "console/shell/ConsoleShell.h"
#include "console/widgets/Dialogs.h"
#include "console/widgets/FullTextCells.h"
#include "fleet/Inventory.h"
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
#include <tuple>

// The fleet window's runs (console settings, plans, previews, retries, cancels) on the offscreen platform with
// real simulators and peers on 127.0.12.96 to .127.
class FleetRunWindowTest : public QObject, private FleetWindowSteps {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void consoleSettingsProfileSendsWhatTheButtonsSend();
    void applyConsoleSettingsThenRetryFailed();
    void previewShowsTheCallbackUrlsTheTerminalsReceive_data();
    void previewShowsTheCallbackUrlsTheTerminalsReceive();
    void cancelledPreviewSendsNothing();
    void aPlanIsPreviewedBeforeItRuns();
    void aRefusalIsShownInWordsAndTheTerminalMarkedFailed();
    void lastResultsInWordsAndSerialsFromTheRun();
    void cancelInTheMiddleOfARun();
    void retryFailedReadsThePasswordsAfresh();
    void closingDuringAPasswordChangeKeepsWhatTheTerminalsTook();
};

void FleetRunWindowTest::initTestCase()
{
    QString error;
    QVERIFY2(m_window.startKeyring("Miravel window test", &error), qPrintable(error));
    // Retries follow each other almost at once, so the runs that are meant to fail do not slow the
    // suite.
    qputenv("MIRAVEL_FLEET_RETRY_BACKOFF_MS", "1");
}

void FleetRunWindowTest::init()
{
    QString error;
    QVERIFY2(m_window.open(true, &error), qPrintable(error));
}

void FleetRunWindowTest::cleanup()
{
    m_window.close();
}

// Sends the same console boxes along two ways, by pressing the console's buttons towards one peer
// and by running settingsProfile() as a plan towards the other, and requires equal request bodies
// path by path. A setting added to only one of the two ways breaks this test.
void FleetRunWindowTest::consoleSettingsProfileSendsWhatTheButtonsSend()
{
    ScriptedPeer buttons("127.0.12.110", 8090);
    ScriptedPeer profile("127.0.12.111", 8090);
    QTemporaryDir pictures;
    const QString logo = pictures.filePath(QStringLiteral("logo.jpg"));
    const QString background = pictures.filePath(QStringLiteral("bg.jpg"));
    QVERIFY(TestPictures::write(logo, TestPictures::jpeg(Qt::red)));
    QVERIFY(TestPictures::write(background, TestPictures::jpeg(Qt::blue, 200, 120)));

    // Boxes changed from their start values, a Chinese text and a multi-line one among them.
    m_window.main()->findChild<QLineEdit*>(QStringLiteral("edtcompanyName"))->setText(u("东门 \"A\" & 1"));
    m_window.main()->findChild<QLineEdit*>(QStringLiteral("edtidentifyScores"))->setText(QStringLiteral("91"));
    m_window.main()->findChild<QComboBox*>(QStringLiteral("cbbRecRank"))->setCurrentIndex(1);
    m_window.main()->findChild<QComboBox*>(QStringLiteral("cbbScreenOrt"))->setCurrentIndex(1);
    m_window.main()->findChild<QPlainTextEdit*>(QStringLiteral("Memo2"))->setPlainText(u("欢迎\n光临"));
    // Fixed once for both ways, so the callback URLs in the two recordings can be compared byte
    // for byte.
    QVERIFY(m_window.main()->setCallbackHost(QStringLiteral("127.0.0.1")));
    m_window.main()->findChild<QLineEdit*>(QStringLiteral("edtIP"))->setText(QStringLiteral("127.0.12.110"));
    m_window.main()->findChild<QLineEdit*>(QStringLiteral("edtNewPass"))->setText(kPass);
    press("BitBtn48");
    // The name must be set before the click, because the click is what asks for a file.
    Dialogs::setNextFileName(logo);
    find<QPushButton>(m_window.main(), QStringLiteral("BitBtn45"))->click();
    Dialogs::setNextFileName(background);
    find<QPushButton>(m_window.main(), QStringLiteral("BitBtn75"))->click();
    for (const char* name :
         {"BitBtn35", "BitBtn40", "BitBtn74", "BitBtn42", "BitBtn39", "BitBtn64", "BitBtn65", "BitBtn36", "BitBtn76"})
        press(name);
    // Connected ahead of the BitBtn81 click, since that click opens the dialog. The zero timer
    // puts off pressing btnSetting until the signal handler has returned and an event loop runs,
    // when the dialog is ready to take the click.
    const auto opening =
        connect(m_window.main(), &TfrmFaceOpenDemo::identifyModelOpening, this, [](TfrmIdentifyModel* dialog) {
            QTimer::singleShot(0, dialog,
                               [dialog] { dialog->findChild<QPushButton*>(QStringLiteral("btnSetting"))->click(); });
        });
    find<QPushButton>(m_window.main(), QStringLiteral("BitBtn81"))->click();
    // Without this the handler would go on answering each later opening of the dialog.
    disconnect(opening);
    // The presses are worked off by the session, so the requests may be counted only once it is
    // idle.
    QTRY_VERIFY_WITH_TIMEOUT(!m_window.main()->session()->isBusy(), 20000);
    QCOMPARE(buttons.requests().size(), size_t(10));

    Plan plan;
    // Read after the presses with the boxes unchanged, so both ways start from the same values.
    plan.steps = m_window.main()->settingsProfile();
    QCOMPARE(plan.steps.size(), 10);
    QString error;
    QVERIFY2(plan.check(&error), qPrintable(error));
    FleetTarget target;
    target.name = QStringLiteral("profile");
    target.ip = QStringLiteral("127.0.12.111");
    target.password = kPass;
    // The engine runs here without a window, and run() hands back the finished report, so the
    // peer's recording is complete on the next line.
    JobEngine engine;
    PlanTask task(plan);
    const JobReport report = engine.run({target}, task);
    QVERIFY(report.allSucceeded());

    // Keyed by request path, which makes the comparison independent of the order of sending. If a
    // path came twice, the last body would count.
    std::map<std::string, std::string> pressed;
    for (const RecordedRequest& request : buttons.requests())
        pressed[request.target] = request.body;
    std::map<std::string, std::string> sent;
    for (const RecordedRequest& request : profile.requests())
        sent[request.target] = request.body;
    // Equal sizes, together with every pressed path being found in the other map, mean that both
    // ways used exactly the same paths.
    QCOMPARE(sent.size(), pressed.size());
    for (const auto& [path, body] : pressed) {
        // This has to come before the lookup below, as operator[] would insert an empty body for a
        // missing path and hide the real cause.
        QVERIFY2(sent.count(path), path.c_str());
        QVERIFY2(sent[path] == body, path.c_str());
    }
    QVERIFY(pressed["/setIdentifyCallBack"].find("127.0.0.1%3A9901%2Fattendance") != std::string::npos);

    // Saved from the fleet window as a plan file, the profile reads back step for step.
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("profile.json"));
    Dialogs::setNextFileName(saved);
    find<QPushButton>(openFleetWindow(), QStringLiteral("btnFleetSaveProfile"))->click();
    const std::optional<Plan> read = Plan::load(saved, &error);
    QVERIFY2(read.has_value(), qPrintable(error));
    QCOMPARE(read->steps.size(), plan.steps.size());
    for (qsizetype i = 0; i < plan.steps.size(); ++i) {
        QCOMPARE(read->steps[i].op, plan.steps[i].op);
        auto expected = plan.steps[i].args;
        auto got = read->steps[i].args;
        // The order of the steps matters and is compared by index; the order of the arguments
        // within a step does not, so both lists are sorted first.
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        QCOMPARE(got, expected);
    }
}

// Two simulators take the settings and a third address has nothing behind it, so one run gives
// both outcomes. The retry must then leave the two finished terminals alone.
void FleetRunWindowTest::applyConsoleSettingsThenRetryFailed()
{
    SimGroup sims;
    std::string error;
    QVERIFY(sims.start("127.0.12.100", kPass.toStdString(), &error));
    QVERIFY(sims.start("127.0.12.101", kPass.toStdString(), &error));
    addDevice(QStringLiteral("a"), QStringLiteral("127.0.12.100"));
    addDevice(QStringLiteral("b"), QStringLiteral("127.0.12.101"));
    addDevice(QStringLiteral("gone"), QStringLiteral("127.0.12.127"));
    m_window.main()->findChild<QLineEdit*>(QStringLiteral("edtcompanyName"))->setText(u("西门"));
    FleetWindow* window = openFleetWindow();
    find<QLineEdit>(window, QStringLiteral("edtRunPassword"))->setText(kPass);
    find<QPushButton>(window, QStringLiteral("btnFleetApplyConsole"))->click();
    answerPreview(window, true);
    FleetRunDialog* dialog = window->lastRunDialog();
    QVERIFY(dialog);
    JobReport report = finishedReport(dialog);
    // The report and the run table keep the order in which the devices were added, so index 2 is
    // "gone" throughout this test.
    QCOMPARE(report.terminals.size(), 3);
    QCOMPARE(report.terminals[0].outcome, TerminalOutcome::Succeeded);
    QCOMPARE(report.terminals[1].outcome, TerminalOutcome::Succeeded);
    QCOMPARE(report.terminals[2].outcome, TerminalOutcome::Failed);
    // Searches the whole snapshot as UTF-8 JSON text, so the check does not depend on the key the
    // simulator stores the name under.
    QVERIFY(QJsonDocument(sims.at(0).state().settingsSnapshot()).toJson().contains(u("西门").toUtf8()));
    auto* runTable = find<QTableWidget>(dialog, QStringLiteral("runTable"));
    QCOMPARE(runTable->item(2, 2)->text(), u("失败"));
    QVERIFY(find<QPushButton>(dialog, QStringLiteral("btnRetryFailed"))->isEnabled());
    // The device list shows the last result.
    auto* table = find<QTableWidget>(window, QStringLiteral("deviceTable"));
    // The list may be refreshed a little after the run ends, so the first cell is polled; the next
    // one is read from the same refresh.
    QTRY_VERIFY(table->item(1, 8)->text().startsWith(u("成功")));
    QVERIFY(table->item(2, 8)->text().startsWith(u("失败")));

    find<QPushButton>(dialog, QStringLiteral("btnRetryFailed"))->click();
    // Checked at once after the click, so that the wait below cannot be satisfied by the state
    // from before the retry.
    QVERIFY(dialog->isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isRunning(), 30000);
    report = dialog->report();
    // Skipped rather than Succeeded: the retry report still lists all three terminals but shows
    // that these two were not sent to again.
    QCOMPARE(report.terminals[0].outcome, TerminalOutcome::Skipped);
    QCOMPARE(report.terminals[1].outcome, TerminalOutcome::Skipped);
    QCOMPARE(report.terminals[2].outcome, TerminalOutcome::Failed);

    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("report.csv"));
    Dialogs::setNextFileName(saved);
    find<QPushButton>(dialog, QStringLiteral("btnSaveReport"))->click();
    QString readError;
    const std::optional<JobReport> read = JobReport::read(saved, &readError);
    QVERIFY2(read.has_value(), qPrintable(readError));
    // The variable was assigned again after the retry, so the saved file is compared with the
    // retry's report and not with the first run's.
    QCOMPARE(read->steps.size(), report.steps.size());
}

void FleetRunWindowTest::previewShowsTheCallbackUrlsTheTerminalsReceive_data()
{
    // The first two columns are inputs, to the environment and to the URL boxes. The last two are
    // what the preview must show: the host used, and a text saying where it came from.
    QTest::addColumn<QString>("listenerHost");
    QTest::addColumn<QString>("typedHost");
    QTest::addColumn<QString>("expectedHost");
    QTest::addColumn<QString>("source");
    // The listener's own address wins over whatever the boxes say: a terminal posting elsewhere never reaches it.
    QTest::newRow("listener address") << "127.0.12.120"
                                      << "127.0.0.1"
                                      << "127.0.12.120"
                                      << "listener_host";
    QTest::newRow("typed address of this PC") << "0.0.0.0"
                                              << "127.0.12.121"
                                              << "127.0.12.121" << u("输入框");
    // A host that is not this PC's: each terminal gets the address this PC has towards it.
    QTest::newRow("typed foreign host") << "0.0.0.0"
                                        << "10.255.12.9"
                                        << "127.0.0.1" << u("通往该终端");
}

// Collects the URLs from the preview tree, accepts it, and then requires each simulator to hold
// exactly those URLs. What the operator is shown is thereby tied to what is sent.
void FleetRunWindowTest::previewShowsTheCallbackUrlsTheTerminalsReceive()
{
    QFETCH(QString, listenerHost);
    QFETCH(QString, typedHost);
    QFETCH(QString, expectedHost);
    QFETCH(QString, source);
    // Set before the fleet window is opened and the preview built, since the expected host depends
    // on it.
    qputenv("MIRAVEL_LISTENER_HOST", listenerHost.toUtf8());
    SimGroup sims;
    std::string error;
    QVERIFY(sims.start("127.0.12.100", kPass.toStdString(), &error));
    QVERIFY(sims.start("127.0.12.101", kPass.toStdString(), &error));
    addDevice(QStringLiteral("a"), QStringLiteral("127.0.12.100"));
    addDevice(QStringLiteral("b"), QStringLiteral("127.0.12.101"));
    QVERIFY(m_window.main()->setCallbackHost(typedHost));
    FleetWindow* window = openFleetWindow();
    find<QLineEdit>(window, QStringLiteral("edtRunPassword"))->setText(kPass);
    find<QPushButton>(window, QStringLiteral("btnFleetApplyConsole"))->click();
    QTreeWidget* tree = previewTree(window);
    QVERIFY(tree);
    QCOMPARE(tree->topLevelItemCount(), 2);
    // Per terminal, the URLs as the preview shows them, by operation.
    std::map<QString, std::map<QString, QString>> shown;
    for (int t = 0; t < tree->topLevelItemCount(); ++t) {
        QTreeWidgetItem* terminal = tree->topLevelItem(t);
        bool hostShown = false;
        for (int i = 0; i < terminal->childCount(); ++i) {
            QTreeWidgetItem* child = terminal->child(i);
            // A child without children is a note about the terminal, and one of these must give
            // the host and its source. A child with children is an operation with its arguments.
            if (child->childCount() == 0) {
                hostShown = hostShown || (child->text(1).startsWith(expectedHost) && child->text(1).contains(source));
                continue;
            }
            // Takes everything after the first colon, so "1:setDeviceHeartBeat" becomes
            // "setDeviceHeartBeat", the key used in the checks below.
            const QString op = child->text(0).section(QLatin1Char(':'), 1);
            // Matching on "rl" finds argument names with either "url" or "Url" in them.
            for (int a = 0; a < child->childCount(); ++a)
                if (child->child(a)->text(0).contains(QLatin1String("rl")))
                    shown[terminal->text(1)][op] = child->child(a)->text(1);
        }
        QVERIFY2(hostShown, qPrintable(terminal->text(1)));
    }
    // The preview is still open at this point, so no terminal may hold a callback URL yet.
    for (SimTerminal* sim : {sims[0], sims[1]})
        QVERIFY(sim->state().settingsSnapshot().value(QLatin1String("heartBeat")).toString().isEmpty());

    answerPreview(window, true);
    const JobReport report = finishedReport(window->lastRunDialog());
    // Unset before the checks, because a failing one returns at once and would leave the host set
    // for the tests that follow.
    qunsetenv("MIRAVEL_LISTENER_HOST");
    QVERIFY(report.allSucceeded());
    for (int i = 0; i < 2; ++i) {
        const QJsonObject got = sims.at(i).state().settingsSnapshot();
        auto& urls = shown[QStringLiteral("127.0.12.10%1").arg(i)];
        QCOMPARE(urls["setIdentifyCallBack"], QStringLiteral("http://%1:9901/attendance").arg(expectedHost));
        QCOMPARE(got.value(QLatin1String("identifyCallBack")).toString(), urls["setIdentifyCallBack"]);
        QCOMPARE(got.value(QLatin1String("heartBeat")).toString(), urls["setDeviceHeartBeat"]);
        QCOMPARE(got.value(QLatin1String("imgRegCallBack")).toString(), urls["setImgRegCallBack"]);
    }
}

void FleetRunWindowTest::cancelledPreviewSendsNothing()
{
    // A scripted peer records whatever arrives, which makes "nothing was sent" something that can
    // be counted.
    ScriptedPeer peer("127.0.12.114", 8090);
    addDevice(QStringLiteral("peer"), QStringLiteral("127.0.12.114"));
    FleetWindow* window = openFleetWindow();
    find<QPushButton>(window, QStringLiteral("btnFleetApplyConsole"))->click();
    answerPreview(window, false);
    // Waits until the preview is really gone, so the two checks below see the state after the
    // refusal was handled.
    QTRY_VERIFY(!window->findChild<QDialog*>(QStringLiteral("RunPreviewDialog")));
    QVERIFY(!window->lastRunDialog());
    QCOMPARE(peer.requests().size(), size_t(0));
}

void FleetRunWindowTest::aPlanIsPreviewedBeforeItRuns()
{
    SimGroup sims;
    std::string error;
    QVERIFY(sims.start("127.0.12.123", kPass.toStdString(), &error));
    addDevice(QStringLiteral("plan"), QStringLiteral("127.0.12.123"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("site.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"steps":[{"op":"setDeviceHeartBeat","args":{"url":"http://{pc}:9901/heartbeat"}}]})");
    // Closing flushes the plan to disk before the window reads it.
    file.close();
    FleetWindow* window = openFleetWindow();
    find<QLineEdit>(window, QStringLiteral("edtRunPassword"))->setText(kPass);
    Dialogs::setNextFileName(path);
    find<QPushButton>(window, QStringLiteral("btnFleetRunPlan"))->click();
    QTreeWidget* tree = previewTree(window);
    QVERIFY(tree);
    const QList<QTreeWidgetItem*> urls = tree->findItems(QStringLiteral("url"), Qt::MatchExactly | Qt::MatchRecursive);
    QCOMPARE(urls.size(), 1);
    const QString shown = urls.first()->text(1);  // the preview goes once answered
    QCOMPARE(shown, QStringLiteral("http://127.0.0.1:9901/heartbeat"));
    // Reading and previewing the plan must not have sent anything; only the accepted preview below
    // starts the run.
    QVERIFY(sims.at(0).state().settingsSnapshot().value(QLatin1String("heartBeat")).toString().isEmpty());
    answerPreview(window, true);
    QVERIFY(finishedReport(window->lastRunDialog()).allSucceeded());
    QCOMPARE(sims.at(0).state().settingsSnapshot().value(QLatin1String("heartBeat")).toString(), shown);
}

void FleetRunWindowTest::aRefusalIsShownInWordsAndTheTerminalMarkedFailed()
{
    SimGroup sims;
    std::string error;
    QVERIFY(sims.start("127.0.12.115", kPass.toStdString(), &error));
    // This simulator expects another password than the one typed for the run, so it answers with a
    // refusal instead of being out of reach.
    QVERIFY(sims.start("127.0.12.116", "another-pass", &error));
    addDevice(QStringLiteral("a-takes"), QStringLiteral("127.0.12.115"));
    addDevice(QStringLiteral("b-refuses"), QStringLiteral("127.0.12.116"));
    FleetWindow* window = openFleetWindow();
    find<QLineEdit>(window, QStringLiteral("edtRunPassword"))->setText(kPass);
    // The time sync opens no preview, so the run dialog can be picked up straight after the click.
    find<QPushButton>(window, QStringLiteral("btnFleetSyncTime"))->click();
    FleetRunDialog* dialog = window->lastRunDialog();
    QVERIFY(dialog);
    const JobReport report = finishedReport(dialog);
    QCOMPARE(report.terminals[1].outcome, TerminalOutcome::Failed);
    QVERIFY(report.terminals[1].message.contains(QLatin1Char('{')));  // the reply as the terminal sent it

    auto* table = find<QTableWidget>(dialog, QStringLiteral("runTable"));
    // The report keeps the raw reply, while the table cell must give the reason in words, without
    // JSON braces, and tell the operator what to do next.
    const QString message = table->item(1, 4)->text();
    QVERIFY2(message.contains(QLatin1String("wrong password")), qPrintable(message));
    QVERIFY2(!message.contains(QLatin1Char('{')) && !message.contains(QLatin1String("success")), qPrintable(message));
    QVERIFY2(message.contains(u("保存正确的密码")) && message.contains(u("重试失败项")), qPrintable(message));
    QCOMPARE(table->item(1, 2)->text(), u("失败"));
    // Row 1 is the terminal that refuses and row 0 the one that accepts, in the order they were
    // added.
    auto* failedBar = qobject_cast<QProgressBar*>(table->cellWidget(1, 1));
    auto* doneBar = qobject_cast<QProgressBar*>(table->cellWidget(0, 1));
    QVERIFY(failedBar && doneBar);
    QVERIFY(failedBar->property("failed").toBool());
    // A failed terminal's bar stops short of its maximum, so it cannot be taken for a finished
    // one; the bar in row 0 must be full.
    QVERIFY(failedBar->value() < failedBar->maximum());
    QCOMPARE(failedBar->format(), u("失败"));
    QVERIFY(!doneBar->property("failed").toBool());
    QCOMPARE(doneBar->value(), doneBar->maximum());
    QVERIFY(table->item(1, 0)->background() != table->item(0, 0)->background());
}

// A time sync from the window: the refusal is the device list's last result in words, an unknown serial is
// filled by the run and a changed one replaced and said in the run's row; terminals on 127.0.18.0/24.
void FleetRunWindowTest::lastResultsInWordsAndSerialsFromTheRun()
{
    SimGroup sims;
    std::string error;
    QVERIFY(sims.start("127.0.18.10", "another-pass", &error));
    QVERIFY(sims.start("127.0.18.11", kPass.toStdString(), &error));
    QVERIFY(sims.start("127.0.18.12", kPass.toStdString(), &error));
    {
        // The devices are written directly because each needs its own serial: a known one, an
        // empty one and an outdated one. The block closes the inventory and the journal before the
        // window opens.
        Inventory inventory;
        QString openError;
        QVERIFY2(inventory.open(Inventory::defaultPath(), &openError), qPrintable(openError));
        for (const auto& [name, ip, serial] :
             {std::tuple{"refuses", "127.0.18.10", "SIM-10"}, std::tuple{"unknown", "127.0.18.11", ""},
              std::tuple{"swapped", "127.0.18.12", "OLD-12"}}) {
            FleetDevice device;
            device.name = QString::fromLatin1(name);
            device.ip = QString::fromLatin1(ip);
            device.serial = QString::fromLatin1(serial);
            QVERIFY2(inventory.add(device, &openError), qPrintable(openError));
        }
        // The terminal at .12 was replaced: its heartbeats come with another serial now.
        EventJournal journal;
        // Only .12 gets a heartbeat. The serial SIM-11 expected for "unknown" therefore has to
        // come from the run itself.
        QVERIFY2(journal.open(EventJournal::defaultPath(), &openError), qPrintable(openError));
        EventRecord heartbeat;
        heartbeat.receivedUtcMs = QDateTime::currentMSecsSinceEpoch();
        heartbeat.kind = QStringLiteral("heartbeat");
        heartbeat.peer = QStringLiteral("127.0.18.12");
        heartbeat.deviceKey = QStringLiteral("SIM-12");
        heartbeat.fields = {{QStringLiteral("ip"), QStringLiteral("127.0.18.12"), true}};
        QVERIFY2(journal.append(heartbeat, &openError), qPrintable(openError));
    }
    FleetWindow* window = openFleetWindow();
    find<QLineEdit>(window, QStringLiteral("edtRunPassword"))->setText(kPass);
    find<QPushButton>(window, QStringLiteral("btnFleetSyncTime"))->click();
    FleetRunDialog* dialog = window->lastRunDialog();
    QVERIFY(dialog);
    const JobReport report = finishedReport(dialog);
    QCOMPARE(report.terminals.size(), 3);

    auto* table = find<QTableWidget>(window, QStringLiteral("deviceTable"));
    // Finds the row by device name, so the checks do not depend on how the list is ordered. A
    // missing device reads as empty text.
    const auto cell = [table](const QString& name, int column) {
        for (int row = 0; row < table->rowCount(); ++row)
            if (table->item(row, 0)->text() == name)
                return table->item(row, column)->text();
        return QString();
    };
    // Polled because the list may follow the end of the run; the comparisons after it rely on the
    // same refresh having filled the serials.
    QTRY_COMPARE(cell(QStringLiteral("refuses"), 8), u("失败 1:SetTime：SetTime 被拒绝：wrong password"));
    QCOMPARE(cell(QStringLiteral("unknown"), 2), QStringLiteral("SIM-11"));
    QCOMPARE(cell(QStringLiteral("unknown"), 8), u("成功 1/1"));
    QCOMPARE(cell(QStringLiteral("swapped"), 2), QStringLiteral("SIM-12"));

    auto* runTable = find<QTableWidget>(dialog, QStringLiteral("runTable"));
    // Reads the message column of the run dialog, where a serial that was filled in or replaced
    // must be mentioned to the operator.
    const auto said = [runTable](const QString& name) {
        for (int row = 0; row < runTable->rowCount(); ++row)
            if (runTable->item(row, 0)->text() == name)
                return runTable->item(row, 4)->text();
        return QString();
    };
    QVERIFY2(said(QStringLiteral("refuses")).startsWith(u("SetTime 被拒绝：wrong password")),
             qPrintable(said(QStringLiteral("refuses"))));
    QVERIFY2(said(QStringLiteral("unknown")).contains(u("已记下序列号 SIM-11")),
             qPrintable(said(QStringLiteral("unknown"))));
    QVERIFY2(said(QStringLiteral("swapped")).contains(u("序列号原为 OLD-12，已改为 SIM-12")),
             qPrintable(said(QStringLiteral("swapped"))));
}

// Cancels while a request is under way. The peer accepts it and never replies, so the run could
// not end by itself.
void FleetRunWindowTest::cancelInTheMiddleOfARun()
{
    ScriptedPeer silent("127.0.12.112", 8090);
    ScriptedReply never;
    never.neverAnswer = true;
    silent.setDefaultReply(never);
    addDevice(QStringLiteral("silent"), QStringLiteral("127.0.12.112"));
    qputenv("MIRAVEL_FLEET_READ_TIMEOUT_MS", "0");  // only the cancel can end the request
    FleetWindow* window = openFleetWindow();
    find<QLineEdit>(window, QStringLiteral("edtRunPassword"))->setText(kPass);
    find<QPushButton>(window, QStringLiteral("btnFleetSyncTime"))->click();
    FleetRunDialog* dialog = window->lastRunDialog();
    QVERIFY(dialog);
    // Waits until the request has reached the peer; a cancel pressed earlier would only test a run
    // that had not sent anything.
    QTRY_COMPARE_WITH_TIMEOUT(silent.requests().size(), size_t(1), 20000);
    find<QPushButton>(dialog, QStringLiteral("btnCancelRun"))->click();
    const JobReport report = finishedReport(dialog);
    qunsetenv("MIRAVEL_FLEET_READ_TIMEOUT_MS");
    QVERIFY(report.cancelled);
    QCOMPARE(report.terminals.first().outcome, TerminalOutcome::Cancelled);
    // A cancelled terminal counts as not done, so the retry is offered for it as it is for a
    // failed one.
    QVERIFY(find<QPushButton>(dialog, QStringLiteral("btnRetryFailed"))->isEnabled());
}

void FleetRunWindowTest::retryFailedReadsThePasswordsAfresh()
{
    SimGroup sims;
    std::string error;
    QVERIFY(sims.start("127.0.12.102", kPass.toStdString(), &error));
    // The terminal already expects "changed-pass" while the keyring still gets the old password
    // below, which makes the first run fail on it.
    QVERIFY(sims.start("127.0.12.103", "changed-pass", &error));
    addDevice(QStringLiteral("a"), QStringLiteral("127.0.12.102"));
    addDevice(QStringLiteral("b"), QStringLiteral("127.0.12.103"));
    KeyringPasswordStore store;
    QString keyringError;
    QVERIFY2(store.write(PasswordStore::passwordKey(QStringLiteral("a")), kPass, &keyringError),
             qPrintable(keyringError));
    QVERIFY2(store.write(PasswordStore::passwordKey(QStringLiteral("b")), kPass, &keyringError),
             qPrintable(keyringError));
    FleetWindow* window = openFleetWindow();
    // No run password is typed in this test, so the passwords have to come from the keyring.
    find<QPushButton>(window, QStringLiteral("btnFleetSyncTime"))->click();
    FleetRunDialog* dialog = window->lastRunDialog();
    QVERIFY(dialog);
    JobReport report = finishedReport(dialog);
    QCOMPARE(report.terminals[0].outcome, TerminalOutcome::Succeeded);
    QCOMPARE(report.terminals[1].outcome, TerminalOutcome::Failed);

    // The keyring is corrected while the run dialog stays open. A retry that reused the passwords
    // read for the first run would fail again.
    QVERIFY2(
        store.write(PasswordStore::passwordKey(QStringLiteral("b")), QStringLiteral("changed-pass"), &keyringError),
        qPrintable(keyringError));
    find<QPushButton>(dialog, QStringLiteral("btnRetryFailed"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isRunning(), 30000);
    report = dialog->report();
    QCOMPARE(report.terminals[0].outcome, TerminalOutcome::Skipped);
    QCOMPARE(report.terminals[1].outcome, TerminalOutcome::Succeeded);
}

// Closes the window when one terminal has taken the new password and the other has not answered.
// The keyring must then hold the new password for the first and nothing for the second.
void FleetRunWindowTest::closingDuringAPasswordChangeKeepsWhatTheTerminalsTook()
{
    SimGroup sims;
    std::string error;
    QVERIFY(sims.start("127.0.12.103", kPass.toStdString(), &error));
    ScriptedPeer silent("127.0.12.113", 8090);
    ScriptedReply never;
    never.neverAnswer = true;
    silent.setDefaultReply(never);
    addDevice(QStringLiteral("quick"), QStringLiteral("127.0.12.103"));
    addDevice(QStringLiteral("silent"), QStringLiteral("127.0.12.113"));
    // With no read timeout the silent terminal keeps the run open until the window is deleted.
    qputenv("MIRAVEL_FLEET_READ_TIMEOUT_MS", "0");
    FleetWindow* window = openFleetWindow();
    find<QLineEdit>(window, QStringLiteral("edtRunPassword"))->setText(kPass);
    find<QPushButton>(window, QStringLiteral("btnFleetSetPassword"))->click();
    auto* dialog = window->findChild<QDialog*>(QStringLiteral("FleetPasswordDialog"));
    find<QLineEdit>(dialog, QStringLiteral("edtFleetPassword"))->setText(QStringLiteral("changed-pass"));
    find<QLineEdit>(dialog, QStringLiteral("edtFleetPasswordRepeat"))->setText(QStringLiteral("changed-pass"));
    QMetaObject::invokeMethod(dialog, "accept");
    // Both waits are needed to be in the middle of the run: the first terminal has changed its
    // password, and the second has the request but has not replied.
    QTRY_VERIFY_WITH_TIMEOUT(sims.at(0).state().passwordMatches(QStringLiteral("changed-pass")), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(silent.requests().size(), size_t(1), 20000);

    delete window;  // the console closes the fleet window in the middle of the run
    qunsetenv("MIRAVEL_FLEET_READ_TIMEOUT_MS");
    KeyringPasswordStore store;
    // Read without polling, so the password must already be stored when the delete returns.
    // Otherwise the terminal would have a password that the console no longer knows.
    QCOMPARE(store.read(PasswordStore::passwordKey(QStringLiteral("quick"))).password, QStringLiteral("changed-pass"));
    // This terminal confirmed nothing, so no password may be recorded for it.
    QCOMPARE(store.read(PasswordStore::passwordKey(QStringLiteral("silent"))).lookup, PasswordStore::Lookup::Missing);
}

QTEST_MAIN(FleetRunWindowTest)
#include "FleetRunWindowTest.moc"

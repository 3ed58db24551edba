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
#include "tests/support/KeyringSession.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/SimGroup.h"
#include "tests/support/TestPictures.h"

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
namespace {

const QString kPass = QStringLiteral("window-pass");

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

}  // namespace

class FleetWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void menuEntryOpensOneWindow();
    void scanShowsTerminalsAndAddsTheSelected();
    void consoleSettingsProfileSendsWhatTheButtonsSend();
    void applyConsoleSettingsThenRetryFailed();
    void previewShowsTheCallbackUrlsTheTerminalsReceive_data();
    void previewShowsTheCallbackUrlsTheTerminalsReceive();
    void cancelledPreviewSendsNothing();
    void aPlanIsPreviewedBeforeItRuns();
    void aRefusalIsShownInWordsAndTheTerminalMarkedFailed();
    void cancelInTheMiddleOfARun();
    void retryFailedReadsThePasswordsAfresh();
    void editRenamesADeviceAndItsPasswordFollows();
    void openInConsoleConnectsWithTheStoredPassword();
    void closingDuringAPasswordChangeKeepsWhatTheTerminalsTook();
    void onlineStateAndLastHeartbeatComeFromTheJournal();
    void aFreshWindowJournalsHeartbeatsForTheDeviceList();
    void theLastSessionsFieldsComeBackAfterARestart();
    void serialsShowWholeInTheDeviceList();

private:
    template <typename T> T* find(QObject* parent, const QString& name) const
    {
        T* object = parent->findChild<T*>(name);
        if (!object)
            qFatal("no object %s", qPrintable(name));
        return object;
    }
    FleetWindow* openFleetWindow()
    {
        find<QAction>(m_console, QStringLiteral("actFleetWindow"))->trigger();
        return find<FleetWindow>(m_console, QStringLiteral("FleetWindow"));
    }
    void addDevice(const QString& name, const QString& ip)
    {
        Inventory inventory;
        QString error;
        QVERIFY2(inventory.open(Inventory::defaultPath(), &error), qPrintable(error));
        FleetDevice device;
        device.name = name;
        device.ip = ip;
        QVERIFY2(inventory.add(device, &error), qPrintable(error));
    }
    // Clicks a console button and waits for its exchange to end.
    void press(const char* name)
    {
        QPushButton* button = find<QPushButton>(m_console, QString::fromLatin1(name));
        QVERIFY2(button->isEnabled(), name);
        button->click();
        QTRY_VERIFY_WITH_TIMEOUT(!m_console->session()->isBusy(), 20000);
    }
    // The preview "应用控制台当前设置" shows first; nothing is sent before it is answered.
    QTreeWidget* previewTree(FleetWindow* window)
    {
        auto* preview = window->findChild<QDialog*>(QStringLiteral("RunPreviewDialog"));
        return preview ? preview->findChild<QTreeWidget*>(QStringLiteral("previewTree")) : nullptr;
    }
    void answerPreview(FleetWindow* window, bool goOn)
    {
        auto* preview = window->findChild<QDialog*>(QStringLiteral("RunPreviewDialog"));
        QVERIFY(preview);
        QVERIFY(!window->lastRunDialog());
        QMetaObject::invokeMethod(preview, goOn ? "accept" : "reject");
    }
    static JobReport finishedReport(FleetRunDialog* dialog)
    {
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!dialog->isRunning() && !dialog->report().terminals.isEmpty(), 30000); }();
        return dialog->report();
    }

    std::unique_ptr<KeyringSession> m_keyring;
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<ConsoleShell> m_shell;
    TfrmFaceOpenDemo* m_console = nullptr;  // the shell's main window
    QString m_lastError;
};

void FleetWindowTest::initTestCase()
{
    m_keyring = std::make_unique<KeyringSession>();
    QString error;
    QVERIFY2(m_keyring->start(&error), qPrintable(error));
    qputenv("MIRAVEL_KEYRING_SERVICE", "Miravel window test");
    qputenv("MIRAVEL_FLEET_RETRY_BACKOFF_MS", "1");
    Dialogs::setTestMode(true);
}

void FleetWindowTest::init()
{
    m_data = std::make_unique<QTemporaryDir>();
    qputenv("MIRAVEL_DATA_DIR", m_data->path().toUtf8());
    Dialogs::setTestMode(true);
    m_shell = std::make_unique<ConsoleShell>();
    m_console = &m_shell->mainWindow();
    m_console->show();
}

void FleetWindowTest::cleanup()
{
    m_shell.reset();
    m_console = nullptr;
    m_data.reset();
}

void FleetWindowTest::menuEntryOpensOneWindow()
{
    QAction* action = find<QAction>(m_console, QStringLiteral("actFleetWindow"));
    QCOMPARE(action->text(), u("设备列表…"));
    QVERIFY(m_shell->devicesMenu()->actions().contains(action));
    FleetWindow* window = openFleetWindow();
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), u("设备列表"));
    action->trigger();
    QCOMPARE(m_console->findChildren<FleetWindow*>().size(), 1);
}

void FleetWindowTest::scanShowsTerminalsAndAddsTheSelected()
{
    SimGroup sims;
    std::string error;
    QVERIFY(sims.start("127.0.12.100", kPass.toStdString(), &error));
    QVERIFY(sims.start("127.0.12.101", kPass.toStdString(), &error));
    FleetWindow* window = openFleetWindow();
    find<QPushButton>(window, QStringLiteral("btnFleetScan"))->click();
    auto* dialog = find<FleetScanDialog>(window, QStringLiteral("FleetScanDialog"));
    find<QLineEdit>(dialog, QStringLiteral("edtScanRanges"))->setText(QStringLiteral("127.0.12.96/28"));
    QSignalSpy finished(dialog, &FleetScanDialog::scanFinished);
    find<QPushButton>(dialog, QStringLiteral("btnScan"))->click();
    QVERIFY(dialog->isScanning());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    auto* hits = find<QTableWidget>(dialog, QStringLiteral("scanTable"));
    QCOMPARE(hits->rowCount(), 2);
    // Neither is in the list yet, so neither was sent a password to read its serial with.
    for (int row = 0; row < 2; ++row)
        QCOMPARE(hits->item(row, 2)->text(), u("序列号在添加后读取"));
    hits->selectAll();
    find<QPushButton>(dialog, QStringLiteral("btnAddSelected"))->click();

    auto* table = find<QTableWidget>(window, QStringLiteral("deviceTable"));
    QCOMPARE(table->rowCount(), 2);
    QStringList addresses;
    for (int row = 0; row < 2; ++row)
        addresses << table->item(row, 1)->text();
    addresses.sort();
    QCOMPARE(addresses, (QStringList{QStringLiteral("127.0.12.100"), QStringLiteral("127.0.12.101")}));
}

void FleetWindowTest::consoleSettingsProfileSendsWhatTheButtonsSend()
{
    ScriptedPeer buttons("127.0.12.110", 8090);
    ScriptedPeer profile("127.0.12.111", 8090);
    QTemporaryDir pictures;
    const QString logo = pictures.filePath(QStringLiteral("logo.jpg"));
    const QString background = pictures.filePath(QStringLiteral("bg.jpg"));
    QVERIFY(TestPictures::write(logo, TestPictures::jpeg(Qt::red)));
    QVERIFY(TestPictures::write(background, TestPictures::jpeg(Qt::blue, 200, 120)));

    // Boxes changed from their start values, a Chinese text and a multi-line one among them.
    m_console->findChild<QLineEdit*>(QStringLiteral("edtcompanyName"))->setText(u("东门 \"A\" & 1"));
    m_console->findChild<QLineEdit*>(QStringLiteral("edtidentifyScores"))->setText(QStringLiteral("91"));
    m_console->findChild<QComboBox*>(QStringLiteral("cbbRecRank"))->setCurrentIndex(1);
    m_console->findChild<QComboBox*>(QStringLiteral("cbbScreenOrt"))->setCurrentIndex(1);
    m_console->findChild<QPlainTextEdit*>(QStringLiteral("Memo2"))->setPlainText(u("欢迎\n光临"));
    QVERIFY(m_console->setCallbackHost(QStringLiteral("127.0.0.1")));
    m_console->findChild<QLineEdit*>(QStringLiteral("edtIP"))->setText(QStringLiteral("127.0.12.110"));
    m_console->findChild<QLineEdit*>(QStringLiteral("edtNewPass"))->setText(kPass);
    press("BitBtn48");
    Dialogs::setNextFileName(logo);
    find<QPushButton>(m_console, QStringLiteral("BitBtn45"))->click();
    Dialogs::setNextFileName(background);
    find<QPushButton>(m_console, QStringLiteral("BitBtn75"))->click();
    for (const char* name :
         {"BitBtn35", "BitBtn40", "BitBtn74", "BitBtn42", "BitBtn39", "BitBtn64", "BitBtn65", "BitBtn36", "BitBtn76"})
        press(name);
    const auto opening =
        connect(m_console, &TfrmFaceOpenDemo::identifyModelOpening, this, [](TfrmIdentifyModel* dialog) {
            QTimer::singleShot(0, dialog,
                               [dialog] { dialog->findChild<QPushButton*>(QStringLiteral("btnSetting"))->click(); });
        });
    find<QPushButton>(m_console, QStringLiteral("BitBtn81"))->click();
    disconnect(opening);
    QTRY_VERIFY_WITH_TIMEOUT(!m_console->session()->isBusy(), 20000);
    QCOMPARE(buttons.requests().size(), size_t(10));

    Plan plan;
    plan.steps = m_console->settingsProfile();
    QCOMPARE(plan.steps.size(), 10);
    QString error;
    QVERIFY2(plan.check(&error), qPrintable(error));
    FleetTarget target;
    target.name = QStringLiteral("profile");
    target.ip = QStringLiteral("127.0.12.111");
    target.password = kPass;
    JobEngine engine;
    PlanTask task(plan);
    const JobReport report = engine.run({target}, task);
    QVERIFY(report.allSucceeded());

    std::map<std::string, std::string> pressed;
    for (const RecordedRequest& request : buttons.requests())
        pressed[request.target] = request.body;
    std::map<std::string, std::string> sent;
    for (const RecordedRequest& request : profile.requests())
        sent[request.target] = request.body;
    QCOMPARE(sent.size(), pressed.size());
    for (const auto& [path, body] : pressed) {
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
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        QCOMPARE(got, expected);
    }
}

void FleetWindowTest::applyConsoleSettingsThenRetryFailed()
{
    SimGroup sims;
    std::string error;
    QVERIFY(sims.start("127.0.12.100", kPass.toStdString(), &error));
    QVERIFY(sims.start("127.0.12.101", kPass.toStdString(), &error));
    addDevice(QStringLiteral("a"), QStringLiteral("127.0.12.100"));
    addDevice(QStringLiteral("b"), QStringLiteral("127.0.12.101"));
    addDevice(QStringLiteral("gone"), QStringLiteral("127.0.12.127"));
    m_console->findChild<QLineEdit*>(QStringLiteral("edtcompanyName"))->setText(u("西门"));
    FleetWindow* window = openFleetWindow();
    find<QLineEdit>(window, QStringLiteral("edtRunPassword"))->setText(kPass);
    find<QPushButton>(window, QStringLiteral("btnFleetApplyConsole"))->click();
    answerPreview(window, true);
    FleetRunDialog* dialog = window->lastRunDialog();
    QVERIFY(dialog);
    JobReport report = finishedReport(dialog);
    QCOMPARE(report.terminals.size(), 3);
    QCOMPARE(report.terminals[0].outcome, TerminalOutcome::Succeeded);
    QCOMPARE(report.terminals[1].outcome, TerminalOutcome::Succeeded);
    QCOMPARE(report.terminals[2].outcome, TerminalOutcome::Failed);
    QVERIFY(QJsonDocument(sims.at(0).state().settingsSnapshot()).toJson().contains(u("西门").toUtf8()));
    auto* runTable = find<QTableWidget>(dialog, QStringLiteral("runTable"));
    QCOMPARE(runTable->item(2, 2)->text(), u("失败"));
    QVERIFY(find<QPushButton>(dialog, QStringLiteral("btnRetryFailed"))->isEnabled());
    // The device list shows the last result.
    auto* table = find<QTableWidget>(window, QStringLiteral("deviceTable"));
    QTRY_VERIFY(table->item(1, 6)->text().startsWith(QStringLiteral("ok")));
    QVERIFY(table->item(2, 6)->text().startsWith(QStringLiteral("failed")));

    find<QPushButton>(dialog, QStringLiteral("btnRetryFailed"))->click();
    QVERIFY(dialog->isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isRunning(), 30000);
    report = dialog->report();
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
    QCOMPARE(read->steps.size(), report.steps.size());
}

void FleetWindowTest::previewShowsTheCallbackUrlsTheTerminalsReceive_data()
{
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

void FleetWindowTest::previewShowsTheCallbackUrlsTheTerminalsReceive()
{
    QFETCH(QString, listenerHost);
    QFETCH(QString, typedHost);
    QFETCH(QString, expectedHost);
    QFETCH(QString, source);
    qputenv("MIRAVEL_LISTENER_HOST", listenerHost.toUtf8());
    SimGroup sims;
    std::string error;
    QVERIFY(sims.start("127.0.12.100", kPass.toStdString(), &error));
    QVERIFY(sims.start("127.0.12.101", kPass.toStdString(), &error));
    addDevice(QStringLiteral("a"), QStringLiteral("127.0.12.100"));
    addDevice(QStringLiteral("b"), QStringLiteral("127.0.12.101"));
    QVERIFY(m_console->setCallbackHost(typedHost));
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
            if (child->childCount() == 0) {
                hostShown = hostShown || (child->text(1).startsWith(expectedHost) && child->text(1).contains(source));
                continue;
            }
            const QString op = child->text(0).section(QLatin1Char(':'), 1);
            for (int a = 0; a < child->childCount(); ++a)
                if (child->child(a)->text(0).contains(QLatin1String("rl")))
                    shown[terminal->text(1)][op] = child->child(a)->text(1);
        }
        QVERIFY2(hostShown, qPrintable(terminal->text(1)));
    }
    for (SimTerminal* sim : {sims[0], sims[1]})
        QVERIFY(sim->state().settingsSnapshot().value(QLatin1String("heartBeat")).toString().isEmpty());

    answerPreview(window, true);
    const JobReport report = finishedReport(window->lastRunDialog());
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

void FleetWindowTest::cancelledPreviewSendsNothing()
{
    ScriptedPeer peer("127.0.12.114", 8090);
    addDevice(QStringLiteral("peer"), QStringLiteral("127.0.12.114"));
    FleetWindow* window = openFleetWindow();
    find<QPushButton>(window, QStringLiteral("btnFleetApplyConsole"))->click();
    answerPreview(window, false);
    QTRY_VERIFY(!window->findChild<QDialog*>(QStringLiteral("RunPreviewDialog")));
    QVERIFY(!window->lastRunDialog());
    QCOMPARE(peer.requests().size(), size_t(0));
}

void FleetWindowTest::aRefusalIsShownInWordsAndTheTerminalMarkedFailed()
{
    SimGroup sims;
    std::string error;
    QVERIFY(sims.start("127.0.12.115", kPass.toStdString(), &error));
    QVERIFY(sims.start("127.0.12.116", "another-pass", &error));
    addDevice(QStringLiteral("a-takes"), QStringLiteral("127.0.12.115"));
    addDevice(QStringLiteral("b-refuses"), QStringLiteral("127.0.12.116"));
    FleetWindow* window = openFleetWindow();
    find<QLineEdit>(window, QStringLiteral("edtRunPassword"))->setText(kPass);
    find<QPushButton>(window, QStringLiteral("btnFleetSyncTime"))->click();
    FleetRunDialog* dialog = window->lastRunDialog();
    QVERIFY(dialog);
    const JobReport report = finishedReport(dialog);
    QCOMPARE(report.terminals[1].outcome, TerminalOutcome::Failed);
    QVERIFY(report.terminals[1].message.contains(QLatin1Char('{')));  // the reply as the terminal sent it

    auto* table = find<QTableWidget>(dialog, QStringLiteral("runTable"));
    const QString message = table->item(1, 4)->text();
    QVERIFY2(message.contains(QLatin1String("wrong password")), qPrintable(message));
    QVERIFY2(!message.contains(QLatin1Char('{')) && !message.contains(QLatin1String("success")), qPrintable(message));
    QVERIFY2(message.contains(u("保存正确的密码")) && message.contains(u("重试失败项")), qPrintable(message));
    QCOMPARE(table->item(1, 2)->text(), u("失败"));
    auto* failedBar = qobject_cast<QProgressBar*>(table->cellWidget(1, 1));
    auto* doneBar = qobject_cast<QProgressBar*>(table->cellWidget(0, 1));
    QVERIFY(failedBar && doneBar);
    QVERIFY(failedBar->property("failed").toBool());
    QVERIFY(failedBar->value() < failedBar->maximum());
    QCOMPARE(failedBar->format(), u("失败"));
    QVERIFY(!doneBar->property("failed").toBool());
    QCOMPARE(doneBar->value(), doneBar->maximum());
    QVERIFY(table->item(1, 0)->background() != table->item(0, 0)->background());
}

// The installer stores the right password after a refusal; "retry failed" must send that one, not the one
// the first run read.
void FleetWindowTest::retryFailedReadsThePasswordsAfresh()
{
    SimGroup sims;
    std::string error;
    QVERIFY(sims.start("127.0.12.102", kPass.toStdString(), &error));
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
    find<QPushButton>(window, QStringLiteral("btnFleetSyncTime"))->click();
    FleetRunDialog* dialog = window->lastRunDialog();
    QVERIFY(dialog);
    JobReport report = finishedReport(dialog);
    QCOMPARE(report.terminals[0].outcome, TerminalOutcome::Succeeded);
    QCOMPARE(report.terminals[1].outcome, TerminalOutcome::Failed);

    QVERIFY2(
        store.write(PasswordStore::passwordKey(QStringLiteral("b")), QStringLiteral("changed-pass"), &keyringError),
        qPrintable(keyringError));
    find<QPushButton>(dialog, QStringLiteral("btnRetryFailed"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isRunning(), 30000);
    report = dialog->report();
    QCOMPARE(report.terminals[0].outcome, TerminalOutcome::Skipped);
    QCOMPARE(report.terminals[1].outcome, TerminalOutcome::Succeeded);
}

void FleetWindowTest::editRenamesADeviceAndItsPasswordFollows()
{
    addDevice(QStringLiteral("gate"), QStringLiteral("127.0.12.104"));
    addDevice(QStringLiteral("other"), QStringLiteral("127.0.12.105"));
    KeyringPasswordStore store;
    QString keyringError;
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
    dialog->accept();
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("gate"));
    QTRY_VERIFY(window->findChildren<FleetDeviceDialog*>().isEmpty());

    table->selectRow(0);
    find<QPushButton>(window, QStringLiteral("btnFleetEdit"))->click();
    dialog = find<FleetDeviceDialog>(window, QStringLiteral("FleetDeviceDialog"));
    find<QLineEdit>(dialog, QStringLiteral("edtDeviceName"))->setText(QStringLiteral("east-gate"));
    find<QLineEdit>(dialog, QStringLiteral("edtDeviceIp"))->setText(QStringLiteral("127.0.12.106"));
    find<QLineEdit>(dialog, QStringLiteral("edtDeviceTags"))->setText(QStringLiteral("east, lobby"));
    dialog->accept();
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("east-gate"));
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("127.0.12.106"));
    QCOMPARE(store.read(PasswordStore::passwordKey(QStringLiteral("east-gate"))).password, QStringLiteral("gate-pass"));
    QCOMPARE(store.read(PasswordStore::passwordKey(QStringLiteral("gate"))).lookup, PasswordStore::Lookup::Missing);
}

void FleetWindowTest::aPlanIsPreviewedBeforeItRuns()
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
    QVERIFY(sims.at(0).state().settingsSnapshot().value(QLatin1String("heartBeat")).toString().isEmpty());
    answerPreview(window, true);
    QVERIFY(finishedReport(window->lastRunDialog()).allSucceeded());
    QCOMPARE(sims.at(0).state().settingsSnapshot().value(QLatin1String("heartBeat")).toString(), shown);
}

void FleetWindowTest::cancelInTheMiddleOfARun()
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
    QTRY_COMPARE_WITH_TIMEOUT(silent.requests().size(), size_t(1), 20000);
    find<QPushButton>(dialog, QStringLiteral("btnCancelRun"))->click();
    const JobReport report = finishedReport(dialog);
    qunsetenv("MIRAVEL_FLEET_READ_TIMEOUT_MS");
    QVERIFY(report.cancelled);
    QCOMPARE(report.terminals.first().outcome, TerminalOutcome::Cancelled);
    QVERIFY(find<QPushButton>(dialog, QStringLiteral("btnRetryFailed"))->isEnabled());
}

void FleetWindowTest::openInConsoleConnectsWithTheStoredPassword()
{
    SimGroup sims;
    std::string error;
    QVERIFY(sims.start("127.0.12.102", kPass.toStdString(), &error));
    addDevice(QStringLiteral("c"), QStringLiteral("127.0.12.102"));
    FleetWindow* window = openFleetWindow();
    auto* table = find<QTableWidget>(window, QStringLiteral("deviceTable"));
    table->selectRow(0);
    // Store the password for it ("only in the keyring"), then open it in the console without typing it.
    find<QPushButton>(window, QStringLiteral("btnFleetSetPassword"))->click();
    auto* passwordDialog = window->findChild<QDialog*>(QStringLiteral("FleetPasswordDialog"));
    QVERIFY(passwordDialog);
    find<QLineEdit>(passwordDialog, QStringLiteral("edtFleetPassword"))->setText(kPass);
    find<QLineEdit>(passwordDialog, QStringLiteral("edtFleetPasswordRepeat"))->setText(kPass);
    find<QRadioButton>(passwordDialog, QStringLiteral("rdoStoreOnly"))->setChecked(true);
    QMetaObject::invokeMethod(passwordDialog, "accept");
    QTRY_VERIFY(window->findChild<QDialog*>(QStringLiteral("FleetPasswordDialog")) == nullptr);
    KeyringPasswordStore store;
    QCOMPARE(store.read(PasswordStore::passwordKey(QStringLiteral("c"))).password, kPass);

    find<QPushButton>(window, QStringLiteral("btnFleetOpenInConsole"))->click();
    QCOMPARE(m_console->findChild<QLineEdit*>(QStringLiteral("edtIP"))->text(), QStringLiteral("127.0.12.102"));
    QCOMPARE(find<QPushButton>(m_console, QStringLiteral("BitBtn48"))->text(), u("销毁连接"));
    press("BitBtn37");
    QCOMPARE(m_console->findChild<QLineEdit*>(QStringLiteral("edtSN"))->text(), QStringLiteral("SIM-102"));

    // A terminal whose interface is on another port is reached there.
    ScriptedPeer otherPort("127.0.12.107");
    otherPort.setDefaultReply(ScriptedReply{200, "OK", R"({"success":true,"data":"PORTED"})"});
    Inventory inventory;
    QVERIFY(inventory.open(Inventory::defaultPath(), &m_lastError));
    FleetDevice ported;
    ported.name = QStringLiteral("ported");
    ported.ip = QStringLiteral("127.0.12.107");
    ported.port = otherPort.port();
    QVERIFY(inventory.add(ported, &m_lastError));
    window->refresh();
    table->clearSelection();
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 0)->text() == QLatin1String("ported"))
            table->selectRow(row);
    find<QPushButton>(window, QStringLiteral("btnFleetOpenInConsole"))->click();
    press("BitBtn37");
    QCOMPARE(m_console->findChild<QLineEdit*>(QStringLiteral("edtSN"))->text(), QStringLiteral("PORTED"));
    QCOMPARE(otherPort.requests().size(), size_t(1));
}

void FleetWindowTest::closingDuringAPasswordChangeKeepsWhatTheTerminalsTook()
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
    qputenv("MIRAVEL_FLEET_READ_TIMEOUT_MS", "0");
    FleetWindow* window = openFleetWindow();
    find<QLineEdit>(window, QStringLiteral("edtRunPassword"))->setText(kPass);
    find<QPushButton>(window, QStringLiteral("btnFleetSetPassword"))->click();
    auto* dialog = window->findChild<QDialog*>(QStringLiteral("FleetPasswordDialog"));
    find<QLineEdit>(dialog, QStringLiteral("edtFleetPassword"))->setText(QStringLiteral("changed-pass"));
    find<QLineEdit>(dialog, QStringLiteral("edtFleetPasswordRepeat"))->setText(QStringLiteral("changed-pass"));
    QMetaObject::invokeMethod(dialog, "accept");
    QTRY_VERIFY_WITH_TIMEOUT(sims.at(0).state().passwordMatches(QStringLiteral("changed-pass")), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(silent.requests().size(), size_t(1), 20000);

    delete window;  // the console closes the fleet window in the middle of the run
    qunsetenv("MIRAVEL_FLEET_READ_TIMEOUT_MS");
    KeyringPasswordStore store;
    QCOMPARE(store.read(PasswordStore::passwordKey(QStringLiteral("quick"))).password, QStringLiteral("changed-pass"));
    QCOMPARE(store.read(PasswordStore::passwordKey(QStringLiteral("silent"))).lookup, PasswordStore::Lookup::Missing);
}

void FleetWindowTest::onlineStateAndLastHeartbeatComeFromTheJournal()
{
    // Silence means offline only while the listener could hear the terminal (on a port of this test's own).
    qputenv("MIRAVEL_LISTENER_PORT", "9936");
    m_shell = std::make_unique<ConsoleShell>();
    m_console = &m_shell->mainWindow();
    qunsetenv("MIRAVEL_LISTENER_PORT");
    m_console->listenerButton()->click();
    QVERIFY(m_shell->listener().isRunning());
    addDevice(QStringLiteral("alive"), QStringLiteral("127.0.12.104"));
    addDevice(QStringLiteral("quiet"), QStringLiteral("127.0.12.105"));
    addDevice(QStringLiteral("never"), QStringLiteral("127.0.12.106"));
    EventJournal journal;
    QString error;
    QVERIFY2(journal.open(EventJournal::defaultPath(), &error), qPrintable(error));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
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
    heartbeat(QStringLiteral("127.0.12.104"), now - 20000);
    heartbeat(QStringLiteral("127.0.12.104"), now - 10000);
    // Every 10 s until an hour ago: three intervals have long passed.
    heartbeat(QStringLiteral("127.0.12.105"), now - 3600 * 1000 - 10000);
    heartbeat(QStringLiteral("127.0.12.105"), now - 3600 * 1000);

    FleetWindow* window = openFleetWindow();
    QSignalSpy shown(window, &FleetWindow::healthShown);
    window->refreshHealth();
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 20000);
    auto* table = find<QTableWidget>(window, QStringLiteral("deviceTable"));
    std::map<QString, QString> online;
    std::map<QString, QString> last;
    for (int row = 0; row < table->rowCount(); ++row) {
        online[table->item(row, 0)->text()] = table->item(row, 4)->text();
        last[table->item(row, 0)->text()] = table->item(row, 5)->text();
    }
    QCOMPARE(online["alive"], u("在线"));
    QCOMPARE(online["quiet"], u("离线"));
    QCOMPARE(online["never"], u("未知"));
    QCOMPARE(last["alive"],
             QDateTime::fromMSecsSinceEpoch(now - 10000).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    QVERIFY(last["never"].isEmpty());
}

void FleetWindowTest::aFreshWindowJournalsHeartbeatsForTheDeviceList()
{
    // A first start: no settings file, the event view never opened, the listener on an address of this block.
    qputenv("MIRAVEL_LISTENER_HOST", "127.0.12.109");
    m_shell = std::make_unique<ConsoleShell>();
    m_console = &m_shell->mainWindow();
    m_console->show();
    qunsetenv("MIRAVEL_LISTENER_HOST");
    SimGroup sims;
    std::string error;
    QVERIFY(sims.start("127.0.12.108", kPass.toStdString(), &error));
    addDevice(QStringLiteral("fresh"), QStringLiteral("127.0.12.108"));
    find<QPushButton>(m_console, QStringLiteral("BitBtn46"))->click();
    QVERIFY(m_console->setCallbackHost(QStringLiteral("127.0.12.109")));
    m_console->findChild<QLineEdit*>(QStringLiteral("edtIP"))->setText(QStringLiteral("127.0.12.108"));
    m_console->findChild<QLineEdit*>(QStringLiteral("edtNewPass"))->setText(kPass);
    press("BitBtn48");
    press("BitBtn64");
    sims.at(0).sendHeartbeat();
    sims.at(0).drainEvents();

    FleetWindow* window = openFleetWindow();
    auto* table = find<QTableWidget>(window, QStringLiteral("deviceTable"));
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            window->refreshHealth();
            return table->item(0, 4)->text() == u("在线");
        }(),
        20000);
    QVERIFY(!table->item(0, 5)->text().isEmpty());
    EventJournal journal;
    QVERIFY2(journal.open(EventJournal::defaultPath(), &m_lastError), qPrintable(m_lastError));
    QCOMPARE(journal.health().size(), size_t(1));
}

void FleetWindowTest::theLastSessionsFieldsComeBackAfterARestart()
{
    const QByteArray sharedSettings = qgetenv("MIRAVEL_SETTINGS");
    QTemporaryDir dir;
    const QString settingsPath = dir.filePath(QStringLiteral("miravel.ini"));
    qputenv("MIRAVEL_SETTINGS", settingsPath.toUtf8());
    const auto restoreSettings = qScopeGuard([&] { qputenv("MIRAVEL_SETTINGS", sharedSettings); });
    const auto text = [this](const char* name) {
        return find<QLineEdit>(m_console, QString::fromLatin1(name))->text();
    };
    const QStringList boxes{"edtIP",     "edtsubnetMask", "edtgateway", "edtDNS",  "edtUrl",     "edtHeartBeat",
                            "edtImgReg", "edtRecPerID",   "edtPageLen", "edtPage", "edtOldPass", "edtNewPass"};
    // With nothing saved the window starts as it always has.
    std::map<QString, QString> firstStart;
    for (const QString& box : boxes)
        firstStart[box] = text(qPrintable(box));
    m_shell = std::make_unique<ConsoleShell>();
    m_console = &m_shell->mainWindow();
    for (const QString& box : boxes)
        QCOMPARE(text(qPrintable(box)), firstStart[box]);

    addDevice(QStringLiteral("a"), QStringLiteral("127.0.12.117"));
    addDevice(QStringLiteral("b"), QStringLiteral("127.0.12.118"));
    addDevice(QStringLiteral("c"), QStringLiteral("127.0.12.119"));
    const std::map<QString, QString> typed{
        {"edtIP", "127.0.12.117"}, {"edtsubnetMask", "255.255.0.0"}, {"edtgateway", "127.0.12.1"},
        {"edtDNS", "127.0.12.2"},  {"edtRecPerID", "20002"},         {"edtPageLen", "50"},
        {"edtPage", "3"}};
    for (const auto& [box, value] : typed)
        find<QLineEdit>(m_console, box)->setText(value);
    QVERIFY(m_console->setCallbackHost(QStringLiteral("127.0.12.122")));
    find<QComboBox>(m_console, QStringLiteral("cbbdhcp"))->setCurrentIndex(1);
    find<QCheckBox>(m_console, QStringLiteral("chkRecDate"))->setChecked(true);
    const QDateTime start(QDate(2026, 3, 4), QTime(7, 8, 9));
    find<QDateTimeEdit>(m_console, QStringLiteral("dtpStart"))->setDateTime(start);
    find<QLineEdit>(m_console, QStringLiteral("edtOldPass"))->setText(QStringLiteral("old-secret-4711"));
    find<QLineEdit>(m_console, QStringLiteral("edtNewPass"))->setText(QStringLiteral("new-secret-4712"));
    FleetWindow* window = openFleetWindow();
    find<QLineEdit>(window, QStringLiteral("edtRunPassword"))->setText(QStringLiteral("run-secret-4713"));
    auto* table = find<QTableWidget>(window, QStringLiteral("deviceTable"));
    table->selectionModel()->select(table->model()->index(1, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table->selectionModel()->select(table->model()->index(2, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QVERIFY(m_console->close());

    QFile file(settingsPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    for (const char* secret : {"old-secret-4711", "new-secret-4712", "run-secret-4713", "window-pass"})
        QVERIFY2(!saved.contains(secret), saved.constData());

    m_shell = std::make_unique<ConsoleShell>();

    m_console = &m_shell->mainWindow();
    m_console->show();
    for (const auto& [box, value] : typed)
        QCOMPARE(text(qPrintable(box)), value);
    QCOMPARE(text("edtUrl"), QStringLiteral("http://127.0.12.122:9901/attendance"));
    QCOMPARE(text("edtHeartBeat"), QStringLiteral("http://127.0.12.122:9901/heartbeat"));
    QCOMPARE(text("edtImgReg"), QStringLiteral("http://127.0.12.122:9901/imgreg"));
    QCOMPARE(find<QComboBox>(m_console, QStringLiteral("cbbdhcp"))->currentIndex(), 1);
    QVERIFY(find<QCheckBox>(m_console, QStringLiteral("chkRecDate"))->isChecked());
    QCOMPARE(find<QDateTimeEdit>(m_console, QStringLiteral("dtpStart"))->dateTime(), start);
    // Passwords start as they always do: never from the last session.
    QCOMPARE(text("edtOldPass"), firstStart["edtOldPass"]);
    QCOMPARE(text("edtNewPass"), firstStart["edtNewPass"]);
    window = openFleetWindow();
    table = find<QTableWidget>(window, QStringLiteral("deviceTable"));
    QStringList selected;
    for (const QModelIndex& index : table->selectionModel()->selectedRows())
        selected << table->item(index.row(), 0)->text();
    selected.sort();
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
        QCOMPARE(serial.size(), 16);
        QVERIFY(table->columnWidth(2) > table->fontMetrics().horizontalAdvance(serial));
    }
    QCOMPARE(table->textElideMode(), Qt::ElideMiddle);
    table->selectRow(1);
    QVERIFY(FullTextCells::selectedText(table).contains(QStringLiteral("84E0F42000000002")));
}

QTEST_MAIN(FleetWindowTest)
#include "FleetWindowTest.moc"

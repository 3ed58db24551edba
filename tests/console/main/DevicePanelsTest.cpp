/*
 * Operates the main window's LAN page against a scripted terminal and checks the requests, the
 * memo lines and the state of the buttons. One peer serves the whole run and is cleared before
 * each test, while the window is built anew. BitBtn48 makes or destroys the client in the
 * DeviceSession. The exchange buttons need that client: they mark the session busy, run in the
 * background and write to the memo when they end. Tests therefore connect first, then click and
 * wait for the session to become idle before reading results. Two tests bind the window to a
 * second peer on another port through openInConsole().
 */
#include "client/FaceClient.h"
#include "console/main/DeviceSession.h"
#include "console/main/TfrmFaceOpenDemo.h"
#include "console/widgets/Dialogs.h"
#include "console/widgets/Memo.h"
#include "console/widgets/PictureBox.h"
#include "fleet/Inventory.h"
#include "tests/console/main/FormBody.h"
#include "tests/support/QtTestWaits.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/TestTexts.h"

#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

// The terminal's port is fixed, so this binary's peer has a loopback address of its own.
namespace {
constexpr const char* kTerminal = "127.0.0.20";
// Same address as the constant above, converted once for the calls that take a QString.
const QString kTerminalIp = QString::fromLatin1(kTerminal);
const QString kOtherIp = QStringLiteral("127.0.0.22");  // a client is bound to it, nothing is sent there
const QString kConnect = QString::fromUtf8("创建连接");
const QString kDisconnect = QString::fromUtf8("销毁连接");

}  // namespace

class DevicePanelsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void windowFrameAndPages();
    void groupsSitWhereTheyBelong_data();
    void groupsSitWhereTheyBelong();
    void controlsOutsideTheirGroupStayHidden();
    void passwordBoxesStartWithTheFactoryPassword();
    void connectButtonTogglesTheClient();
    void connectRefusesAnAddressInAnotherForm();
    void buttonsNeedAClient();
    void memoOutputPatterns_data();
    void memoOutputPatterns();
    void successOnlyPatternWritesNothingOnFailure();
    void readSerialFillsTheBoxOnSuccessOnly();
    void readSerialKeepsTheSerialInTheDeviceList();
    void setParametersWithEveryControlAtItsDefault();
    void setParametersWithChangedLists_data();
    void setParametersWithChangedLists();
    void numberBoxWithoutANumberStopsBeforeSending_data();
    void numberBoxWithoutANumberStopsBeforeSending();
    void setPasswordRebindsTheClient();
    void setPasswordKeepsThePortOpenInConsoleBound();
    void failedPasswordChangeKeepsTheOldPassword();
    void logoAndBackgroundPictures();
    void largeScreenTextGoesWithCrLf();
    void slowTerminalKeepsTheWindowResponsive();
    void silentTerminalEndsWithTheReadLimit();

private:
    // Looks through the whole window, hidden page included. An unknown name stops the test
    // program, so the short accessors below never hand out null.
    template <typename T> T* find(const QString& name) const
    {
        T* widget = m_window->findChild<T*>(name);
        if (!widget)
            qFatal("no widget %s", qPrintable(name));
        return widget;
    }
    QPushButton* button(const QString& name) const { return find<QPushButton>(name); }
    QLineEdit* edit(const QString& name) const { return find<QLineEdit>(name); }
    QComboBox* combo(const QString& name) const { return find<QComboBox>(name); }
    QPlainTextEdit* memo() const { return m_window->offlineMemo(); }
    QStringList memoLines() const
    {
        // An empty memo must give an empty list, because splitting an empty text yields one empty
        // line and would spoil the comparisons.
        const QString text = memo()->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }
    DeviceSession* session() const { return m_window->session(); }

    // Precondition: no client yet. The button is a toggle, so a second call would destroy the
    // connection; the check on its text catches that and returns before the click.
    void connectClient()
    {
        QCOMPARE(button("BitBtn48")->text(), kConnect);
        button("BitBtn48")->click();
        QVERIFY(session()->hasClient());
    }
    // Clicks a button that starts an exchange and waits until it has ended.
    bool clickAndWait(const QString& name)
    {
        button(name)->click();
        // The click must set the busy state before it returns. If the session is idle here, the
        // button was disabled or refused its input, and false tells the caller that no exchange
        // began.
        if (!session()->isBusy())
            return false;
        // Keeps the event loop running, which lets the result reach the window. Gives false when
        // the exchange has not ended after 20 seconds.
        return QTest::qWaitFor([this] { return !session()->isBusy(); }, 20000);
    }
    RecordedRequest onlyRequest() const
    {
        // Works on a copy of the list. With several requests it warns and returns the last; with
        // none it returns a blank one, so the comparison in the test fails instead of reading past
        // the end.
        const auto all = m_peer->requests();
        if (all.size() != 1)
            qWarning("expected one request, got %d", int(all.size()));
        return all.empty() ? RecordedRequest{} : all.back();
    }

    std::unique_ptr<ScriptedPeer> m_peer;
    // Declared before the window and so destroyed after it: the stores' folder is still there
    // while the window closes.
    QTemporaryDir m_data;
    std::unique_ptr<TfrmFaceOpenDemo> m_window;
};

void DevicePanelsTest::initTestCase()
{
    // The password boxes are expected to start with 12345678, which a value in this variable would
    // replace.
    qunsetenv("MIRAVEL_FACTORY_PASSWORD");
    // The window's stores (the device list the serial goes into) stay in a folder of the test's own.
    QVERIFY(m_data.isValid());
    // Set before the first window is built. The serial test opens Inventory::defaultPath() itself
    // and has to see the same list as the window.
    qputenv("MIRAVEL_DATA_DIR", m_data.path().toUtf8());
    // Stays on for the whole run, so init() empties the recorded dialogs between tests.
    Dialogs::setTestMode(true);
    // A client made with BitBtn48 uses port 8090 and the page has no box for another, hence one
    // peer on that port for all tests.
    m_peer = std::make_unique<ScriptedPeer>(kTerminal, 8090);
}

void DevicePanelsTest::init()
{
    // Earlier tests share this peer. Without clearing, request counts and onlyRequest() would
    // include their requests.
    m_peer->clear();
    m_peer->setDefaultReply(ScriptedReply{200, "OK", "{\"success\":true}"});
    Dialogs::clearShown();
    m_window = std::make_unique<TfrmFaceOpenDemo>();
    m_window->show();
    // Points the window at the peer; tests that want another address overwrite the box before they
    // connect.
    edit("edtIP")->setText(kTerminalIp);
}

void DevicePanelsTest::cleanup()
{
    // Ends the window and its session before the next test clears the shared peer.
    m_window.reset();
}

void DevicePanelsTest::windowFrameAndPages()
{
    QCOMPARE(m_window->windowTitle(), u("局域网版人脸机调试工具"));
    // The client area below the menu bar keeps its size.
    auto* menus = find<QMenuBar>("MainMenu");
    // The menu bar's height depends on style and font, so it is asked for and not written down.
    // With a bar of 22 pixels the window would be 744 high and the page control still 722.
    QCOMPARE(m_window->size(), QSize(988, 722 + menus->sizeHint().height()));
    QCOMPARE(find<QTabWidget>("PageControl1")->size(), QSize(988, 722));
    QVERIFY(!(m_window->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(m_window->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(m_window->windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(m_window->font().families().contains(QStringLiteral("Tahoma")));
    QCOMPARE(m_window->font().pointSize(), 9);

    auto* pages = find<QTabWidget>("PageControl1");
    // With the tab bar hidden a user cannot switch pages, so the cloud page stays out of sight
    // although its widgets exist.
    QVERIFY(!pages->tabBar()->isVisible());
    QCOMPARE(pages->count(), 2);
    QCOMPARE(pages->currentWidget(), m_window->lanPage());
    QCOMPARE(m_window->lanPage()->objectName(), QStringLiteral("TabSheet2"));
    QCOMPARE(m_window->cloudPage()->objectName(), QStringLiteral("TabSheet1"));
    // The hidden page holds the cloud tests and the TCP link test with its memo.
    QVERIFY(m_window->cloudPage()->findChild<QPlainTextEdit*>(QStringLiteral("Memo1")));
    QVERIFY(m_window->cloudPage()->findChild<QPushButton*>(QStringLiteral("BitBtn22")));
    QCOMPARE(m_window->listenerButton()->text(), u("开启监听服务"));
    QVERIFY(memo()->toPlainText().isEmpty());
    QCOMPARE(button("BitBtn48")->text(), kConnect);
    // The button has its own text colour in the palette, while the two labels below get their red
    // from a style sheet.
    QCOMPARE(button("BitBtn48")->palette().color(QPalette::ButtonText), QColor(0, 102, 204));
    for (const char* name : {"lblIP", "lblNewPass"})
        QVERIFY(find<QLabel>(QString::fromLatin1(name))->styleSheet().contains(QStringLiteral("255, 0, 0")));
    // The page starts at the client area's top-left corner, right below the menu bar, so group coordinates are
    // client-area coordinates.
    const int menuHeight = menus->sizeHint().height();
    QCOMPARE(m_window->lanPage()->mapTo(m_window.get(), QPoint(0, 0)), QPoint(0, menuHeight));
    // The page control fills the client area, also when the operator resizes the window.
    QCOMPARE(pages->geometry(), m_window->rect().adjusted(0, menuHeight, 0, 0));
    // With a bar of 22 pixels, the resize to 1100 by 800 must leave the page control at (0, 22)
    // with 1100 by 778. The check retries, as the new layout may need a pass of the event loop.
    m_window->resize(1100, 800);
    QTRY_COMPARE(pages->geometry(), QRect(0, menuHeight, 1100, 800 - menuHeight));
}

void DevicePanelsTest::groupsSitWhereTheyBelong_data()
{
    // One row for each group, with its rectangle relative to the LAN page. A top of -1 puts the
    // group's upper edge one pixel above the page.
    QTest::addColumn<QString>("title");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("ip") << u("设备IP") << QRect(3, -1, 209, 219);
    QTest::newRow("password") << u("设备密码") << QRect(3, 219, 208, 82);
    QTest::newRow("config") << u("设备参数") << QRect(218, -1, 759, 155);
    QTest::newRow("orientation") << u("设置屏幕方向") << QRect(217, 155, 220, 63);
    QTest::newRow("serial") << u("读取序列号") << QRect(217, 219, 220, 82);
    QTest::newRow("logo") << u("修改Logo") << QRect(443, 155, 231, 147);
    QTest::newRow("screen") << u("大屏显示模式及背景图配置") << QRect(680, 155, 297, 147);
    QTest::newRow("callback") << u("设置回调Url") << QRect(3, 303, 372, 160);
    QTest::newRow("info") << u("信息") << QRect(680, 408, 297, 304);
}

void DevicePanelsTest::groupsSitWhereTheyBelong()
{
    QFETCH(QString, title);
    QFETCH(QRect, geometry);
    QGroupBox* found = nullptr;
    // Only direct children of the page are compared, because the rectangles in the table are
    // relative to the page and a nested group would use other coordinates.
    for (QGroupBox* group : m_window->lanPage()->findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly))
        if (group->title() == title)
            found = group;
    QVERIFY(found);
    QCOMPARE(found->geometry(), geometry);
    // isVisibleTo() asks whether a control would show if its group did, so the result does not
    // depend on the state of the window around it.
    for (QWidget* child : found->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        QVERIFY2(child->isVisibleTo(found), qPrintable(child->objectName()));
}

void DevicePanelsTest::controlsOutsideTheirGroupStayHidden()
{
    for (const char* name : {"cbbttsMod", "edtshowNameMod", "cbbserialPortMod", "ComboBox1", "Memo2", "BitBtn42"}) {
        auto* widget = find<QWidget>(QString::fromLatin1(name));
        // These controls are out of sight because they lie wholly outside their parent's area,
        // where they are clipped. Even one overlapping pixel would show, hence the test for any
        // intersection.
        QVERIFY2(!widget->parentWidget()->rect().intersects(widget->geometry()), name);
    }
    // A clipped memo still holds a text that counts: BitBtn42 sends it, as the large screen test
    // shows.
    QCOMPARE(find<QPlainTextEdit>("Memo2")->toPlainText(), QStringLiteral("Varnotek"));
}

void DevicePanelsTest::passwordBoxesStartWithTheFactoryPassword()
{
    for (const char* name : {"edtOldPass", "edtNewPass"}) {
        QCOMPARE(edit(QString::fromLatin1(name))->text(), QStringLiteral("12345678"));
        QCOMPARE(edit(QString::fromLatin1(name))->echoMode(), QLineEdit::Password);
    }
    // The variable is read while a window is built, so a second window is needed to see its
    // effect. It is removed again at once, or the windows of later tests would start with
    // 24681357.
    qputenv("MIRAVEL_FACTORY_PASSWORD", "24681357");
    TfrmFaceOpenDemo other;
    qunsetenv("MIRAVEL_FACTORY_PASSWORD");
    QCOMPARE(other.findChild<QLineEdit*>("edtOldPass")->text(), QStringLiteral("24681357"));
    QCOMPARE(other.findChild<QLineEdit*>("edtNewPass")->text(), QStringLiteral("24681357"));
}

void DevicePanelsTest::connectButtonTogglesTheClient()
{
    // The two password boxes get different texts to show which one the client takes: connecting
    // uses edtNewPass, and old-box must not appear.
    edit("edtOldPass")->setText(QStringLiteral("old-box"));
    edit("edtNewPass")->setText(QStringLiteral("first"));
    connectClient();
    QCOMPARE(button("BitBtn48")->text(), kDisconnect);
    QCOMPARE(session()->client()->OfflineUrl, QStringLiteral("http://127.0.0.20:8090/"));
    QCOMPARE(session()->client()->OfflinePass, QStringLiteral("first"));

    // Edits reach the client only when it is made anew.
    edit("edtIP")->setText(kOtherIp);
    edit("edtNewPass")->setText(QStringLiteral("second"));
    QCOMPARE(session()->client()->OfflinePass, QStringLiteral("first"));

    button("BitBtn48")->click();
    QVERIFY(!session()->hasClient());
    QCOMPARE(button("BitBtn48")->text(), kConnect);
    // The second connection reads both boxes afresh, so address and password change together.
    button("BitBtn48")->click();
    QCOMPARE(session()->client()->OfflineUrl, QStringLiteral("http://127.0.0.22:8090/"));
    QCOMPARE(session()->client()->OfflinePass, QStringLiteral("second"));

    // Neither branch talks to the terminal or writes the memo.
    QCOMPARE(m_peer->requests().size(), size_t(0));
    QVERIFY(memo()->toPlainText().isEmpty());
}

void DevicePanelsTest::connectRefusesAnAddressInAnotherForm()
{
    // A leading zero, two short forms with missing parts and a number above 255. Some address
    // parsers accept the first three and turn them into another address, so only four plain
    // decimal parts are allowed here.
    for (const char* text : {"127.0.0.011", "127.1", "10.1", "192.168.1.256"}) {
        // Emptied in each round, so that the count of one below belongs to this address alone.
        Dialogs::clearShown();
        edit("edtIP")->setText(QString::fromLatin1(text));
        button("BitBtn48")->click();
        QCOMPARE(button("BitBtn48")->text(), kConnect);
        QCOMPARE(Dialogs::shownErrors().size(), 1);
        // The error shows the expected form by an example address.
        QVERIFY(Dialogs::shownErrors().first().contains(QStringLiteral("192.168.1.20")));
    }
    QVERIFY(m_peer->requests().empty());
}

void DevicePanelsTest::buttonsNeedAClient()
{
    const QStringList needClient = {"BitBtn41", "BitBtn63", "BitBtn68", "BitBtn67", "BitBtn81", "BitBtn38",
                                    "BitBtn35", "BitBtn40", "BitBtn37", "BitBtn78", "BitBtn36", "btnClearLogo",
                                    "BitBtn74", "BitBtn76", "BitBtn42", "BitBtn39", "BitBtn64", "BitBtn65"};
    for (const QString& name : needClient) {
        QVERIFY2(!button(name)->isEnabled(), qPrintable(name));
        // click() on a disabled button does nothing; the request count at the end confirms it for
        // each name.
        button(name)->click();
    }
    // The same rule holds below the buttons: runExchange() called directly returns false when
    // there is no client, and its function is never run.
    QVERIFY(!m_window->runExchange(
        true, [](TFaceClient& client, QString&) { return client.Offline_openDoor(); },
        TfrmFaceOpenDemo::MemoOutput::ResultMessage));
    // These three work without a client: the connect button itself and the two that load a picture
    // from disk.
    QVERIFY(button("BitBtn48")->isEnabled());
    QVERIFY(button("BitBtn45")->isEnabled());
    QVERIFY(button("BitBtn75")->isEnabled());

    connectClient();
    for (const QString& name : needClient)
        QVERIFY2(button(name)->isEnabled(), qPrintable(name));
    // Destroying the client must disable the whole list again.
    button("BitBtn48")->click();
    for (const QString& name : needClient)
        QVERIFY2(!button(name)->isEnabled(), qPrintable(name));
    // Exchanges run in the background, so a wrongly sent request could arrive a little later; the
    // pause gives it time to be counted.
    QTest::qWait(50);
    QCOMPARE(m_peer->requests().size(), size_t(0));
    QVERIFY(memo()->toPlainText().isEmpty());
}

void DevicePanelsTest::memoOutputPatterns_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("memoLine");

    // Carries no data member, so data-or-message rows have to fall back on the whole reply text.
    const QString fail = QStringLiteral("{\"msg\":\"no\",\"success\":false}");
    // Has both data and success, which separates the patterns: a result-message button prints the
    // whole text, a data-or-message button just D1.
    const QString okData = QStringLiteral("{\"data\":\"D1\",\"success\":true}");
    // Result-message: the reply text whatever the outcome.
    QTest::newRow("restart fails") << "BitBtn63" << fail << "/restartDevice" << QStringList{"pass"} << fail;
    QTest::newRow("open door") << "BitBtn78" << okData << "/device/openDoorControl" << QStringList{"pass"} << okData;
    // The form fields are listed in the order they are sent, since the list is compared with its
    // order.
    QTest::newRow("set IP succeeds") << "BitBtn41" << okData << "/setNetInfo"
                                     << QStringList{"pass", "isDHCPMod", "ip", "gateway", "subnetMask", "DNS"}
                                     << okData;
    QTest::newRow("screen mode") << "BitBtn74" << fail << "/device/setScreenMode" << QStringList{"pass", "screenMode"}
                                 << fail;
    QTest::newRow("clear logo") << "btnClearLogo" << okData << "/changeLogo" << QStringList{"pass", "imgBase64"}
                                << okData;
    // Data-or-message: the data on success, the reply text on failure.
    QTest::newRow("identify callback") << "BitBtn39" << okData << "/setIdentifyCallBack"
                                       << QStringList{"pass", "callbackUrl"} << "D1";
    QTest::newRow("identify callback fails")
        << "BitBtn39" << fail << "/setIdentifyCallBack" << QStringList{"pass", "callbackUrl"} << fail;
    QTest::newRow("heartbeat") << "BitBtn64" << okData << "/setDeviceHeartBeat" << QStringList{"pass", "url"} << "D1";
    QTest::newRow("photo registration") << "BitBtn65" << okData << "/setImgRegCallBack" << QStringList{"pass", "url"}
                                        << "D1";
    // The reply has data D1, yet this button's line is the whole reply, unlike the callback rows
    // above.
    QTest::newRow("set time hands back the reply")
        << "BitBtn68" << okData << "/setTime" << QStringList{"pass", "timestamp"} << okData;
    QTest::newRow("reset fails") << "BitBtn67" << fail << "/device/reset" << QStringList{"pass", "delete"} << fail;
    QTest::newRow("orientation") << "BitBtn40" << okData << "/setScreenOrt" << QStringList{"pass", "orientation"}
                                 << okData;
}

void DevicePanelsTest::memoOutputPatterns()
{
    QFETCH(QString, buttonName);
    QFETCH(QString, reply);
    QFETCH(QString, target);
    QFETCH(QStringList, fields);
    QFETCH(QString, memoLine);

    connectClient();
    // Puts a line in the memo first, so the final comparison shows that output is added below what
    // was there.
    Memo::append(memo(), QStringLiteral("earlier line"));
    m_peer->queueJson(reply.toStdString());
    QVERIFY(clickAndWait(buttonName));
    const RecordedRequest request = onlyRequest();
    QCOMPARE(QString::fromStdString(request.target), target);
    // Compares names and their order; among the values just the password is checked here, as the
    // others differ from button to button.
    QCOMPARE(FormBody::names(request.body), fields);
    QCOMPARE(FormBody::value(request.body, "pass"), QStringLiteral("12345678"));
    // Appended, never cleared.
    QCOMPARE(memoLines(), (QStringList{"earlier line", memoLine}));
}

void DevicePanelsTest::successOnlyPatternWritesNothingOnFailure()
{
    connectClient();
    const auto openDoor = [](TFaceClient& client, QString&) { return client.Offline_openDoor(); };
    m_peer->queueJson("{\"success\":true}");
    // runExchange() returns true once the exchange has begun, which says nothing of its outcome.
    QVERIFY(m_window->runExchange(false, openDoor, TfrmFaceOpenDemo::MemoOutput::SuccessOnly));
    // The session must be idle first, because a second exchange is refused while one is running.
    QTRY_VERIFY(!session()->isBusy());
    m_peer->queueJson("{\"success\":false}");
    QVERIFY(m_window->runExchange(false, openDoor, TfrmFaceOpenDemo::MemoOutput::SuccessOnly));
    QTRY_VERIFY(!session()->isBusy());
    // Both requests were sent, so the missing second line comes from the output pattern and not
    // from a call that never happened.
    QCOMPARE(m_peer->requests().size(), size_t(2));
    QCOMPARE(memoLines(), QStringList{"{\"success\":true}"});
}

void DevicePanelsTest::readSerialFillsTheBoxOnSuccessOnly()
{
    connectClient();
    m_peer->queueJson("{\"data\":\"SN0001\",\"success\":true}");
    QVERIFY(clickAndWait("BitBtn37"));
    QCOMPARE(edit("edtSN")->text(), QStringLiteral("SN0001"));
    // This read puts the password into the query of the URL, whereas the other exchanges checked
    // in these tests send it in a form body.
    QCOMPARE(QString::fromStdString(m_peer->lastRequest().target), QStringLiteral("/getDeviceKey?pass=12345678"));

    // The refusal still names a serial. It must be ignored in the box, which keeps SN0001, while
    // the memo shows the full reply.
    m_peer->queueJson("{\"data\":\"SN0002\",\"success\":false}");
    QVERIFY(clickAndWait("BitBtn37"));
    QCOMPARE(edit("edtSN")->text(), QStringLiteral("SN0001"));
    QCOMPARE(memoLines(), (QStringList{"SN0001", "{\"data\":\"SN0002\",\"success\":false}"}));
}

// The serial read goes into the device list for that address and port only; a refusal changes nothing, and
// a different serial there is replaced and said so.
void DevicePanelsTest::readSerialKeepsTheSerialInTheDeviceList()
{
    // A second peer on the terminal's address with a free port. The two list entries then differ
    // in their port, and matching by address alone would change both.
    ScriptedPeer ported(kTerminal, 0);
    Inventory inventory;
    QString error;
    QVERIFY2(inventory.open(Inventory::defaultPath(), &error), qPrintable(error));
    FleetDevice door;
    door.name = QStringLiteral("door");
    door.ip = kTerminalIp;
    door.port = ported.port();
    // An old serial makes the change visible and calls for the memo line about the replacement;
    // the other entry starts without one.
    door.serial = QStringLiteral("OLD-7");
    FleetDevice sameIp = door;
    sameIp.name = QStringLiteral("same-ip");
    sameIp.port = 8090;
    sameIp.serial.clear();
    QVERIFY2(inventory.add(door, &error) && inventory.add(sameIp, &error), qPrintable(error));
    // Binds the client to the given port, so no click on BitBtn48 is needed here.
    m_window->openInConsole(kTerminalIp, QStringLiteral("12345678"), ported.port());

    ported.queueJson("{\"data\":\"SN0009\",\"success\":false}");
    QVERIFY(clickAndWait("BitBtn37"));
    // The test reads through its own Inventory object, so a change made by the window has to be
    // visible there without opening the list again.
    QCOMPARE(inventory.find(QStringLiteral("door"))->serial, QStringLiteral("OLD-7"));

    ported.queueJson("{\"data\":\"SN0009\",\"success\":true}");
    QVERIFY(clickAndWait("BitBtn37"));
    QCOMPARE(inventory.find(QStringLiteral("door"))->serial, QStringLiteral("SN0009"));
    QCOMPARE(inventory.find(QStringLiteral("same-ip"))->serial, QString());
    // The data line comes first, then the note with the device name, the old serial and the new
    // one.
    QCOMPARE(memoLines().last(), u("设备列表中 door 的序列号原为 OLD-7，已改为 SN0009"));
    QVERIFY(m_peer->requests().empty());
    // The data folder is shared by the whole run, so the entries are taken out again for the tests
    // that follow.
    QVERIFY(inventory.remove(QStringLiteral("door"), &error) && inventory.remove(QStringLiteral("same-ip"), &error));
}

void DevicePanelsTest::setParametersWithEveryControlAtItsDefault()
{
    connectClient();
    // The data is an object here and not a string; the memo must show it as compact JSON text,
    // {"a":1}.
    m_peer->queueJson("{\"data\":{\"a\":1},\"success\":true}");
    QVERIFY(clickAndWait("BitBtn35"));
    const RecordedRequest request = onlyRequest();
    QCOMPARE(QString::fromStdString(request.target), QStringLiteral("/setConfig"));
    QCOMPARE(FormBody::names(request.body), (QStringList{"pass", "config"}));

    // Both content and JSON type count, because a number never equals a string of the same digits:
    // recStrangerTimesThreshold and ttsModStrangerType go as strings, recStrangerType as a number,
    // isReboot as a boolean. Member order plays no part, but a missing or extra member fails the
    // test.
    const QJsonObject expected{
        {"companyName", u("人脸识别")},
        {"identifyDistance", 0},
        {"ttsMod", 1},
        {"serialPortMod", 1},
        {"showNameMod", "{name}"},
        {"identifyScores", 80},
        {"saveIdentifyTime", 0},
        {"isReboot", true},
        {"ttsModType", 2},
        {"ttsModContent", "{name}"},
        {"displayModType", 1},
        {"displayModContent", "{name}"},
        {"comModType", 1},
        {"comModContent", "#WG{idcardNum}#"},
        {"slogan", ""},
        {"intro", ""},
        {"recStrangerType", 1},
        {"recStrangerTimesThreshold", "3"},
        {"ttsModStrangerType", "1"},
        {"ttsModStrangerContent", u("注意陌生人")},
        {"multiplayerDetection", 1},
        {"recRank", 1},
        {"wg", "#WG{idcardNum}#"},
        {"delayTimeForCloseDoor", 500},
    };
    QCOMPARE(FormBody::jsonField(request.body, "config"), expected);
    QCOMPARE(memoLines(), QStringList{"{\"a\":1}"});
}

void DevicePanelsTest::setParametersWithChangedLists_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("member");
    // Kept as a JSON value so that each row fixes the type as well as the content.
    QTest::addColumn<QJsonValue>("sent");
    // The items of this list have no number in their text, so the value 3 must come from the
    // page's own mapping.
    QTest::newRow("liveness") << "cbbRecRank" << u("活体识别") << "recRank" << QJsonValue(3);
    QTest::newRow("custom voice") << "cbbTTSType" << u("100：自定义") << "ttsModType" << QJsonValue(100);
    QTest::newRow("no voice") << "cbbTTSType" << u("1：不需要语音播报") << "ttsModType" << QJsonValue(1);
    QTest::newRow("custom display") << "cbbDisplayType" << u("100：自定义") << "displayModType" << QJsonValue(100);
    QTest::newRow("custom port") << "cbbComType" << u("100：自定义") << "comModType" << QJsonValue(100);
    QTest::newRow("port card number") << "cbbComType" << u("4：输出身份证/IC卡号") << "comModType" << QJsonValue(4);
    // Unlike the other voice list, which sends the number 100, this one sends the string "100".
    QTest::newRow("custom stranger voice")
        << "cbbttsModStrangerType" << u("100：自定义") << "ttsModStrangerType" << QJsonValue("100");
    QTest::newRow("stranger alarm") << "cbbttsModStrangerType" << u("2：陌生人警报") << "ttsModStrangerType"
                                    << QJsonValue("2");
    // The number before the colon is sent, 6, and not the distance named after it.
    QTest::newRow("distance 4 m") << "cbbidentifyDistance" << u("6：4 米以内") << "identifyDistance" << QJsonValue(6);
    QTest::newRow("largest face") << "cbbmultiplayerDetection" << u("识别最大人脸") << "multiplayerDetection"
                                  << QJsonValue(2);
    QTest::newRow("strangers") << "cbbStrangerType" << u("识别") << "recStrangerType" << QJsonValue(2);
    QTest::newRow("ten attempts") << "cbbStrangerTimes"
                                  << "10"
                                  << "recStrangerTimesThreshold" << QJsonValue("10");
    // The list text maps to a template: WG26 entries begin with #WG and WG34 entries with #34WG,
    // and the choice of person or card number decides the name in braces.
    QTest::newRow("wg26 id") << "cbbwg" << u("输出人员ID(WG26)") << "wg" << QJsonValue("#WG{id}#");
    QTest::newRow("wg34 card") << "cbbwg" << u("输出卡号(WG34)") << "wg" << QJsonValue("#34WG{idcardNum}#");
    QTest::newRow("wg34 id") << "cbbwg" << u("输出人员ID(WG34)") << "wg" << QJsonValue("#34WG{id}#");
}

void DevicePanelsTest::setParametersWithChangedLists()
{
    QFETCH(QString, list);
    QFETCH(QString, item);
    QFETCH(QString, member);
    QFETCH(QJsonValue, sent);

    QComboBox* box = combo(list);
    // An operator can pick only from the given items, so no free text has to be mapped.
    QVERIFY(!box->isEditable());
    // Looks for the exact text, letter case included; -1 means that an item was renamed or
    // removed.
    const int index = box->findText(item);
    QVERIFY(index >= 0);
    box->setCurrentIndex(index);
    connectClient();
    QVERIFY(clickAndWait("BitBtn35"));
    // One member is compared; the test of the defaults covers the full set.
    QCOMPARE(FormBody::jsonField(onlyRequest().body, "config").value(member), sent);
}

void DevicePanelsTest::numberBoxWithoutANumberStopsBeforeSending_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    // Four kinds of text that are no usable number: a letter o in place of a zero, nothing at all,
    // a fraction, and a value beyond the 32-bit limit of 2147483647.
    QTest::newRow("score") << "edtidentifyScores"
                           << "8o";
    QTest::newRow("interval empty") << "edtsaveIdentifyTime"
                                    << "";
    QTest::newRow("delay fraction") << "edtDelayTime"
                                    << "0.5";
    QTest::newRow("delay too large") << "edtDelayTime"
                                     << "99999999999";
}

void DevicePanelsTest::numberBoxWithoutANumberStopsBeforeSending()
{
    QFETCH(QString, box);
    QFETCH(QString, text);
    connectClient();
    edit(box)->setText(text);
    button("BitBtn35")->click();
    // The boxes are read before anything is sent, so the session never becomes busy and a single
    // error is shown.
    QVERIFY(!session()->isBusy());
    QCOMPARE(Dialogs::shownErrors().size(), 1);
    QVERIFY(Dialogs::shownErrors().first().contains(text));
    QVERIFY(memo()->toPlainText().isEmpty());

    // The window stays usable.
    QVERIFY(clickAndWait("BitBtn78"));
    // Being the only request recorded, it also confirms that the refused parameters never left the
    // window.
    QCOMPARE(onlyRequest().target, std::string("/device/openDoorControl"));
}

void DevicePanelsTest::setPasswordRebindsTheClient()
{
    connectClient();
    // The space in the password shows the form encoding: it travels as a plus sign.
    edit("edtNewPass")->setText(QStringLiteral("n3w pass"));
    m_peer->queueJson("{\"data\":\"changed\",\"success\":true}");
    QVERIFY(clickAndWait("BitBtn38"));
    const RecordedRequest request = onlyRequest();
    QCOMPARE(request.target, std::string("/setPassWord"));
    // Three sources meet in this body: pass is the password the client was made with, oldPass and
    // newPass come from the two boxes.
    QCOMPARE(request.body, std::string("pass=12345678&oldPass=12345678&newPass=n3w+pass"));
    QCOMPARE(memoLines(), QStringList{"changed"});
    // The client is replaced after success, or the next request would still carry the password
    // that has just been changed.
    QCOMPARE(session()->client()->OfflinePass, QStringLiteral("n3w pass"));

    // Later requests carry the new password.
    m_peer->clear();
    QVERIFY(clickAndWait("BitBtn78"));
    QCOMPARE(onlyRequest().body, std::string("pass=n3w+pass"));

    // The re-bind takes the address now in the box, even when it was edited after connecting.
    edit("edtIP")->setText(kOtherIp);
    edit("edtOldPass")->setText(QStringLiteral("n3w pass"));
    m_peer->clear();
    QVERIFY(clickAndWait("BitBtn38"));
    // This request still reached the peer at the first address, since the client is replaced only
    // after the answer. The check below then finds the new client bound to the address in the box.
    QCOMPARE(onlyRequest().body, std::string("pass=n3w+pass&oldPass=n3w+pass&newPass=n3w+pass"));
    QCOMPARE(session()->client()->OfflineUrl, QStringLiteral("http://127.0.0.22:8090/"));
}

// A terminal opened on another port (from the device list) is still reached there after a password change.
void DevicePanelsTest::setPasswordKeepsThePortOpenInConsoleBound()
{
    ScriptedPeer ported(kTerminal, 0);
    m_window->openInConsole(kTerminalIp, QStringLiteral("12345678"), ported.port());
    edit("edtNewPass")->setText(QStringLiteral("n3w"));
    ported.queueJson("{\"data\":\"changed\",\"success\":true}");
    QVERIFY(clickAndWait("BitBtn38"));
    // The whole URL is compared, so falling back to port 8090 while rebinding would show here.
    QCOMPARE(session()->client()->OfflineUrl, QString::fromStdString(ported.baseUrl()));
    ported.clear();
    QVERIFY(clickAndWait("BitBtn78"));
    QCOMPARE(ported.requests().size(), size_t(1));
    // The next exchange arrives at the same peer with the new password, which shows that port and
    // password both survived the rebinding.
    QCOMPARE(ported.requests().front().body, std::string("pass=n3w"));
    QVERIFY(m_peer->requests().empty());
}

void DevicePanelsTest::failedPasswordChangeKeepsTheOldPassword()
{
    connectClient();
    edit("edtNewPass")->setText(QStringLiteral("other"));
    m_peer->queueJson("{\"msg\":\"wrong\",\"success\":false}");
    QVERIFY(clickAndWait("BitBtn38"));
    QCOMPARE(memoLines(), QStringList{"{\"msg\":\"wrong\",\"success\":false}"});
    // The box already says other, yet the client must keep the password that the terminal still
    // accepts.
    QCOMPARE(session()->client()->OfflinePass, QStringLiteral("12345678"));
}

void DevicePanelsTest::logoAndBackgroundPictures()
{
    connectClient();
    const QString missing = u("请加载Logo图片！");
    // Empty boxes: only the message, nothing sent.
    button("BitBtn36")->click();
    button("BitBtn76")->click();
    QVERIFY(!session()->isBusy());
    // Both buttons show the same text about a logo, also the one for the background picture.
    QCOMPARE(Dialogs::shownMessages(), (QStringList{missing, missing}));
    QCOMPARE(m_peer->requests().size(), size_t(0));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("logo.bmp"));
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(path, "BMP"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Guards the wrapping check further down: a text of 76 characters or fewer would have no line
    // break to look for.
    QVERIFY(bytes.toBase64().size() > 76);

    // A chosen name serves for one dialog, so it is set again for the second button. The third
    // click has no name waiting and counts as a cancelled dialog.
    Dialogs::setNextFileName(path);
    button("BitBtn45")->click();
    Dialogs::setNextFileName(path);
    button("BitBtn75")->click();
    // A cancelled picker keeps the picture.
    button("BitBtn45")->click();
    QVERIFY(find<PictureBox>("imgLogo")->hasPicture());
    QVERIFY(find<PictureBox>("imgScreen")->hasPicture());
    // Loading a picture is local; it is sent only by the buttons used next.
    QCOMPARE(m_peer->requests().size(), size_t(0));

    QVERIFY(clickAndWait("BitBtn36"));
    // The logo is sent as the file's own bytes in Base64, in one piece and not encoded again as
    // another picture format.
    QCOMPARE(FormBody::value(m_peer->lastRequest().body, "imgBase64"), QString::fromLatin1(bytes.toBase64()));
    QVERIFY(clickAndWait("BitBtn76"));
    // The background picture uses the same Base64 text, but broken into lines of 76 characters.
    // Joined without the breaks, the lines must give the file's bytes again.
    const QString wrapped = FormBody::value(m_peer->lastRequest().body, "imgBase64");
    QCOMPARE(m_peer->lastRequest().target, std::string("/device/setActScreenImg"));
    QCOMPARE(wrapped.split(QStringLiteral("\r\n")).first().size(), 76);
    QCOMPARE(wrapped.split(QStringLiteral("\r\n")).join(QString()), QString::fromLatin1(bytes.toBase64()));

    QVERIFY(clickAndWait("btnClearLogo"));
    // Clearing uses the same field as a new logo, with -1 in place of a picture.
    QCOMPARE(m_peer->lastRequest().body, std::string("pass=12345678&imgBase64=-1"));
}

void DevicePanelsTest::largeScreenTextGoesWithCrLf()
{
    connectClient();
    QVERIFY(clickAndWait("BitBtn42"));
    QCOMPARE(m_peer->lastRequest().target, std::string("/setBigScreenInfo"));
    QCOMPARE(m_peer->lastRequest().body, std::string("pass=12345678&info=Varnotek"));
    // The text box separates lines with a single line feed; the request must carry carriage return
    // and line feed, so one\ntwo becomes one%0D%0Atwo.
    find<QPlainTextEdit>("Memo2")->setPlainText(QStringLiteral("one\ntwo"));
    QVERIFY(clickAndWait("BitBtn42"));
    QCOMPARE(m_peer->lastRequest().body, std::string("pass=12345678&info=one%0D%0Atwo"));
}

void DevicePanelsTest::slowTerminalKeepsTheWindowResponsive()
{
    connectClient();
    // This reply keeps the exchange open for as long as the test needs.
    m_peer->queueReply(ScriptedReply{.neverAnswer = true});
    button("BitBtn78")->click();
    QVERIFY(session()->isBusy());
    // Makes sure the first request has arrived, so the later count of one cannot be met by a
    // second one taking its place.
    QCOMPARE(m_peer->waitForRequests(1), size_t(1));

    // The GUI thread is free: timers fire and the memo takes lines while the terminal keeps silent.
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
    timer.start(5);
    // Waits in the event loop. If the exchange blocked the GUI thread, the timer could not fire
    // and this would time out.
    QTRY_VERIFY(ticks >= 3);
    QVERIFY(session()->isBusy());
    Memo::append(memo(), QStringLiteral("typed while waiting"));

    // No second request reaches the client.
    QVERIFY(!button("BitBtn78")->isEnabled());
    QVERIFY(!button("BitBtn35")->isEnabled());
    button("BitBtn78")->click();
    // The direct call must be refused as well, since disabled buttons alone would not protect the
    // client from a second exchange.
    QVERIFY(!m_window->runExchange(
        false, [](TFaceClient& client, QString&) { return client.Offline_openDoor(); },
        TfrmFaceOpenDemo::MemoOutput::ResultMessage));
    QTest::qWait(50);
    QCOMPARE(m_peer->requests().size(), size_t(1));

    // Destroying the connection ends the waiting exchange; its failure is reported.
    QVERIFY(button("BitBtn48")->isEnabled());
    button("BitBtn48")->click();
    // Ending the exchange is not immediate: the background work has to notice that its connection
    // is gone and report back.
    QTRY_VERIFY_WITH_TIMEOUT(!session()->isBusy(), 20000);
    // One line typed during the wait and one from the failed exchange. The wording of the failure
    // is left open; it just must not be empty.
    QCOMPARE(memoLines().size(), 2);
    QCOMPARE(memoLines().first(), QStringLiteral("typed while waiting"));
    QVERIFY(!memoLines().last().isEmpty());
    QCOMPARE(button("BitBtn48")->text(), kConnect);

    // A fresh connection works again.
    connectClient();
    QVERIFY(button("BitBtn78")->isEnabled());
    QVERIFY(clickAndWait("BitBtn78"));
    // Two in all: the one that was never answered and the one on the new connection.
    QCOMPARE(m_peer->requests().size(), size_t(2));
}

void DevicePanelsTest::silentTerminalEndsWithTheReadLimit()
{
    // Set before the client is made. The second number, 300 milliseconds, is the read limit that
    // ends this exchange, so the test needs no long wait.
    session()->setHttpLimitsMs(0, 300);
    connectClient();
    m_peer->queueReply(ScriptedReply{.neverAnswer = true});
    QVERIFY(clickAndWait("BitBtn68"));
    // Data-or-message: the fault's text, since there is no data.
    QCOMPARE(memoLines().size(), 1);
    QVERIFY2(memoLines().first().contains(QStringLiteral("timed out")), qPrintable(memoLines().first()));
    // A timeout ends the exchange but not the connection: the button is usable again without
    // connecting anew.
    QVERIFY(button("BitBtn68")->isEnabled());
    // The silent reply was queued once, so this second request gets the default answer through the
    // same client.
    QVERIFY(clickAndWait("BitBtn68"));
    QCOMPARE(m_peer->requests().size(), size_t(2));
}

// Supplies main() and the QApplication for this test class alone; the moc output below is needed
// because the class is declared in this source file.
QTEST_MAIN(DevicePanelsTest)
#include "DevicePanelsTest.moc"

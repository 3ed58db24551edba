/*
 * Drives the modal dialog behind BitBtn81 as a user would and checks what reaches a scripted peer
 * and what lands in the memo. Pressing the button blocks until the dialog closes, so each test
 * hands its steps over beforehand as a callback that runs inside the modal loop. Replies are
 * queued on the peer before anything is sent, and the posted "config" field is decoded through
 * FormBody for comparison. One peer serves the whole binary and is cleared before each test, while
 * the window is rebuilt every time.
 */
#include "console/main/DeviceSession.h"
#include "console/main/TfrmFaceOpenDemo.h"
#include "console/main/TfrmIdentifyModel.h"
#include "console/widgets/Dialogs.h"
#include "console/widgets/Memo.h"
#include "tests/console/main/FormBody.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/TestTexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTextBlock>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

// The terminal's port is fixed, so this binary's peer has a loopback address of its own.
namespace {
constexpr const char* kTerminal = "127.0.0.21";

// Looks a child up by type and object name. A missing widget aborts the run through qFatal, so
// callers can use the result without a null check.
template <typename T> T* part(QWidget* dialog, const char* name)
{
    T* widget = dialog->findChild<T*>(QString::fromLatin1(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

}  // namespace

class IdentifyModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void opensWithItsDefaults();
    void defaultsAreSent();
    void cardAndCardPlusFaceExcludeEachOther_data();
    void cardAndCardPlusFaceExcludeEachOther();
    void listsAndThresholdMapToPositions();
    void failedRequestWritesTheMessageAndCloses();
    void replyWithoutDataAddsAnEmptyLine();
    void everyOpeningStartsFresh();
    void noClientNoDialog();

private:
    using Drive = std::function<void(TfrmIdentifyModel*)>;
    // Presses "识别模式" and runs `drive` inside the modal dialog; returns when the dialog has closed.
    void openDialog(const Drive& drive)
    {
        // The hook has to be in place before the click below, because click() returns only once
        // the dialog has closed.
        const auto connection =
            connect(m_window.get(), &TfrmFaceOpenDemo::identifyModelOpening, this, [drive](TfrmIdentifyModel* dialog) {
                // Both timers have the dialog as their context object, so they are dropped if it
                // is destroyed first; the guard becomes null in that case.
                QPointer<TfrmIdentifyModel> guard(dialog);
                // Never leave a test hanging in the modal loop.
                QTimer::singleShot(20000, dialog, [guard] {
                    if (guard)
                        guard->reject();
                });
                // The zero timer defers the steps until an event loop runs again, which is the
                // dialog's own modal loop. Run directly from the signal, they would act on a
                // dialog that is still opening.
                QTimer::singleShot(0, dialog, [dialog, drive] { drive(dialog); });
            });
        m_window->findChild<QPushButton*>("BitBtn81")->click();
        // Without this, a second opening on the same window would run the earlier steps as well.
        disconnect(connection);
    }
    // Opens the dialog, lets `prepare` set it up, presses "设置" and returns the config that was sent.
    QJsonObject sendFromDialog(const Drive& prepare)
    {
        openDialog([prepare](TfrmIdentifyModel* dialog) {
            prepare(dialog);
            part<QPushButton>(dialog, "btnSetting")->click();
        });
        // The answer arrives asynchronously, so the event loop is kept turning until the session
        // is idle. A timeout gives an empty object.
        if (!QTest::qWaitFor([this] { return !m_window->session()->isBusy(); }, 20000))
            return {};
        const auto requests = m_peer->requests();
        // Exactly one request is accepted, so a missing or doubled send shows up as an empty
        // config. This also means the helper works once per test.
        if (requests.size() != 1)
            return {};
        return FormBody::jsonField(requests.back().body, "config");
    }
    QString lastMemoLine() const { return m_window->offlineMemo()->document()->lastBlock().text(); }
    int memoLineCount() const { return m_window->offlineMemo()->document()->blockCount(); }

    // Made once in initTestCase() and kept for all tests, unlike the window, which cleanup()
    // destroys after each one.
    std::unique_ptr<ScriptedPeer> m_peer;
    std::unique_ptr<TfrmFaceOpenDemo> m_window;
};

void IdentifyModelTest::initTestCase()
{
    Dialogs::setTestMode(true);
    m_peer = std::make_unique<ScriptedPeer>(kTerminal, 8090);
}

void IdentifyModelTest::init()
{
    // Requests recorded by the previous test would otherwise spoil the request counts.
    m_peer->clear();
    m_window = std::make_unique<TfrmFaceOpenDemo>();
    m_window->show();
    // The address must be entered before BitBtn48 is pressed, since that press is what gives the
    // session its client.
    m_window->findChild<QLineEdit*>("edtIP")->setText(QString::fromLatin1(kTerminal));
    m_window->findChild<QPushButton*>("BitBtn48")->click();
    QVERIFY(m_window->session()->hasClient());
    // A known first line lets tests tell "nothing written" (last line "start", one line) from "an
    // empty line written" (two lines).
    Memo::append(m_window->offlineMemo(), QStringLiteral("start"));
}

void IdentifyModelTest::cleanup()
{
    m_window.reset();
}

void IdentifyModelTest::opensWithItsDefaults()
{
    // Shows that the callback ran at all. A failing check inside the lambda leaves only the
    // lambda, so reject() is then skipped and the 20 second timer closes the dialog.
    bool seen = false;
    openDialog([&](TfrmIdentifyModel* dialog) {
        seen = true;
        QCOMPARE(m_window->identifyModelDialog(), dialog);
        QVERIFY(dialog->isModal());
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->objectName(), QStringLiteral("frmIdentifyModel"));
        QCOMPARE(dialog->windowTitle(), u("设备模式"));
        QCOMPARE(dialog->size(), QSize(394, 497));
        QCOMPARE(dialog->parentWidget(), m_window.get());
        QVERIFY(part<QCheckBox>(dialog, "chk1")->isChecked());
        QVERIFY(part<QCheckBox>(dialog, "chk2")->isChecked());
        QVERIFY(!part<QCheckBox>(dialog, "chk3")->isChecked());
        QVERIFY(!part<QCheckBox>(dialog, "chk4")->isChecked());
        QCOMPARE(part<QComboBox>(dialog, "cbbrecModeCardIntf")->currentText(), u("232串口"));
        QCOMPARE(part<QComboBox>(dialog, "cbbrecModeCardHardware")->currentText(), u("IC读卡器"));
        QCOMPARE(part<QComboBox>(dialog, "cbbrecModeCardFaceIntf")->currentText(), u("232串口"));
        QCOMPARE(part<QComboBox>(dialog, "cbbrecModeCardFaceHardware")->currentText(), u("IC读卡器"));
        QCOMPARE(part<QComboBox>(dialog, "cbbrecModeIdcardFaceIntf")->currentText(), u("USB口"));
        QCOMPARE(part<QComboBox>(dialog, "cbbrecModeIdcardFaceHardware")->currentText(), u("中控"));
        auto* threshold = part<QSpinBox>(dialog, "edtrecCardFaceValue");
        QCOMPARE(threshold->value(), 60);
        QCOMPARE(threshold->minimum(), 60);
        QCOMPARE(threshold->maximum(), 100);
        QCOMPARE(part<QPushButton>(dialog, "btnSetting")->text(), u("设置"));
        QCOMPARE(part<QPushButton>(dialog, "btnSetting")->geometry(), QRect(300, 459, 80, 30));
        dialog->reject();
    });
    QVERIFY(seen);
    // Closed by its close button: nothing is sent and the reference is cleared.
    QCOMPARE(m_window->identifyModelDialog(), nullptr);
    // Gives a stray request time to reach the peer before the count is taken.
    QTest::qWait(50);
    QCOMPARE(m_peer->requests().size(), size_t(0));
    QCOMPARE(lastMemoLine(), QStringLiteral("start"));
}

void IdentifyModelTest::defaultsAreSent()
{
    m_peer->queueJson("{\"data\":\"set\",\"success\":true}");
    const QJsonObject config = sendFromDialog([](TfrmIdentifyModel*) {});
    // Check boxes are sent as 2 for on and 1 for off, and lists as positions counted from 1. The
    // preset "232串口" is therefore 2 and "USB口" is 3, while the threshold goes out as its plain
    // value.
    const QJsonObject expected{
        {"recModeFaceEnable", 2},         {"recModeCardEnable", 2},       {"recModeCardIntf", 2},
        {"recModeCardHardware", 1},       {"recModeCardFaceEnable", 1},   {"recModeCardFaceIntf", 2},
        {"recModeCardFaceHardware", 1},   {"recModeIdcardFaceEnable", 1}, {"recModeIdcardFaceIntf", 3},
        {"recModeIdcardFaceHardware", 2}, {"recCardFaceValue", 60},
    };
    // Whole objects are compared, so an extra or missing key fails too; the order of the keys does
    // not matter.
    QCOMPARE(config, expected);
    const RecordedRequest request = m_peer->lastRequest();
    QCOMPARE(request.target, std::string("/device/setIdentifyModel"));
    QCOMPARE(FormBody::names(request.body), (QStringList{"pass", "config"}));
    // One memo line with the data text; the dialog has closed by itself.
    QCOMPARE(lastMemoLine(), QStringLiteral("set"));
    // The "start" line from init() plus the one written for the reply.
    QCOMPARE(memoLineCount(), 2);
    QCOMPARE(m_window->sharedReData(), QStringLiteral("set"));
    QCOMPARE(m_window->identifyModelDialog(), nullptr);
}

void IdentifyModelTest::cardAndCardPlusFaceExcludeEachOther_data()
{
    // Column names must match the QFETCH names in the test function. The expected numbers are the
    // sent values, 2 for on and 1 for off.
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<int>("card");
    QTest::addColumn<int>("cardFace");
    QTest::newRow("card plus face on turns card off") << QStringList{"chk3"} << 1 << 2;
    QTest::newRow("card back on turns card plus face off") << QStringList{"chk3", "chk2"} << 2 << 1;
    // From card on and card plus face off, chk2 turns card off, the first chk3 turns card plus
    // face on, and the second turns it off again, leaving 1 and 1.
    QTest::newRow("both may be off") << QStringList{"chk2", "chk3", "chk3"} << 1 << 1;
    QTest::newRow("card off only") << QStringList{"chk2"} << 1 << 1;
    // Switching from code runs no handler.
    QTest::newRow("set from code") << QStringList{"code:chk3"} << 2 << 2;
}

void IdentifyModelTest::cardAndCardPlusFaceExcludeEachOther()
{
    QFETCH(QStringList, clicks);
    QFETCH(int, card);
    QFETCH(int, cardFace);
    m_peer->queueJson("{\"success\":true}");
    const QJsonObject config = sendFromDialog([clicks](TfrmIdentifyModel* dialog) {
        for (const QString& click : clicks) {
            if (click.startsWith(QLatin1String("code:"))) {
                // mid(5) drops the five characters of "code:", leaving the object name.
                // setChecked() does not emit clicked(), unlike the mouse click below.
                dialog->findChild<QCheckBox*>(click.mid(5))->setChecked(true);
                continue;
            }
            QCheckBox* box = dialog->findChild<QCheckBox*>(click);
            QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
        }
    });
    QCOMPARE(config.value("recModeCardEnable").toInt(), card);
    QCOMPARE(config.value("recModeCardFaceEnable").toInt(), cardFace);
    // Face and ID card plus face are untouched by either.
    QCOMPARE(config.value("recModeFaceEnable").toInt(), 2);
    QCOMPARE(config.value("recModeIdcardFaceEnable").toInt(), 1);
}

void IdentifyModelTest::listsAndThresholdMapToPositions()
{
    m_peer->queueJson("{\"success\":true}");
    const QJsonObject config = sendFromDialog([](TfrmIdentifyModel* dialog) {
        // chk1 starts on and chk4 off, so one click each sends 1 and 2, the reverse of their
        // defaults.
        part<QCheckBox>(dialog, "chk1")->click();
        part<QCheckBox>(dialog, "chk4")->click();
        for (const char* list : {"cbbrecModeCardIntf", "cbbrecModeCardFaceIntf", "cbbrecModeIdcardFaceIntf"}) {
            QComboBox* box = part<QComboBox>(dialog, list);
            // The same text is the first entry in all three lists, so each must send 1. Picking by
            // text rather than index makes the test check the order of the entries as well.
            box->setCurrentIndex(box->findText(u("TTL串口")));
        }
        auto* make = part<QComboBox>(dialog, "cbbrecModeIdcardFaceHardware");
        make->setCurrentIndex(make->findText(u("华视")));
        // This is the top of the allowed range, and it must arrive as 100 rather than as a
        // position.
        part<QSpinBox>(dialog, "edtrecCardFaceValue")->setValue(100);
    });
    QCOMPARE(config.value("recModeFaceEnable").toInt(), 1);
    QCOMPARE(config.value("recModeIdcardFaceEnable").toInt(), 2);
    QCOMPARE(config.value("recModeCardIntf").toInt(), 1);
    QCOMPARE(config.value("recModeCardFaceIntf").toInt(), 1);
    QCOMPARE(config.value("recModeIdcardFaceIntf").toInt(), 1);
    QCOMPARE(config.value("recModeIdcardFaceHardware").toInt(), 4);
    QCOMPARE(config.value("recCardFaceValue").toInt(), 100);
}

void IdentifyModelTest::failedRequestWritesTheMessageAndCloses()
{
    m_peer->queueJson("{\"msg\":\"busy\",\"success\":false}");
    // The returned config is of no interest here; only the memo and the closed dialog count. The
    // memo is expected to show the whole reply, not just its msg text.
    sendFromDialog([](TfrmIdentifyModel*) {});
    QCOMPARE(lastMemoLine(), QStringLiteral("{\"msg\":\"busy\",\"success\":false}"));
    QCOMPARE(m_window->identifyModelDialog(), nullptr);
}

void IdentifyModelTest::replyWithoutDataAddsAnEmptyLine()
{
    m_peer->queueJson("{\"success\":true}");
    sendFromDialog([](TfrmIdentifyModel*) {});
    // The count matters here: an empty last line alone would not show that exactly one line was
    // added.
    QCOMPARE(memoLineCount(), 2);
    QCOMPARE(lastMemoLine(), QString());
}

void IdentifyModelTest::everyOpeningStartsFresh()
{
    openDialog([](TfrmIdentifyModel* dialog) {
        part<QCheckBox>(dialog, "chk1")->click();
        // Clicking chk3 also switches chk2 off, which is why the second opening checks chk2 too.
        part<QCheckBox>(dialog, "chk3")->click();
        part<QSpinBox>(dialog, "edtrecCardFaceValue")->setValue(77);
        dialog->reject();
    });
    // Collected in a flag and verified after closing, so a mismatch cannot skip the reject() that
    // ends the modal loop.
    bool fresh = false;
    openDialog([&fresh](TfrmIdentifyModel* dialog) {
        fresh = part<QCheckBox>(dialog, "chk1")->isChecked() && part<QCheckBox>(dialog, "chk2")->isChecked() &&
            !part<QCheckBox>(dialog, "chk3")->isChecked() &&
            part<QSpinBox>(dialog, "edtrecCardFaceValue")->value() == 60;
        dialog->reject();
    });
    QVERIFY(fresh);
    QCOMPARE(m_peer->requests().size(), size_t(0));
}

void IdentifyModelTest::noClientNoDialog()
{
    // init() has already pressed this button once; the second press takes the client away again.
    m_window->findChild<QPushButton*>("BitBtn48")->click();
    QVERIFY(!m_window->session()->hasClient());
    auto* open = m_window->findChild<QPushButton*>("BitBtn81");
    QVERIFY(!open->isEnabled());
    bool opened = false;
    const auto connection =
        connect(m_window.get(), &TfrmFaceOpenDemo::identifyModelOpening, this, [&opened](TfrmIdentifyModel* dialog) {
            opened = true;
            // Should the dialog open after all, it is closed at once, so the test fails instead of
            // blocking in click().
            QTimer::singleShot(0, dialog, &QDialog::reject);
        });
    // click() does nothing on a disabled button, so the signal must not fire.
    open->click();
    disconnect(connection);
    QVERIFY(!opened);

    // A dialog made without a client cannot send.
    TfrmIdentifyModel dialog(m_window.get(), *m_window->session(), m_window->offlineMemo(), m_window->sharedReData());
    QVERIFY(!part<QPushButton>(&dialog, "btnSetting")->isEnabled());
    part<QPushButton>(&dialog, "btnSetting")->click();
    QTest::qWait(50);
    QCOMPARE(m_peer->requests().size(), size_t(0));
}

// The test class is declared in a .cpp file, so its generated moc code has to be included here,
// after the class definition.
QTEST_MAIN(IdentifyModelTest)
#include "IdentifyModelTest.moc"

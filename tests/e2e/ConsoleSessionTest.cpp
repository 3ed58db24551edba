/*
 * Plays an operator's session by filling the main window's boxes and clicking its buttons, with a
 * simulated terminal in the same process at the other end. Steps are checked from both sides: the
 * memo and boxes show what the operator is told, the simulator's state and log show what reached
 * the terminal. press() carries most of this, as it clicks, waits for the session to fall idle and
 * returns the memo lines that were added. The slots share one window and one terminal, so person
 * 20001 and the first recognition's photo URL made in earlier slots are needed by later ones,
 * until the reset wipes them.
 */
#include "base/DateTimeText.h"
#include "client/TimeStamps.h"
#include "console/main/CallbackListenerPanel.h"
#include "console/main/DeviceSession.h"
#include "console/main/TfrmFaceOpenDemo.h"
#include "console/main/TfrmIdentifyModel.h"
#include "console/shell/ConsoleShell.h"
#include "console/widgets/Dialogs.h"
#include "console/widgets/PictureBox.h"
#include "intake/CallbackListener.h"
#include "sim/RequestFields.h"
#include "sim/SimLog.h"
#include "sim/SimTerminal.h"
#include "sim/TerminalState.h"
#include "tests/support/QtTestWaits.h"
#include "tests/support/TestPictures.h"
#include "tests/support/TestTexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTimer>
#include <QtTest>
#include <memory>
#include <mutex>

// One operator session in the real main window against the simulated terminal, from connecting to the
// reset. The steps run in order and build on each other, as an operator's would. The terminal's ports are
// fixed (8090, 8010), so this binary's simulator and listener have a loopback address of their own.
namespace {

constexpr const char* kTerminal = "127.0.0.80";
constexpr const char* kDeviceKey = "E2E00000000000C0";
// An upper limit and not a delay: the waits end as soon as their condition holds.
constexpr int kWaitMs = 30000;

// The path of a photo on the simulator's FTP service, from its ftp:// URL.
std::string ftpPath(const QString& url)
{
    return QUrl(url).path().toStdString();
}

}  // namespace

class ConsoleSessionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void startValuesFillTheirBoxes_data();
    void startValuesFillTheirBoxes();

    void connectAndReadTheSerial();
    void setTheClock();
    void setParameters();
    void setIdentificationModes();
    void createPersonWithFace();
    void passTimesAndValidity();
    void callbacksArriveAtTheListener();
    void listRecordsAndDownloadTheirPhotos();
    void changePasswordAndCarryOn();
    void resetTheTerminal();

private:
    template <typename T> T* widget(const char* name) const
    {
        // Found by object name and type together. A miss ends the whole test program, so callers
        // use the result without a null check.
        T* found = m_window->findChild<T*>(QString::fromLatin1(name));
        if (!found)
            qFatal("no widget %s", name);
        return found;
    }
    QLineEdit* edit(const char* name) const { return widget<QLineEdit>(name); }

    QStringList memoLines() const
    {
        const QString text = m_window->offlineMemo()->toPlainText();
        // Splitting an empty text would give one empty line, and the counts taken before and after
        // a press would be off by one.
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }
    // Presses a button and waits until its exchange, with any photo downloads, is over; returns the memo
    // lines it added.
    QStringList press(const char* button)
    {
        // The memo's length before the click is the mark. A callback that arrives during the
        // exchange adds its lines to the result as well, which is why
        // callbacksArriveAtTheListener() searches from a mark of its own.
        const qsizetype before = memoLines().size();
        QPushButton* b = widget<QPushButton>(button);
        // A click on a disabled button does nothing. The empty list returned equals that of a
        // press that adds no lines, so the warning is what tells the two apart.
        if (!b->isEnabled()) {
            qWarning("%s is disabled", button);
            return {};
        }
        b->click();
        // Running out of time is a warning here, not a failure; the caller's comparisons judge
        // what has arrived by then.
        if (!QTest::qWaitFor([this] { return !m_window->session()->isBusy(); }, kWaitMs))
            qWarning("%s did not finish", button);
        QCoreApplication::processEvents();  // the last progress lines
        return memoLines().mid(before);
    }
    // Compares the start of a line, so a check can leave off a part that varies, such as the
    // number after "timestamp=". It looks through everything logged since the start or the last
    // clearLog().
    bool logged(const QString& start)
    {
        std::lock_guard lock(m_logMutex);
        for (const std::string& line : m_log)
            if (QString::fromStdString(line).startsWith(start))
                return true;
        return false;
    }
    // Called before a step whose line must be its own: an older line of the same text would
    // otherwise satisfy logged().
    void clearLog()
    {
        std::lock_guard lock(m_logMutex);
        m_log.clear();
    }
    // Asks the simulator's state directly, past the window and HTTP. An unknown person gives an
    // empty object, whose fields read as empty strings and zeros.
    QJsonObject person(const QString& id)
    {
        RequestFields fields;
        fields.add("id", id.toStdString());
        const LanReply reply = m_sim->state().personFind(fields);
        return reply.ok ? reply.data.toObject() : QJsonObject();
    }
    // A new snapshot at each call; one kept in a variable does not follow later changes.
    QJsonObject settings() { return m_sim->state().settingsSnapshot(); }

    QTemporaryDir m_workDir;
    QString m_startDir;
    // Guards m_log, which the simulator's log callback fills and the test reads.
    std::mutex m_logMutex;
    std::vector<std::string> m_log;
    // Declared after the log it writes to and before the terminal that borrows it by raw pointer.
    // Members are destroyed in reverse order, so the terminal goes first and the lines last.
    std::unique_ptr<SimLog> m_simLog;
    std::unique_ptr<SimTerminal> m_sim;
    std::unique_ptr<ConsoleShell> m_shell;
    TfrmFaceOpenDemo* m_window = nullptr;  // the shell's main window
    QByteArray m_face;
    // The photo URL of the recognition in callbacksArriveAtTheListener(), compared by
    // listRecordsAndDownloadTheirPhotos().
    QString m_recordPhoto;
};

void ConsoleSessionTest::initTestCase()
{
    Dialogs::setTestMode(true);
    // The record and face lists write into the current directory.
    QVERIFY(m_workDir.isValid());
    // Kept so that cleanupTestCase() can leave the temporary folder before that is removed.
    m_startDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_workDir.path()));

    SimOptions options;
    options.host = kTerminal;
    options.deviceKey = kDeviceKey;
    options.heartbeatInterval = std::chrono::milliseconds(0);  // heartbeats only when the test asks
    m_simLog = std::make_unique<SimLog>([this](const std::string& line) {
        std::lock_guard lock(m_logMutex);
        m_log.push_back(line);
    });
    // The terminal must be up before the window connects; its log is passed as a pointer and stays
    // owned here.
    m_sim = std::make_unique<SimTerminal>(options, m_simLog.get());
    std::string error;
    QVERIFY2(m_sim->start(&error), error.c_str());

    // The listener address comes from MIRAVEL_LISTENER_HOST and MIRAVEL_LISTENER_PORT (0: a free port), set
    // in the test's environment before the window is built.
    m_shell = std::make_unique<ConsoleShell>();
    m_window = &m_shell->mainWindow();
    m_window->show();
}

void ConsoleSessionTest::cleanupTestCase()
{
    // The window goes before the terminal stops, so its session has a living peer until its end.
    // The raw pointer into the shell is cleared with it.
    m_shell.reset();
    m_window = nullptr;
    // Null when initTestCase() failed before making the terminal, as cleanup runs even then.
    if (m_sim)
        m_sim->stop();
    QDir::setCurrent(m_startDir);
}

// A refused host must leave the boxes as they were, so the three refused rows expect the address
// the window starts with. An IPv6 address is accepted bare and appears in brackets, as a URL needs
// them before the port.
void ConsoleSessionTest::startValuesFillTheirBoxes_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("attendance");
    QTest::newRow("loopback") << "127.0.0.1" << true << "http://127.0.0.1:9901/attendance";
    QTest::newRow("host name") << "miravel-pc.lan" << true << "http://miravel-pc.lan:9901/attendance";
    QTest::newRow("IPv6") << "::1" << true << "http://[::1]:9901/attendance";
    QTest::newRow("blank inside") << "a b" << false << "http://192.168.1.100:9901/attendance";
    QTest::newRow("slash") << "pc/x" << false << "http://192.168.1.100:9901/attendance";
    QTest::newRow("empty") << "" << false << "http://192.168.1.100:9901/attendance";
}

void ConsoleSessionTest::startValuesFillTheirBoxes()
{
    QFETCH(QString, host);
    QFETCH(bool, accepted);
    QFETCH(QString, attendance);
    // A window of its own: the session's window keeps its boxes for the steps below.
    TfrmFaceOpenDemo window;
    auto* edtIP = window.findChild<QLineEdit*>(QStringLiteral("edtIP"));
    window.setStartAddress(QStringLiteral("127.0.0.99"));
    QCOMPARE(edtIP->text(), QStringLiteral("127.0.0.99"));
    QCOMPARE(window.setCallbackHost(host), accepted);
    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("edtUrl"))->text(), attendance);
    QString root = attendance;
    root.chop(QStringLiteral("attendance").size());
    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("edtHeartBeat"))->text(), root + QStringLiteral("heartbeat"));
    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("edtImgReg"))->text(), root + QStringLiteral("imgreg"));
}

void ConsoleSessionTest::connectAndReadTheSerial()
{
    m_window->setStartAddress(QString::fromLatin1(kTerminal));
    // This button both makes and drops the client, as its new caption shows. Making one adds
    // nothing to the memo; the first exchange is the serial read below.
    QCOMPARE(press("BitBtn48"), QStringList());
    QVERIFY(m_window->session()->hasClient());
    QCOMPARE(widget<QPushButton>("BitBtn48")->text(), u("销毁连接"));

    QCOMPARE(press("BitBtn37"), QStringList{QString::fromLatin1(kDeviceKey)});
    QCOMPARE(edit("edtSN")->text(), QString::fromLatin1(kDeviceKey));
    QVERIFY(logged(QStringLiteral("HTTP GET /getDeviceKey -> success")));
}

void ConsoleSessionTest::setTheClock()
{
    // Put the terminal's clock a day off first, so that setting it shows.
    RequestFields skew;
    // 86400000 ms is one day. The offset should then be near -86400000, and adding the day back
    // leaves a few milliseconds; the 60000 ms allowed cover the time between the two clock
    // readings.
    skew.add("timestamp", std::to_string(m_sim->state().now() - 86400000));
    QVERIFY(m_sim->state().setTime(skew).ok);
    QVERIFY(qAbs(settings().value("clockOffset").toInteger() + 86400000) < 60000);

    QCOMPARE(press("BitBtn68"), QStringList{QStringLiteral("{\"msg\":\"time set\",\"result\":1,\"success\":true}")});
    QVERIFY(logged(QStringLiteral("HTTP POST /setTime timestamp=")));
    // Near zero now, where an ignored request would have left the offset a whole day away.
    QVERIFY2(qAbs(settings().value("clockOffset").toInteger()) < 60000,
             qPrintable(QString::number(settings().value("clockOffset").toInteger())));
}

void ConsoleSessionTest::setParameters()
{
    edit("edtcompanyName")->setText(u("东门 E2E"));
    edit("edtidentifyScores")->setText(QStringLiteral("85"));
    edit("edtDelayTime")->setText(QStringLiteral("800"));
    // The index is not the value sent: entry 1 reaches the terminal as recRank 3, as checked
    // below.
    widget<QComboBox>("cbbRecRank")->setCurrentIndex(1);  // 活体识别
    const QStringList lines = press("BitBtn35");
    QCOMPARE(lines.size(), 1);

    const QJsonObject config = settings().value("config").toObject();
    QCOMPARE(config.value("companyName").toString(), u("东门 E2E"));
    QCOMPARE(config.value("identifyScores").toInt(), 85);
    QCOMPARE(config.value("delayTimeForCloseDoor").toInt(), 800);
    QCOMPARE(config.value("recRank").toInt(), 3);
    // Nothing above enters this value; it shows that a field this step leaves alone is in the
    // configuration too.
    QCOMPARE(config.value("wg").toString(), QStringLiteral("#WG{idcardNum}#"));
    // The memo shows the terminal's whole configuration as it now stands.
    const QJsonObject shown = QJsonDocument::fromJson(lines.first().toUtf8()).object();
    // Compared as parsed objects, so the order of the keys in the memo's text does not matter.
    QCOMPARE(shown, config);
}

void ConsoleSessionTest::setIdentificationModes()
{
    bool driven = false;
    // The dialog is modal, so the click inside press() does not return until it closes. The signal
    // comes as it opens, and the timers set here then fire inside its own event loop. Both have
    // the dialog as context and are dropped if it is destroyed.
    const auto connection =
        connect(m_window, &TfrmFaceOpenDemo::identifyModelOpening, this, [&driven](TfrmIdentifyModel* dialog) {
            QPointer<TfrmIdentifyModel> guard(dialog);
            QTimer::singleShot(kWaitMs, dialog, [guard] {
                if (guard)
                    guard->reject();  // never hang in the modal loop
            });
            QTimer::singleShot(0, dialog, [dialog, &driven] {
                // Card plus face on: card alone goes off.
                dialog->findChild<QCheckBox*>(QStringLiteral("chk3"))->click();
                dialog->findChild<QSpinBox*>(QStringLiteral("edtrecCardFaceValue"))->setValue(75);
                dialog->findChild<QPushButton*>(QStringLiteral("btnSetting"))->click();
                // Tells that the dialog was really opened and worked; without it a button that
                // opened nothing would show up merely as wrong modes.
                driven = true;
            });
        });
    const QStringList lines = press("BitBtn81");
    // The connected lambda refers to the local "driven", so it must not outlive this step.
    disconnect(connection);
    QVERIFY(driven);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->session()->isBusy(), kWaitMs);
    QCOMPARE(m_window->identifyModelDialog(), nullptr);

    const QJsonObject modes = settings().value("identifyModel").toObject();
    // In these fields 2 is on and 1 is off: the click on chk3 gives 2 for card plus face and 1 for
    // card alone, while face recognition stays on.
    QCOMPARE(modes.value("recModeFaceEnable").toInt(), 2);
    QCOMPARE(modes.value("recModeCardEnable").toInt(), 1);
    QCOMPARE(modes.value("recModeCardFaceEnable").toInt(), 2);
    QCOMPARE(modes.value("recCardFaceValue").toInt(), 75);
    // The memo shows the modes the terminal now holds.
    const QString shown = QString::fromUtf8(QJsonDocument(modes).toJson(QJsonDocument::Compact));
    QTRY_VERIFY_WITH_TIMEOUT(memoLines().contains(shown), kWaitMs);
}

void ConsoleSessionTest::createPersonWithFace()
{
    edit("edtPersonID")->setText(QStringLiteral("20001"));
    edit("edtname")->setText(u("林晓 Ardel"));
    edit("edtIdCadNum")->setText(QStringLiteral("4401"));
    QStringList lines = press("BitBtn29");
    QCOMPARE(lines.size(), 1);
    const QJsonObject created = QJsonDocument::fromJson(lines.first().toUtf8()).object();
    QCOMPARE(created.value("id").toString(), QStringLiteral("20001"));
    QCOMPARE(person("20001").value("name").toString(), u("林晓 Ardel"));
    QCOMPARE(person("20001").value("idcardNum").toString(), QStringLiteral("4401"));

    // The photo goes through the file dialog into imgFace, then to the terminal in joined Base64.
    m_face = TestPictures::face();
    // A subfolder and a blank in the file name make the path less simple than a bare name.
    const QString picked = m_workDir.filePath(QStringLiteral("picked/face one.jpg"));
    QVERIFY(QDir().mkpath(QFileInfo(picked).absolutePath()));
    {
        // The inner block closes the file, and so writes it out in full, before the window reads
        // it.
        QFile file(picked);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(m_face) == m_face.size());
    }
    // Must come before the press, whose file dialog takes this name.
    Dialogs::setNextFileName(picked);
    press("BitBtn47");
    QVERIFY(widget<PictureBox>("imgFace")->hasPicture());
    edit("edtFaceID")->setText(QStringLiteral("F20001"));
    lines = press("BitBtn32");
    QCOMPARE(lines, QStringList{QStringLiteral("F20001")});
    // The whole picture on one line of Base64 with a single newline at its end, in a file the
    // window wrote to the current directory.
    QCOMPARE(TestPictures::read(QStringLiteral("faceBase64.txt")), m_face.toBase64() + '\n');
    QCOMPARE(m_sim->state().counts().faces, 1);
    QCOMPARE(person("20001").value("faceCount").toInt(), 1);

    // The face list names the stored photo and downloads it: the same bytes the operator picked.
    lines = press("BitBtn62");
    // One line for the face and one for its finished download.
    QCOMPARE(lines.size(), 2);
    const QStringList face = lines.first().split(QLatin1Char(','));
    QCOMPARE(face.size(), 3);
    QCOMPARE(face[0], QStringLiteral("20001"));
    QCOMPARE(face[1], QStringLiteral("F20001"));
    QVERIFY2(face[2].startsWith(QStringLiteral("ftp://%1:8010/face/").arg(kTerminal)), qPrintable(face[2]));
    // The part after the last slash, under which the download is saved in the current directory.
    const QString name = face[2].section(QLatin1Char('/'), -1);
    QCOMPARE(lines[1], name + u(" 下载成功。"));
    // The picked bytes are compared with the simulator's stored file, the downloaded file and the
    // picture box. A file missing on the simulator reads as empty and fails the comparison.
    QCOMPARE(m_sim->state().readFile(ftpPath(face[2])).value_or(QByteArray()), m_face);
    QCOMPARE(TestPictures::read(name), m_face);
    QCOMPARE(widget<PictureBox>("imgRecImg")->pictureBytes(), m_face);
    const QJsonArray saved = QJsonDocument::fromJson(TestPictures::read(QStringLiteral("face.json"))).array();
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.first().toObject().value("faceId").toString(), QStringLiteral("F20001"));
}

void ConsoleSessionTest::passTimesAndValidity()
{
    // The person box still holds 20001 from createPersonWithFace(), so the times and the validity
    // go to that person.
    edit("MaskEdit3")->setText(QStringLiteral("12:30:00"));
    edit("MaskEdit4")->setText(QStringLiteral("13:30:00"));
    QStringList lines = press("BitBtn70");
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(QStringLiteral("\"msg\":\"pass times set\"")), qPrintable(lines.first()));
    // The first pair, 00:00:00 to 23:59:59, is not entered here; the second comes from the two
    // boxes set above.
    QCOMPARE(person("20001").value("passtime").toString(), QStringLiteral("00:00:00,23:59:59,12:30:00,13:30:00"));

    widget<QDateEdit>("DateTimePicker1")->setDate(QDate(2030, 6, 30));
    widget<QTimeEdit>("DateTimePicker2")->setTime(QTime(18, 30, 0));
    lines = press("BitBtn72");
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(QStringLiteral("\"msg\":\"validity set\"")), qPrintable(lines.first()));
    // One box gives the date and another the time; the terminal holds them joined with a blank.
    QCOMPARE(person("20001").value("validUntil").toString(), QStringLiteral("2030-06-30 18:30:00"));
}

void ConsoleSessionTest::callbacksArriveAtTheListener()
{
    auto* panel = m_window->findChild<CallbackListenerPanel*>();
    QVERIFY(panel);
    QStringList lines = press("BitBtn46");
    QCOMPARE(widget<QPushButton>("BitBtn46")->text(), u("关闭监听服务"));
    // With a free port asked for, the number is known only once the listener runs, so the callback
    // boxes are filled after this.
    const quint16 port = panel->listener().port();
    QVERIFY(port != 0);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().endsWith(u("http服务已开启，端口%1").arg(port)), qPrintable(lines.first()));

    const QString root = QStringLiteral("http://%1:%2/").arg(kTerminal).arg(port);
    edit("edtUrl")->setText(root + QStringLiteral("attendance"));
    edit("edtHeartBeat")->setText(root + QStringLiteral("heartbeat"));
    edit("edtImgReg")->setText(root + QStringLiteral("imgreg"));
    // The terminal has to hold these addresses before the recognition, heartbeat and registration
    // below, or its posts would not reach the listener.
    QCOMPARE(press("BitBtn39"), QStringList{root + QStringLiteral("attendance")});
    QCOMPARE(press("BitBtn64"), QStringList{root + QStringLiteral("heartbeat")});
    QCOMPARE(press("BitBtn65"), QStringList{root + QStringLiteral("imgreg")});
    const QJsonObject set = settings();
    QCOMPARE(set.value("identifyCallBack").toString(), root + QStringLiteral("attendance"));
    QCOMPARE(set.value("heartBeat").toString(), root + QStringLiteral("heartbeat"));
    QCOMPARE(set.value("imgRegCallBack").toString(), root + QStringLiteral("imgreg"));

    // A recognition: every field the terminal posts, one name=value line each, in the order sent.
    qsizetype mark = memoLines().size();
    const RecognitionEvent event = m_sim->recognize(QStringLiteral("20001"));
    m_recordPhoto = event.path;
    const QStringList expected{QStringLiteral("deviceKey=%1").arg(kDeviceKey),
                               QStringLiteral("personId=20001"),
                               QStringLiteral("time=%1").arg(event.time),
                               QStringLiteral("type=face"),
                               QStringLiteral("state=1"),
                               QStringLiteral("path=") + event.path,
                               QStringLiteral("ip=%1").arg(kTerminal)};
    // Compares everything after the mark, so a missing, extra or misplaced line fails.
    QTRY_COMPARE_WITH_TIMEOUT(memoLines().mid(mark), expected, kWaitMs);
    // The memo can show the record before the simulator has had its answer. Draining the events
    // first makes sure the line with the 200 is in the log when it is looked for.
    m_sim->drainEvents();
    QVERIFY(logged(QStringLiteral("EVENT record -> %1attendance: 200").arg(root)));

    // A heartbeat: one line with the counts the terminal holds (one person, one face).
    mark = memoLines().size();
    m_sim->sendHeartbeat();
    QTRY_COMPARE_WITH_TIMEOUT(memoLines().size(), mark + 1, kWaitMs);
    const QString heartbeat = memoLines().last();
    QVERIFY2(heartbeat.startsWith(u("心跳：")), qPrintable(heartbeat));
    QVERIFY2(heartbeat.endsWith(QStringLiteral(" %1 %2 1 1").arg(kTerminal, kDeviceKey)), qPrintable(heartbeat));

    // A photo taken on the terminal comes back as a registration callback; the callback runs on its own, so
    // its line may come before or after the button's.
    mark = memoLines().size();
    lines = press("BitBtn34");
    // Reads the memo anew at each call, as the wait below polls it; empty until the line has come.
    const auto registrationLine = [this, mark]() -> QString {
        for (const QString& line : memoLines().mid(mark))
            if (line.startsWith(u("注册回调：")))
                return line;
        return {};
    };
    QTRY_VERIFY_WITH_TIMEOUT(!registrationLine().isEmpty(), kWaitMs);
    QVERIFY2(memoLines().mid(mark).contains(QStringLiteral("{\"msg\":\"photo taken\",\"result\":1,\"success\":true}")),
             qPrintable(memoLines().mid(mark).join('|')));
    // 注册回调：<time> <ip> <deviceKey> <personId> <faceId> <imgPath> <featureKey>; the time text has blanks.
    const QStringList registration = registrationLine().split(QLatin1Char(' '));
    QVERIFY2(registration.size() >= 8, qPrintable(registrationLine()));
    // The last six parts are ip, deviceKey, personId, faceId, imgPath and featureKey. Counting
    // from the end steps over the blanks in the time: a date and a clock time make two parts,
    // eight in all.
    const QStringList tail = registration.mid(registration.size() - 6);
    QCOMPARE(tail.mid(0, 3),
             (QStringList{QString::fromLatin1(kTerminal), QString::fromLatin1(kDeviceKey), QStringLiteral("20001")}));
    QVERIFY2(tail[4].startsWith(QStringLiteral("ftp://%1:8010/face/20001_").arg(kTerminal)), qPrintable(tail[4]));
    // The face registered from the file and the one just taken.
    QCOMPARE(m_sim->state().counts().faces, 2);
}

void ConsoleSessionTest::listRecordsAndDownloadTheirPhotos()
{
    // Fails early when the recognition step has left no photo to look for.
    QVERIFY(!m_recordPhoto.isEmpty());
    edit("edtRecPerID")->setText(QStringLiteral("20001"));
    const QStringList lines = press("BitBtn43");
    // The page line, one record and the message of its photo's download.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("pageInfo: index:0,length:20,total:1,size:1;"));
    const QStringList record = lines[1].split(QLatin1Char(','));
    QCOMPARE(record.size(), 6);
    QCOMPARE(record[0], QStringLiteral("20001"));
    RequestFields query;
    query.add("personId", "20001");
    query.add("length", "1");
    query.add("index", "0");
    // Fetches the same record straight from the simulator, to compare the listed time with the
    // stored milliseconds through the same conversion.
    const QJsonObject stored =
        m_sim->state().findRecords(query, false).data.toObject().value("records").toArray().first().toObject();
    QCOMPARE(record[1], standardDateTimeText(UnixMsToDateTime(stored.value("time").toInteger())));
    QCOMPARE(record[2], m_recordPhoto);
    const QString name = m_recordPhoto.section(QLatin1Char('/'), -1);
    QCOMPARE(record[3], name);
    QCOMPARE(record[4], QStringLiteral("1"));
    QCOMPARE(record[5], QStringLiteral("face"));
    QCOMPARE(lines[2], name + u(" 下载成功。"));

    const QByteArray photo = m_sim->state().readFile(ftpPath(m_recordPhoto)).value_or(QByteArray());
    // A missing file reads as empty, and an empty download would then equal it; this check rules
    // that out.
    QVERIFY(!photo.isEmpty());
    QCOMPARE(TestPictures::read(name), photo);
    QCOMPARE(widget<PictureBox>("imgRecImg")->pictureBytes(), photo);
    QVERIFY(!QImage::fromData(photo).isNull());
}

void ConsoleSessionTest::changePasswordAndCarryOn()
{
    const QString oldPass = edit("edtOldPass")->text();
    // The window must hold the terminal's present password for the change to be accepted.
    QCOMPARE(m_sim->state().password(), oldPass);
    const QString newPass = QStringLiteral("E2e-Pass-2468");
    edit("edtNewPass")->setText(newPass);
    QCOMPARE(press("BitBtn38").size(), 1);
    QCOMPARE(m_sim->state().password(), newPass);

    // The same client now carries the new password.
    clearLog();
    // Opens the door without reconnecting, which succeeds only if the running client took over the
    // new password.
    QStringList lines = press("BitBtn78");
    QVERIFY2(lines.value(0).contains(QStringLiteral("\"msg\":\"door opened\"")), qPrintable(lines.join('|')));
    QVERIFY(logged(QStringLiteral("HTTP POST /device/openDoorControl -> success")));

    // A client made with the old password is refused; one made with the new password works.
    press("BitBtn48");
    edit("edtNewPass")->setText(oldPass);
    press("BitBtn48");
    // Cleared so that the serial read earlier cannot pass for the answer of the refused client.
    edit("edtSN")->clear();
    lines = press("BitBtn37");
    // value(0) gives an empty text when the press added no lines, where first() would not be
    // allowed.
    QVERIFY2(lines.value(0).contains(QStringLiteral("wrong password")), qPrintable(lines.join('|')));
    QCOMPARE(edit("edtSN")->text(), QString());
    press("BitBtn48");
    edit("edtNewPass")->setText(newPass);
    press("BitBtn48");
    QCOMPARE(press("BitBtn37"), QStringList{QString::fromLatin1(kDeviceKey)});
    QCOMPARE(edit("edtSN")->text(), QString::fromLatin1(kDeviceKey));
}

void ConsoleSessionTest::resetTheTerminal()
{
    // Zero counts after the reset prove something only if there was something to wipe.
    QVERIFY(m_sim->state().counts().persons > 0);
    clearLog();
    const QStringList reset = press("BitBtn67");
    QCOMPARE(reset.size(), 1);
    QVERIFY2(reset.first().contains(QStringLiteral("\"msg\":\"reset done")), qPrintable(reset.first()));
    QVERIFY(logged(QStringLiteral("HTTP POST /device/reset -> success")));
    const TerminalState::Counts counts = m_sim->state().counts();
    QCOMPARE(counts.persons, 0);
    QCOMPARE(counts.faces, 0);
    QCOMPARE(counts.records, 0);
    QCOMPARE(counts.photos, 0);
    // The settings go as well as the people: the callback address and the whole configuration are
    // empty again.
    QCOMPARE(settings().value("identifyCallBack").toString(), QString());
    QCOMPARE(settings().value("config").toObject(), QJsonObject());
    // Nothing of the terminal is left to list.
    const QStringList lines = press("BitBtn43");
    // The page line stands alone, since there is neither a record to list nor a photo to download.
    QCOMPARE(lines, QStringList{QStringLiteral("pageInfo: index:0,length:20,total:0,size:0;")});
}

// The window needs a full QApplication, which this macro makes before the first slot runs.
QTEST_MAIN(ConsoleSessionTest)
#include "ConsoleSessionTest.moc"

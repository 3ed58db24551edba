/*
 * Drives the record boxes and buttons of the console page against a scripted terminal on loopback,
 * which answers over HTTP and serves photos over FTP. The usual course is to queue a reply, press
 * a button, wait until the client is idle, and then compare the request sent, the memo lines, the
 * files in the current directory and the picture shown. The reply has to be queued before the
 * press, and results are read only after the wait, because the work goes on after the click
 * returns. The window, the peer and the FTP directory come from the fixture; the photos are
 * written once and shared by the tests. Functions ending in _data supply the rows for the test of
 * the same name, and the last test brings a terminal of its own.
 */
#include "base/Clock.h"
#include "base/DateTimeText.h"
#include "client/TimeStamps.h"
#include "console/widgets/Dialogs.h"
#include "tests/console/main/PanelFixture.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/QtTestWaits.h"
#include "tests/support/TestPictures.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <unistd.h>

// This binary's terminal (HTTP 8090, FTP 8010) lives on a loopback address of its own.
namespace {

const char* const kHost = "127.0.0.31";
// Compared as the whole memo line, so any change in the wording of the message has to be made here
// too.
const char* const kNotARecordPage =
    "查询记录的回复数据不是记录列表（应为含 pageInfo 对象和 records 数组的 JSON 对象），未列出记录。";

// Expected times go through the program's own conversion and format, so the tests do not repeat
// the format. The time zone is pinned separately by literal times in the tests.
QString timeText(qint64 ms)
{
    return standardDateTimeText(UnixMsToDateTime(ms));
}

QString photoUrl(const char* path)
{
    return QStringLiteral("ftp://%1:8010/%2").arg(QString::fromLatin1(kHost), QString::fromUtf8(path));
}

// The time goes into the JSON as it stands, without quotes, so a caller can pass a number such as
// 0 or a quoted string such as "12x" with its own quotes. Nothing is escaped: a path with
// backslashes or control characters must already be in JSON form. The replacements run in three
// passes, so path and personId must not contain a percent sign followed by a digit, which a later
// pass would fill in.
QString recordJson(const QString& personId, const QString& time, const QString& path, int state, const char* type)
{
    return QStringLiteral(R"({"path":"%1","personId":"%2","state":%3,"time":%4,"type":"%5"})")
        .arg(path, personId)
        .arg(state)
        .arg(time, QString::fromUtf8(type));
}

// A TCP port that takes connections and never says a word: the kernel completes each connection into the
// backlog, and the test counts them afterwards.
class SilentListener {
public:
    SilentListener(const char* host, quint16 port)
        : m_listener(host, port, 16)
    {
    }
    ~SilentListener()
    {
        // The accepted sockets stay open until here, since closing one earlier would end the wait
        // of the client at the other end.
        for (int fd : m_accepted)
            ::close(fd);
    }
    bool listening() const { return m_listener.listening(); }
    // Only looks, and leaves the connection to be counted by connections().
    bool hasWaitingConnection() const { return m_listener.hasWaiting(); }
    // Takes every connection made so far and returns how many there were in all.
    int connections()
    {
        // Accepting stops at the first negative descriptor, which means nothing more is waiting.
        // Earlier connections stay in the list, so a second call returns the running total and not
        // just the new ones.
        for (int fd; (fd = m_listener.acceptWaiting()) >= 0;)
            m_accepted.append(fd);
        return int(m_accepted.size());
    }

private:
    LoopbackListener m_listener;
    QList<int> m_accepted;
};

// The size is the number of records given, while total is free: four records with total 57 stand
// for one page of a longer list. Index and length are fixed at 0 and 20 whatever the request asked
// for. The records are filled in last, so percent signs inside them are not taken for places to
// fill.
QString pageReply(const QStringList& records, int total)
{
    return QStringLiteral(R"({"success":true,"data":{"pageInfo":{"index":0,"length":20,"size":%1,"total":%2},)"
                          R"("records":[%3]}})")
        .arg(records.size())
        .arg(total)
        .arg(records.join(QLatin1Char(',')));
}

}  // namespace

// QObject has to be the first base class, as moc requires. The fixture is given kHost, the same
// address that photoUrl puts into the photo links.
class RecordPanelTest : public QObject, public PanelFixture {
    Q_OBJECT

public:
    RecordPanelTest()
        : PanelFixture(kHost)
    {
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void groupsAndControlsAsOnTheForm();
    void buttonsNeedAClient();
    void recordQuerySendsBoxesAndTimeRange_data();
    void recordQuerySendsBoxesAndTimeRange();
    void recordListWritesPageRecordsAndDownloads();
    void emptyRecordListWritesOnlyThePageLine();
    void pathWithoutSlashIsItsOwnFileName();
    void replyThatIsNoRecordPageWritesOneLine_data();
    void replyThatIsNoRecordPageWritesOneLine();
    void refusedQueryWritesTheReply();
    void recordTimeThatIsNoIntegerStopsBeforeDownloads();
    void pageBoxThatIsNoIntegerSendsNothing_data();
    void pageBoxThatIsNoIntegerSendsNothing();
    void unsafePhotoNameIsNotWritten_data();
    void unsafePhotoNameIsNotWritten();
    void deleteRangeSendsTheEndText_data();
    void deleteRangeSendsTheEndText();
    void deleteBeforeNowSendsTheClockAsTerminalTime();
    void destroyingTheClientStopsTheDownloads();

private:
    // The bytes as written to the FTP directory, kept for comparison with the downloaded files and
    // the picture shown. The colours differ so that the two photos cannot be mistaken for each
    // other.
    QByteArray photoA, photoC;
};

// Runs once before all tests. A failed write ends it before the terminal is started, and QtTest
// then skips the tests.
void RecordPanelTest::initTestCase()
{
    photoA = TestPictures::jpeg(Qt::red);
    photoC = TestPictures::jpeg(Qt::yellow);
    QVERIFY(TestPictures::write(ftpRoot.filePath("photos/a.jpg"), photoA));
    QVERIFY(TestPictures::write(ftpRoot.filePath("photos/sub/c.jpg"), photoC));
    // This one can be downloaded but not decoded, which separates a failed display from a failed
    // download.
    QVERIFY(TestPictures::write(ftpRoot.filePath("photos/broken.jpg"), "not a picture"));
    // Photos whose names would leave the current directory if a "\" were taken as a separator.
    QVERIFY(TestPictures::write(ftpRoot.filePath("photos/..\\x.jpg"), photoC));
    QVERIFY(TestPictures::write(ftpRoot.filePath("..\\..\\x.jpg"), photoC));
    startTerminal();
}

void RecordPanelTest::init()
{
    initTest();
}

void RecordPanelTest::cleanup()
{
    cleanupTest();
    // QtTest calls cleanup after each test row, even a failed one, so a fixed clock never reaches
    // the next test.
    Clock::setOverride({});
}

void RecordPanelTest::groupsAndControlsAsOnTheForm()
{
    auto* records = w->find<QGroupBox>("grpRecords");
    auto* photo = w->find<QGroupBox>("grpRecordPhoto");
    QVERIFY(records && photo);
    QCOMPARE(records->parentWidget(), &w->page);
    QCOMPARE(photo->parentWidget(), &w->page);
    QCOMPARE(records->title(), u8("记录管理"));
    QCOMPARE(records->geometry(), QRect(381, 303, 293, 160));
    QCOMPARE(photo->title(), u8("记录照片"));
    QCOMPARE(photo->geometry(), QRect(681, 303, 296, 105));
    PictureBox* image = w->recordImage();
    QVERIFY(image);
    QCOMPARE(image->parentWidget(), photo);
    QCOMPARE(image->geometry(), QRect(77, 12, 121, 88));
    QVERIFY(image->hasScaledContents());

    QCOMPARE(w->find<QLineEdit>("edtRecPerID")->text(), QStringLiteral("10001"));
    QCOMPARE(w->find<QLineEdit>("edtPageLen")->text(), QStringLiteral("20"));
    QCOMPARE(w->find<QLineEdit>("edtPage")->text(), QStringLiteral("0"));
    auto* filter = w->find<QCheckBox>("chkRecDate");
    QCOMPARE(filter->text(), u8("开始时间"));
    QVERIFY(!filter->isChecked());
    // A widget counts as visible only when its parents are shown too, so this also proves that the
    // page is on screen. Without it, the check below that CheckBox1 is invisible would pass on any
    // hidden page.
    QVERIFY(filter->isVisible());
    auto* oldVersion = w->find<QCheckBox>("CheckBox1");
    QCOMPARE(oldVersion->text(), u8("V2.9以前版本"));
    QVERIFY(!oldVersion->isChecked());
    QVERIFY(!oldVersion->isVisible());
    QCOMPARE(w->find<QDateTimeEdit>("dtpStart")->dateTime(), QDateTime(QDate(2017, 9, 19), QTime(14, 20, 56)));
    QCOMPARE(w->find<QDateTimeEdit>("dtpEnd")->dateTime(), QDateTime(QDate(2017, 9, 19), QTime(14, 21, 35)));
    // The box shows only the date, but its value keeps the time of day. The queries send that
    // unseen part as well, so both the value and the text are checked.
    QCOMPARE(w->find<QDateTimeEdit>("dtpStart")->text(), QStringLiteral("2017-09-19"));
    QCOMPARE(w->button("BitBtn43")->text(), u8("查询记录"));
    QCOMPARE(w->button("BitBtn77")->text(), u8("查询卡识别记录"));
    QCOMPARE(w->button("BitBtn44")->text(), u8("删除记录(时间段)"));
    // The spaces are part of the caption and are compared with it.
    QCOMPARE(w->button("BitBtn66")->text(), u8("      删除记录    （当前时间戳前）"));
}

// Covers both directions: without a client the four buttons are disabled and a press has no
// effect, and connecting enables them again.
void RecordPanelTest::buttonsNeedAClient()
{
    w->session.destroyClient();
    for (const char* name : {"BitBtn43", "BitBtn77", "BitBtn44", "BitBtn66"}) {
        QVERIFY2(!w->button(name)->isEnabled(), name);
        QVERIFY(!w->click(name));
    }
    QCOMPARE(peer->requests().size(), size_t(0));
    QVERIFY(w->memoLines().isEmpty());
    connectClient();
    for (const char* name : {"BitBtn43", "BitBtn77", "BitBtn44", "BitBtn66"})
        QVERIFY2(w->button(name)->isEnabled(), name);
}

// Each row pairs a button and the two check boxes with the request path and the full parameter
// list. The order of the parameters counts, because the lists are compared item by item.
void RecordPanelTest::recordQuerySendsBoxesAndTimeRange_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<bool>("filter");
    QTest::addColumn<bool>("oldVersion");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("query");
    // Without the time filter both limits are sent as 0 and not left out.
    const QStringList unfiltered{"pass=pw", "personId=10001", "length=20", "index=0", "startTime=0", "endTime=0"};
    const QStringList filtered{"pass=pw",
                               "personId=10001",
                               "length=20",
                               "index=0",
                               "startTime=2017-09-19 14:20:56",
                               "endTime=2017-09-19 14:21:35"};
    QTest::newRow("records, no time filter")
        << QByteArray("BitBtn43") << false << false << "/findRecords" << unfiltered;
    QTest::newRow("records, time filter") << QByteArray("BitBtn43") << true << false << "/findRecords" << filtered;
    QTest::newRow("card records, time filter")
        << QByteArray("BitBtn77") << true << false << "/findICRecords" << filtered;
    // CheckBox1 is ticked here without the filter and the query is still the plain one: it changes
    // only how times are written, and here there are none to write.
    QTest::newRow("card records, no filter")
        << QByteArray("BitBtn77") << false << true << "/findICRecords" << unfiltered;
    // In the older form the date and time are joined by hyphens and the time of day is zero, so
    // 14:20:56 and 14:21:35 both become 00-00-00 and the two limits are equal.
    QTest::newRow("terminals before 2.9")
        << QByteArray("BitBtn43") << true << true << "/findRecords" << QStringList{"pass=pw",
                                                                                   "personId=10001",
                                                                                   "length=20",
                                                                                   "index=0",
                                                                                   "startTime=2017-09-19-00-00-00",
                                                                                   "endTime=2017-09-19-00-00-00"};
}

void RecordPanelTest::recordQuerySendsBoxesAndTimeRange()
{
    QFETCH(QByteArray, button);
    QFETCH(bool, filter);
    QFETCH(bool, oldVersion);
    QFETCH(QString, path);
    QFETCH(QStringList, query);
    w->find<QCheckBox>("chkRecDate")->setChecked(filter);
    w->find<QCheckBox>("CheckBox1")->setChecked(oldVersion);
    // One reply serves the first press; the second press below is judged by its request alone.
    peer->queueJson(pageReply({}, 0).toStdString());
    QVERIFY(w->click(button.constData()));
    WAIT_IDLE();
    const RecordedRequest r = peer->lastRequest();
    QCOMPARE(QString::fromStdString(r.method), QStringLiteral("GET"));
    QCOMPARE(QString::fromStdString(r.path), path);
    QCOMPARE(pairsText(queryItems(r.query)), query);

    // The boxes are read at each press.
    w->find<QLineEdit>("edtRecPerID")->setText(QStringLiteral("A 7"));
    w->find<QLineEdit>("edtPage")->setText(QStringLiteral("3"));
    w->find<QLineEdit>("edtPageLen")->setText(QStringLiteral("5"));
    QVERIFY(w->click(button.constData()));
    WAIT_IDLE();
    const QStringList items = pairsText(queryItems(peer->lastRequest().query));
    // Items 1 to 3 are the ones taken from the edited boxes; the password before them and the
    // times after them were checked above. The space in "A 7" must survive the encoding of the
    // query.
    QCOMPARE(items.mid(1, 3), (QStringList{"personId=A 7", "length=5", "index=3"}));
}

// Follows one page through listing and downloading. The four records cover a time given as a
// number and as a quoted string, a type that is not ASCII, a photo that does not exist and one
// that is no picture.
void RecordPanelTest::recordListWritesPageRecordsAndDownloads()
{
    const QString a = photoUrl("photos/a.jpg"), c = photoUrl("photos/sub/c.jpg");
    const QString broken = photoUrl("photos/broken.jpg"), missing = photoUrl("photos/missing.jpg");
    const qint64 when = 1505802056000;  // 2017-09-19 14:20:56 terminal time
    peer->queueJson(pageReply({recordJson("10001", "0", a, 1, "face_0"),
                               recordJson("10002", QStringLiteral("\"%1\"").arg(when), missing, 0, "card"),
                               recordJson("10001", QString::number(when), c, 2, u8("人脸").toUtf8().constData()),
                               recordJson("10003", "5", broken, 3, "face_1")},
                              57)
                        .toStdString());
    QVERIFY(w->click("BitBtn43"));
    WAIT_IDLE();

    // Ties the constant to its terminal time: 1505802056000 is 06:20:56 UTC, and terminal time is
    // eight hours ahead, giving 14:20:56.
    QCOMPARE(UnixMsToDateTime(when).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
             QStringLiteral("2017-09-19 14:20:56"));
    QStringList expected{QStringLiteral("pageInfo: index:0,length:20,total:57,size:4;"),
                         "10001," + timeText(0) + "," + a + ",a.jpg,1,face_0",
                         "10002," + timeText(when) + "," + missing + ",missing.jpg,0,card",
                         "10001," + timeText(when) + "," + c + u8(",c.jpg,2,人脸"),
                         "10003," + timeText(5) + "," + broken + ",broken.jpg,3,face_1"};
    // Time 0 is printed as a real time, the start of the Unix epoch at UTC+8, and is not treated
    // as missing.
    QVERIFY(timeText(0).contains(QStringLiteral("08:00:00")));
    // The page line and the record lines all come before the first download line. The photo name
    // in each record line is the part of its path after the last slash.
    QCOMPARE(w->memoLines().mid(0, 5), expected);
    QVERIFY(!w->reData.isEmpty());
    // The missing photo is skipped silently; the broken one is written but cannot be shown.
    expected << u8("a.jpg 下载成功。") << u8("c.jpg 下载成功。") << u8("broken.jpg 下载成功。");
    QCOMPARE(w->memoLines(), expected);
    QCOMPARE(TestPictures::read(cwdFile("a.jpg")), photoA);
    QCOMPARE(TestPictures::read(cwdFile("c.jpg")), photoC);
    QCOMPARE(cwdEntries(), (QStringList{"a.jpg", "broken.jpg", "c.jpg"}));
    // The broken photo came after c.jpg but could not be decoded, so the last good picture stays
    // on show.
    QCOMPARE(w->recordImage()->pictureBytes(), photoC);
}

void RecordPanelTest::emptyRecordListWritesOnlyThePageLine()
{
    peer->queueJson(pageReply({}, 0).toStdString());
    QVERIFY(w->click("BitBtn77"));
    WAIT_IDLE();
    QCOMPARE(w->memoLines(), QStringList{"pageInfo: index:0,length:20,total:0,size:0;"});
    QVERIFY(cwdEntries().isEmpty());
    QVERIFY(!w->recordImage()->hasPicture());
}

void RecordPanelTest::pathWithoutSlashIsItsOwnFileName()
{
    peer->queueJson(pageReply({recordJson("10001", "0", "p.jpg", 1, "face_0")}, 1).toStdString());
    QVERIFY(w->click("BitBtn43"));
    WAIT_IDLE();
    // With no slash to cut at, the whole path stands in both the path column and the name column.
    // Using value(1) gives an empty text, and so a plain mismatch, if the record line is absent.
    QCOMPARE(w->memoLines().value(1), "10001," + timeText(0) + ",p.jpg,p.jpg,1,face_0");
}

// Every reply here reports success, so only the shape of its data can lead to the message. The
// rows go from unusable data down to a proper pageInfo with records of the wrong type.
void RecordPanelTest::replyThatIsNoRecordPageWritesOneLine_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("data not JSON") << QByteArray(R"({"success":true,"data":"not json"})");
    QTest::newRow("no data") << QByteArray(R"({"success":true})");
    QTest::newRow("data an array") << QByteArray(R"({"success":true,"data":[1,2]})");
    QTest::newRow("no pageInfo") << QByteArray(R"({"success":true,"data":{"records":[]}})");
    QTest::newRow("pageInfo not an object") << QByteArray(R"({"success":true,"data":{"pageInfo":3,"records":[]}})");
    QTest::newRow("no records") << QByteArray(R"({"success":true,"data":{"pageInfo":{"index":0}}})");
    QTest::newRow("records not an array")
        << QByteArray(R"({"success":true,"data":{"pageInfo":{"index":0},"records":{"a":1}}})");
}

void RecordPanelTest::replyThatIsNoRecordPageWritesOneLine()
{
    QFETCH(QByteArray, reply);
    peer->queueJson(reply.toStdString());
    QVERIFY(w->click("BitBtn43"));
    WAIT_IDLE();
    QCOMPARE(w->memoLines(), QStringList{u8(kNotARecordPage)});
    // The bad reply is reported in the memo alone, without an error dialog, and the button can be
    // pressed again.
    QVERIFY(Dialogs::shownErrors().isEmpty());
    QVERIFY(w->button("BitBtn43")->isEnabled());
}

// A reply with success false is written whole, exactly as received, and is not examined for a
// record page.
void RecordPanelTest::refusedQueryWritesTheReply()
{
    peer->queueJson(R"({"success":false,"msg":"no"})");
    QVERIFY(w->click("BitBtn43"));
    WAIT_IDLE();
    QCOMPARE(w->memoLines(), QStringList{R"({"success":false,"msg":"no"})"});
}

// The middle record has the time "12x". The record before it is already in the memo, while the one
// after it is never listed. No file appears although the first record names a photo that exists,
// which shows that downloads start only once the whole list has been read.
void RecordPanelTest::recordTimeThatIsNoIntegerStopsBeforeDownloads()
{
    const QString a = photoUrl("photos/a.jpg");
    peer->queueJson(pageReply({recordJson("10001", "0", a, 1, "face_0"), recordJson("10002", "\"12x\"", a, 1, "x"),
                               recordJson("10003", "0", a, 1, "face_0")},
                              3)
                        .toStdString());
    QVERIFY(w->click("BitBtn43"));
    WAIT_IDLE();
    QCOMPARE(w->memoLines(),
             (QStringList{QStringLiteral("pageInfo: index:0,length:20,total:3,size:3;"),
                          "10001," + timeText(0) + "," + a + ",a.jpg,1,face_0"}));
    QCOMPARE(Dialogs::shownErrors().size(), 1);
    QVERIFY(Dialogs::shownErrors().first().contains(QStringLiteral("12x")));
    QVERIFY(cwdEntries().isEmpty());
    QVERIFY(w->button("BitBtn43")->isEnabled());
}

void RecordPanelTest::pageBoxThatIsNoIntegerSendsNothing_data()
{
    QTest::addColumn<QByteArray>("box");
    QTest::addColumn<QString>("text");
    QTest::newRow("page") << QByteArray("edtPage") << "x1";
    QTest::newRow("page length empty") << QByteArray("edtPageLen") << "";
    // 4294967296 is 2 to the power 32, one more than the largest unsigned 32-bit number: all
    // digits, yet out of range.
    QTest::newRow("page length too large") << QByteArray("edtPageLen") << "4294967296";
}

void RecordPanelTest::pageBoxThatIsNoIntegerSendsNothing()
{
    QFETCH(QByteArray, box);
    QFETCH(QString, text);
    w->find<QLineEdit>(box.constData())->setText(text);
    // The press itself reports failure, so there is no request to wait for and the checks follow
    // at once.
    QVERIFY(!w->click("BitBtn43"));
    QCOMPARE(Dialogs::shownErrors().size(), 1);
    // The error quotes the text of the box, so the empty box appears as two quotes with nothing
    // between them.
    QVERIFY(Dialogs::shownErrors().first().contains(QStringLiteral("'%1'").arg(text)));
    QCOMPARE(peer->requests().size(), size_t(0));
    QVERIFY(w->memoLines().isEmpty());
    QCOMPARE(w->find<QLineEdit>(box.constData())->text(), text);
}

void RecordPanelTest::unsafePhotoNameIsNotWritten_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    const QString separator = u8("含有路径分隔符"), dot = u8("以点开头"), control = u8("含有控制字符"),
                  notPlain = u8("不是普通文件名");
    // This name also starts with a dot, but the separator is the reason reported, so that rule has
    // to be tested before the dot rule. The file does exist on the FTP side, so it is the name and
    // not a failed download that keeps it from being written.
    QTest::newRow("backslash parent") << photoUrl("photos/..\\x.jpg") << QStringLiteral("..\\x.jpg") << separator;
    QTest::newRow("backslash path alone")
        << QStringLiteral("..\\..\\x.jpg") << QStringLiteral("..\\..\\x.jpg") << separator;
    QTest::newRow("parent") << photoUrl("photos/..") << QStringLiteral("..") << dot;
    QTest::newRow("dot") << photoUrl("photos/.") << QStringLiteral(".") << dot;
    QTest::newRow("hidden file") << photoUrl("photos/.bashrc") << QStringLiteral(".bashrc") << dot;
    // The path ends in a slash, which leaves nothing after it to serve as a name.
    QTest::newRow("empty") << photoUrl("photos/") << QString() << u8("名称为空");
    QTest::newRow("NUL") << photoUrl("photos/a") + QChar(0) + QStringLiteral(".jpg") << QStringLiteral("a\\0.jpg")
                         << control;
    QTest::newRow("bell") << photoUrl("photos/a") + QChar(7) + QStringLiteral(".jpg") << QStringLiteral("a\\u0007.jpg")
                          << control;
    // U+202E makes the text after it display from right to left, so this .exe file would look like
    // "aexe.jpg" on screen.
    QTest::newRow("reading order turned") << photoUrl("photos/a") + QChar(0x202e) + QStringLiteral("gpj.exe")
                                          << QStringLiteral("a\\u202egpj.exe") << control;
    QTest::newRow("drive or stream") << photoUrl("photos/C:x.jpg") << QStringLiteral("C:x.jpg") << notPlain;
    QTest::newRow("device name") << photoUrl("photos/NUL.jpg") << QStringLiteral("NUL.jpg") << notPlain;
    QTest::newRow("trailing dot") << photoUrl("photos/a.jpg.") << QStringLiteral("a.jpg.") << notPlain;
}

void RecordPanelTest::unsafePhotoNameIsNotWritten()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QString jsonPath;
    for (const QChar c : path)
        jsonPath += c == QLatin1Char('\\') ? QStringLiteral("\\\\")
            : c.unicode() < 0x20           ? QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'))
                                           : QString(c);
    const QString a = photoUrl("photos/a.jpg");
    peer->queueJson(
        pageReply({recordJson("10001", "0", jsonPath, 1, "face_0"), recordJson("10001", "0", a, 1, "face_0")}, 2)
            .toStdString());
    QVERIFY(w->click("BitBtn43"));
    WAIT_IDLE();
    const QString refused = u8("照片文件名 \"") + name + u8("\" 不安全（") + reason + u8("），未下载。");
    const QStringList memo = w->memoLines();
    QCOMPARE(memo.value(3), refused);
    QCOMPARE(memo.count(refused), 1);
    // A file that left the current directory would not show in cwdEntries, so x.jpg is looked for
    // in the root directory and its parent as well.
    QVERIFY(!QFile::exists(root->filePath("x.jpg")));
    QVERIFY(!QFile::exists(QDir(root->path()).filePath("../x.jpg")));
    // Checked one by one first, so that a failure names the unexpected file.
    for (const QString& entry : cwdEntries())
        QVERIFY2(entry == QLatin1String("a.jpg"), qPrintable(entry));
    // The list goes on with the next photo.
    QCOMPARE(memo.value(4), u8("a.jpg 下载成功。"));
    QCOMPARE(cwdEntries(), QStringList{"a.jpg"});
}

// The rows show that the time filter makes no difference here: the end time is sent with the box
// ticked or not, and the start time is never sent. A string in data is written without its quotes,
// an object as compact JSON, and a refused reply whole.
void RecordPanelTest::deleteRangeSendsTheEndText_data()
{
    QTest::addColumn<bool>("filter");
    QTest::addColumn<bool>("oldVersion");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("line");
    QTest::newRow("filter off") << false << false << QByteArray(R"({"success":true,"data":"3"})")
                                << "2017-09-19 14:21:35"
                                << "3";
    QTest::newRow("filter on") << true << false << QByteArray(R"({"success":true,"data":{"n":3}})")
                               << "2017-09-19 14:21:35"
                               << R"({"n":3})";
    QTest::newRow("terminals before 2.9")
        << false << true << QByteArray(R"({"success":true,"data":"0"})") << "2017-09-19-00-00-00"
        << "0";
    QTest::newRow("refused") << false << false << QByteArray(R"({"success":false,"data":"3"})") << "2017-09-19 14:21:35"
                             << R"({"success":false,"data":"3"})";
}

void RecordPanelTest::deleteRangeSendsTheEndText()
{
    QFETCH(bool, filter);
    QFETCH(bool, oldVersion);
    QFETCH(QByteArray, reply);
    QFETCH(QString, time);
    QFETCH(QString, line);
    w->find<QCheckBox>("chkRecDate")->setChecked(filter);
    w->find<QCheckBox>("CheckBox1")->setChecked(oldVersion);
    // Filled beforehand so that an untouched value can be told from one that was replaced or
    // emptied.
    w->reData = QStringLiteral("earlier");
    peer->queueJson(reply.toStdString());
    QVERIFY(w->click("BitBtn44"));
    WAIT_IDLE();
    const RecordedRequest r = peer->lastRequest();
    QCOMPARE(QString::fromStdString(r.path), QStringLiteral("/deleteRecords"));
    QCOMPARE(pairsText(formFields(r.body)), (QStringList{"pass=pw", "time=" + time}));
    QCOMPARE(w->memoLines(), QStringList{line});
    // After a success reData holds the same text as the memo line; after a refusal it is empty,
    // and "earlier" is gone in both cases. Only the rows that succeed contain the word true, so
    // searching the reply for it is enough to choose.
    QCOMPARE(w->reData, reply.contains("true") ? line : QString());
}

void RecordPanelTest::deleteBeforeNowSendsTheClockAsTerminalTime()
{
    const QDateTime now(QDate(2024, 5, 1), QTime(12, 0, 0, 250));
    // The time is captured by value because the override stays in place until cleanup, after this
    // function and its local variables are gone.
    Clock::setOverride([now] { return now; });
    peer->queueJson(R"({"success":true,"data":"12"})");
    QVERIFY(w->click("BitBtn66"));
    WAIT_IDLE();
    const RecordedRequest r = peer->lastRequest();
    QCOMPARE(QString::fromStdString(r.path), QStringLiteral("/deleteRecordsByUnixTime"));
    // Noon in terminal time is 04:00 UTC, which is 1714536000 seconds, and the 250 milliseconds
    // are kept and not rounded off.
    QCOMPARE(pairsText(formFields(r.body)), (QStringList{"pass=pw", "unixTime=1714536000250"}));
    QCOMPARE(DateTimeToUnixMs(now), qint64(1714536000250));
    QCOMPARE(w->memoLines(), QStringList{"12"});
    QCOMPARE(w->reData, QStringLiteral("12"));
}

void RecordPanelTest::destroyingTheClientStopsTheDownloads()
{
    // A terminal of its own whose FTP service takes connections and never answers: each download waits for its
    // limit, so destroying the client finds the list in its first download. The limit is generous so that a
    // slow machine still destroys the client within it.
    const char* const silentHost = "127.0.0.110";
    ScriptedPeer terminal(silentHost, 8090);
    SilentListener silentFtp(silentHost, 8010);
    QVERIFY(silentFtp.listening());
    // The limits are in the environment only while createClient runs, so they have to be picked up
    // there, and clients made by later tests do not see them.
    qputenv("MIRAVEL_FTP_CONNECT_TIMEOUT_MS", "2000");
    qputenv("MIRAVEL_FTP_READ_TIMEOUT_MS", "2000");
    w->session.createClient(QString::fromLatin1(silentHost), QStringLiteral("pw"));
    qunsetenv("MIRAVEL_FTP_CONNECT_TIMEOUT_MS");
    qunsetenv("MIRAVEL_FTP_READ_TIMEOUT_MS");
    const QString photo = QStringLiteral("ftp://%1:8010/photos/").arg(QString::fromLatin1(silentHost));
    terminal.queueJson(pageReply({recordJson("1", "0", photo + "a.jpg", 1, "face_0"),
                                  recordJson("2", "0", photo + "b.jpg", 1, "face_0"),
                                  recordJson("3", "0", photo + "c.jpg", 1, "face_0")},
                                 3)
                           .toStdString());
    QVERIFY(w->click("BitBtn43"));
    // Waits until the first download has really connected. Destroying the client any earlier could
    // stop the list before a download began, and the count below would be 0.
    QTRY_VERIFY_WITH_TIMEOUT(silentFtp.hasWaitingConnection(), 20000);

    w->session.destroyClient();
    WAIT_IDLE();
    QVERIFY(!w->session.hasClient());
    // One connection belongs to the download that was under way; the photos of the second and
    // third records were never asked for.
    QCOMPARE(silentFtp.connections(), 1);
    QCOMPARE(w->memoLines().size(), 4);  // the page line and the three records, no download line
}

// Supplies a main function with the application object that widgets need. The moc output is
// included after it because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(RecordPanelTest)
#include "RecordPanelTest.moc"

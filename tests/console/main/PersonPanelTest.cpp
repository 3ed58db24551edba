/*
 * Checks the person panel from the click on a button to the request that reaches the scripted
 * terminal, the lines in the memo and the files left in the working directory. A typical test
 * queues the terminal's reply, clicks, waits until the session is idle and then compares; the
 * reply has to be queued before the click, since the request goes out at once. PanelFixture gives
 * each test a new connected window and an empty directory, so memo and directory can be compared
 * as a whole. The photos are written once, before the terminal and its FTP service start.
 */
#include "console/widgets/Dialogs.h"
#include "tests/console/main/PanelFixture.h"
#include "tests/support/QtTestWaits.h"
#include "tests/support/TestPictures.h"

#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <memory>

// This binary's terminal (HTTP 8090, FTP 8010) lives on a loopback address of its own.
namespace {

const char* const kHost = "127.0.0.30";
// The buttons that start an exchange, and so follow both the client and the busy state. BitBtn47
// is left out because it only picks a picture and stays enabled without a client.
const char* const kClientButtons[] = {"BitBtn29", "BitBtn79", "BitBtn30", "BitBtn31", "BitBtn62",
                                      "BitBtn69", "BitBtn32", "BitBtn34", "BitBtn80", "BitBtn33",
                                      "BitBtn70", "BitBtn71", "BitBtn72", "BitBtn73"};
const char* const kNotAFaceList = "查询人脸的回复数据不是人脸列表（应为 JSON 数组），未列出人脸。";

}  // namespace

// QObject has to stay the first base class, because moc requires that with multiple inheritance.
class PersonPanelTest : public QObject, public PanelFixture {
    Q_OBJECT

public:
    PersonPanelTest()
        : PanelFixture(kHost)
    {
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void groupsAndControlsAsOnTheForm();
    void buttonsNeedAClientAndAnIdleSession();
    void buttonCallsItsOperationAndWritesItsPattern_data();
    void buttonCallsItsOperationAndWritesItsPattern();
    void passTimeRowsJoinIntoTheList_data();
    void passTimeRowsJoinIntoTheList();
    void validityTextFollowsThePickers();
    void createFaceSendsTheJoinedPayloadAndSavesIt_data();
    void createFaceSendsTheJoinedPayloadAndSavesIt();
    void updateFaceSendsTheWrappedPayload();
    void emptyFaceBoxOnlyShowsItsMessage();
    void unloadablePictureShowsTheErrorAndKeepsTheOldOne();
    void faceListSavesEscapedJsonListsAndDownloads();
    void faceListReplyThatIsNoListWritesOneLine_data();
    void faceListReplyThatIsNoListWritesOneLine();
    void faceListStopsWhenFaceJsonCannotBeWritten();

private:
    // Sets the path that the next file dialog returns and presses the button that opens it. An
    // empty path acts as a cancelled dialog. The mouse click is sent directly because picking a
    // picture starts no exchange, which is what PanelWindow::click() reports.
    void pickFace(const QString& path)
    {
        Dialogs::setNextFileName(path);
        QTest::mouseClick(w->button("BitBtn47"), Qt::LeftButton);
    }

    // Pictures to pick lie outside the working directory, so they do not appear in cwdEntries().
    QTemporaryDir assets;
    QByteArray photoA, photoB, facePhoto;
};

void PersonPanelTest::initTestCase()
{
    photoA = TestPictures::jpeg(Qt::red);
    photoB = TestPictures::jpeg(Qt::blue);
    // Its base64 text has to exceed 228 characters, three full lines of 76; the update test checks
    // this before it compares the wrapping.
    facePhoto = TestPictures::jpeg(Qt::darkGreen, 160, 120);
    QVERIFY(TestPictures::write(ftpRoot.filePath("photos/a.jpg"), photoA));
    QVERIFY(TestPictures::write(ftpRoot.filePath("faces/b.jpg"), photoB));
    // A photo whose name would leave the current directory on a system that takes "\" as a separator.
    QVERIFY(TestPictures::write(ftpRoot.filePath("photos/..\\x.jpg"), photoB));
    QVERIFY(TestPictures::write(assets.filePath("face.jpg"), facePhoto));
    // Has the name of a picture but no picture data, so the file opens and the loading fails.
    QVERIFY(TestPictures::write(assets.filePath("notapicture.jpg"), "plain text, no picture"));
    startTerminal();
}

void PersonPanelTest::init()
{
    initTest();
}

void PersonPanelTest::cleanup()
{
    cleanupTest();
}

// Holds the form to fixed names, parents, captions and positions. Controls are found by object
// name, so renaming or moving one of those listed needs the same change in these tables.
void PersonPanelTest::groupsAndControlsAsOnTheForm()
{
    auto* persons = w->find<QGroupBox>("grpPersons");
    QVERIFY(persons);
    QCOMPARE(persons->parentWidget(), &w->page);
    QCOMPARE(persons->title(), u8("人员管理"));
    QCOMPARE(persons->geometry(), QRect(3, 463, 671, 249));
    const struct {
        const char* name;
        const char* title;
        QRect geometry;
    } groups[] = {{"grpFacePhoto", "人脸照片", {3, 101, 361, 142}},
                  {"grpPassTime", "时间段权限设置", {370, 11, 295, 144}},
                  {"grpValidity", "有效期权限设置", {370, 155, 295, 88}}};
    for (const auto& g : groups) {
        auto* group = w->find<QGroupBox>(g.name);
        QVERIFY2(group, g.name);
        QCOMPARE(group->parentWidget(), persons);
        QCOMPARE(group->title(), u8(g.title));
        QCOMPARE(group->geometry(), g.geometry);
    }
    const struct {
        const char* name;
        const char* text;
    } edits[] = {{"edtPersonID", "10001"},  {"edtname", "Ardel"},      {"edtIdCadNum", ""},
                 {"edtFaceID", "10001"},    {"MaskEdit1", "00:00:00"}, {"MaskEdit2", "23:59:59"},
                 {"MaskEdit3", "__:__:__"}, {"MaskEdit4", "__:__:__"}, {"MaskEdit5", "__:__:__"},
                 {"MaskEdit6", "__:__:__"}};
    for (const auto& e : edits) {
        auto* edit = w->find<QLineEdit>(e.name);
        QVERIFY2(edit, e.name);
        // displayText() is compared because it includes the blanks of an input mask. An unfilled
        // time box shows "__:__:__", while text() would leave those blanks out.
        QCOMPARE(edit->displayText(), u8(e.text));
    }
    QCOMPARE(w->find<QLineEdit>("edtPersonID")->geometry().topLeft(), QPoint(58, 16));
    QCOMPARE(w->find<QLineEdit>("edtFaceID")->geometry().topLeft(), QPoint(202, 21));
    const struct {
        const char* name;
        const char* caption;
        // A negative x means that the position is not compared, as in the last four rows; for
        // those the name and the caption are enough.
        QPoint at;
    } buttons[] = {{"BitBtn29", "创建人员", {189, 14}},  {"BitBtn79", "更新人员", {189, 43}},
                   {"BitBtn30", "删除人员", {189, 72}},  {"BitBtn31", "查询人员", {274, 14}},
                   {"BitBtn62", "查询人脸", {274, 43}},  {"BitBtn69", "清空人脸", {274, 72}},
                   {"BitBtn47", "选择照片", {186, 53}},  {"BitBtn32", "创建人脸", {267, 53}},
                   {"BitBtn34", "设备拍照", {186, 82}},  {"BitBtn80", "更新人脸", {267, 82}},
                   {"BitBtn33", "删除人脸", {267, 110}}, {"BitBtn70", "设置", {-1, -1}},
                   {"BitBtn71", "删除", {-1, -1}},       {"BitBtn72", "设置有效期", {-1, -1}},
                   {"BitBtn73", "删除有效期", {-1, -1}}};
    for (const auto& b : buttons) {
        QAbstractButton* button = w->button(b.name);
        QVERIFY2(button, b.name);
        QCOMPARE(button->text(), u8(b.caption));
        if (b.at.x() >= 0)
            QCOMPARE(button->geometry().topLeft(), b.at);
    }
    auto* face = w->find<PictureBox>("imgFace");
    QVERIFY(face);
    QCOMPARE(face->geometry(), QRect(6, 19, 131, 118));
    QVERIFY(face->hasScaledContents());
    QVERIFY(!face->hasPicture());
    // The validity row of the button table builds on these two defaults: together they give
    // "2028-03-15 23:59:59".
    QCOMPARE(w->find<QDateEdit>("DateTimePicker1")->date(), QDate(2028, 3, 15));
    QCOMPARE(w->find<QTimeEdit>("DateTimePicker2")->time(), QTime(23, 59, 59));
    QCOMPARE(w->find<QWidget>("lblPersonID")->styleSheet().contains(QStringLiteral("255, 0, 0")), true);
}

void PersonPanelTest::buttonsNeedAClientAndAnIdleSession()
{
    // Replaces the window that initTest() has already connected, so that this one starts without a
    // client.
    w = std::make_unique<PanelWindow>();  // no client yet
    for (const char* name : kClientButtons)
        QVERIFY2(!w->button(name)->isEnabled(), name);
    QVERIFY(w->button("BitBtn47")->isEnabled());
    // A disabled button ignores the mouse, so no exchange starts and click() returns false.
    QVERIFY(!w->click("BitBtn29"));
    QCOMPARE(peer->requests().size(), size_t(0));
    QVERIFY(w->memoLines().isEmpty());

    connectClient();
    for (const char* name : kClientButtons)
        QVERIFY2(w->button(name)->isEnabled(), name);

    // While one exchange waits for its reply no other request can start.
    peer->queueReply(ScriptedReply{200, "OK", "", {}, true});
    QVERIFY(w->click("BitBtn31"));
    for (const char* name : kClientButtons)
        QVERIFY2(!w->button(name)->isEnabled(), name);
    // BitBtn43 is not one of kClientButtons, yet it has to follow the same busy state.
    QVERIFY(!w->button("BitBtn43")->isEnabled());
    QVERIFY(!w->click("BitBtn29"));
    QVERIFY(peer->waitForRequests(1) == 1);

    // The terminal still owes its reply, so the session becomes idle here because the client goes
    // away, and the buttons must then stay disabled rather than come back.
    w->session.destroyClient();
    WAIT_IDLE();
    for (const char* name : kClientButtons)
        QVERIFY2(!w->button(name)->isEnabled(), name);
    // The one request is from BitBtn31; the click made while it was running sent nothing.
    QCOMPARE(peer->requests().size(), size_t(1));
}

// A row gives the button, the terminal's reply, the request expected from the click and the memo
// lines expected from the reply. The ids and names in the requests are the defaults of the form,
// so changing a default in the window changes these rows too.
void PersonPanelTest::buttonCallsItsOperationAndWritesItsPattern_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QStringList>("memo");

    const QString person = QStringLiteral("person={\"id\":\"10001\",\"name\":\"Ardel\",\"idcardNum\":\"\"}");
    const QStringList byPerson{"pass=pw", "personId=10001"};
    // With data in the reply, the memo gets the data alone and not the whole reply.
    QTest::newRow("create person: data") << QByteArray("BitBtn29")
                                         << QByteArray(R"({"success":true,"msg":"ok","data":{"id":"10001"}})") << "POST"
                                         << "/person/create" << QStringList{"pass=pw", person}
                                         << QStringList{R"({"id":"10001"})"};
    // Without success, the message takes the place of the data.
    QTest::newRow("create person: refused")
        << QByteArray("BitBtn29") << QByteArray(R"({"success":false,"msg":"exists"})") << "POST"
        << "/person/create" << QStringList{"pass=pw", person} << QStringList{"exists"};
    QTest::newRow("update person") << QByteArray("BitBtn79") << QByteArray(R"({"success":false,"msg":"x"})") << "POST"
                                   << "/person/update" << QStringList{"pass=pw", person} << QStringList{"x"};
    QTest::newRow("delete person: done") << QByteArray("BitBtn30") << QByteArray(R"({"result":1})") << "POST"
                                         << "/person/delete" << QStringList{"pass=pw", "id=10001"}
                                         << QStringList{R"({"result":1})"};
    // For this button "result" decides: 0 writes nothing, even though "success" is true in the
    // same reply.
    QTest::newRow("delete person: refused writes nothing")
        << QByteArray("BitBtn30") << QByteArray(R"({"result":0,"success":true})") << "POST"
        << "/person/delete" << QStringList{"pass=pw", "id=10001"} << QStringList{};
    QTest::newRow("find person") << QByteArray("BitBtn31")
                                 << QByteArray(R"({"success":true,"data":{"id":"10001","name":"Ardel"}})") << "GET"
                                 << "/person/find" << QStringList{"pass=pw", "id=10001"}
                                 << QStringList{R"({"id":"10001","name":"Ardel"})"};
    // The whole reply is printed here, also when it reports a failure.
    QTest::newRow("clear faces") << QByteArray("BitBtn69") << QByteArray(R"({"success":false})") << "POST"
                                 << "/face/deletePerson" << byPerson << QStringList{R"({"success":false})"};
    QTest::newRow("take photo") << QByteArray("BitBtn34") << QByteArray(R"({"success":true})") << "POST"
                                << "/face/takeImg" << byPerson << QStringList{R"({"success":true})"};
    QTest::newRow("delete face") << QByteArray("BitBtn33") << QByteArray(R"({"result":1})") << "POST"
                                 << "/face/delete" << QStringList{"pass=pw", "faceId=10001"}
                                 << QStringList{R"({"result":1})"};
    QTest::newRow("delete pass times") << QByteArray("BitBtn71") << QByteArray(R"({"result":1})") << "POST"
                                       << "/person/deletePasstime" << byPerson << QStringList{R"({"result":1})"};
    // The same {"result":0} that is enough to keep the delete button silent is printed in full
    // here.
    QTest::newRow("set validity: refused still prints")
        << QByteArray("BitBtn72") << QByteArray(R"({"result":0})") << "POST"
        << "/person/permissionsCreate" << QStringList{"pass=pw", "personId=10001", "time=2028-03-15 23:59:59"}
        << QStringList{R"({"result":0})"};
    QTest::newRow("delete validity") << QByteArray("BitBtn73") << QByteArray(R"({"result":1})") << "POST"
                                     << "/person/permissionsDelete" << byPerson << QStringList{R"({"result":1})"};
}

void PersonPanelTest::buttonCallsItsOperationAndWritesItsPattern()
{
    QFETCH(QByteArray, button);
    QFETCH(QByteArray, reply);
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QStringList, fields);
    QFETCH(QStringList, memo);

    peer->queueJson(reply.toStdString());
    // click() must return true; otherwise no exchange would have started and the wait below would
    // end at once with nothing to compare.
    QVERIFY(w->click(button.constData()));
    WAIT_IDLE();
    QCOMPARE(peer->requests().size(), size_t(1));
    const RecordedRequest r = peer->lastRequest();
    QCOMPARE(QString::fromStdString(r.method), method);
    QCOMPARE(QString::fromStdString(r.path), path);
    // A GET carries its fields in the query and a POST in its body. Comparing whole lists also
    // catches an extra field or a changed order.
    QCOMPARE(pairsText(method == QLatin1String("GET") ? queryItems(r.query) : formFields(r.body)), fields);
    QCOMPARE(w->memoLines(), memo);
    // Checked for creating and finding a person: reData must equal the data text that went to the
    // memo, and it stays empty when the reply has no data, as in the refused row.
    if (button == "BitBtn29" || button == "BitBtn31")
        QCOMPARE(w->reData, reply.contains("data") ? memo.value(0) : QString());
}

// The six boxes form three rows of a start and an end time. The first row opens the list, and a
// later row is appended with a comma before each of its two times, provided that both of its boxes
// hold something.
void PersonPanelTest::passTimeRowsJoinIntoTheList_data()
{
    QTest::addColumn<QStringList>("boxes");  // MaskEdit1 .. MaskEdit6
    QTest::addColumn<QString>("list");
    QTest::newRow("as the form starts") << QStringList{"00:00:00", "23:59:59", "", "", "", ""} << "00:00:00,23:59:59";
    QTest::newRow("three rows") << QStringList{"00:00:00", "06:00:00", "08:00:00", "12:00:00", "13:00:00", "18:00:00"}
                                << "00:00:00,06:00:00,08:00:00,12:00:00,13:00:00,18:00:00";
    // The comma of the second row is written even when nothing stands before it, so an empty first
    // row leaves a list that begins with a comma.
    QTest::newRow("empty first row") << QStringList{"", "", "08:00:00", "12:00:00", "", ""} << ",08:00:00,12:00:00";
    // Row two has a start without an end and row three an end without a start; both are left out
    // whole.
    QTest::newRow("one box of a row") << QStringList{"00:00:00", "23:59:59", "08:00:00", "", "", "18:00:00"}
                                      << "00:00:00,23:59:59";
    QTest::newRow("empty middle row") << QStringList{"00:00:00", "06:00:00", "", "", "13:00:00", "18:00:00"}
                                      << "00:00:00,06:00:00,13:00:00,18:00:00";
    // A box with some digits counts as filled. Its open positions are sent as blanks, so "12:3"
    // goes out as "12:3 :  " with its length of eight kept.
    QTest::newRow("partly filled box") << QStringList{"00:00:00", "23:59:59", "12:3", "13:00:00", "", ""}
                                       << "00:00:00,23:59:59,12:3 :  ,13:00:00";
}

void PersonPanelTest::passTimeRowsJoinIntoTheList()
{
    QFETCH(QStringList, boxes);
    QFETCH(QString, list);
    // The empty texts are set as well, because MaskEdit1 and MaskEdit2 start with times in them.
    for (int i = 0; i < 6; ++i)
        w->find<QLineEdit>(qPrintable(QStringLiteral("MaskEdit%1").arg(i + 1)))->setText(boxes[i]);
    peer->queueJson(R"({"result":1})");
    QVERIFY(w->click("BitBtn70"));
    WAIT_IDLE();
    const RecordedRequest r = peer->lastRequest();
    QCOMPARE(QString::fromStdString(r.path), QStringLiteral("/person/createPasstime"));
    const QString passtime = QStringLiteral("passtime={\"personId\":\"10001\",\"passtime\":\"%1\"}").arg(list);
    QCOMPARE(pairsText(formFields(r.body)), (QStringList{"pass=pw", passtime}));
    QCOMPARE(w->memoLines(), QStringList{R"({"result":1})"});
}

void PersonPanelTest::validityTextFollowsThePickers()
{
    w->find<QDateEdit>("DateTimePicker1")->setDate(QDate(2030, 1, 2));
    w->find<QTimeEdit>("DateTimePicker2")->setTime(QTime(8, 9, 10));
    // No reply is queued, since this test looks at the request alone.
    QVERIFY(w->click("BitBtn72"));
    WAIT_IDLE();
    // Single digits are padded with zeros, so 2 January at 8:09:10 becomes "2030-01-02 08:09:10".
    QCOMPARE(formField(peer->lastRequest().body, QStringLiteral("time")), QStringLiteral("2030-01-02 08:09:10"));
}

// The memo line is chosen in order: the data if there is any, then the message, then a fixed text.
// A refusal shows its message even though its reply carries data too.
void PersonPanelTest::createFaceSendsTheJoinedPayloadAndSavesIt_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("line");
    QTest::newRow("data") << QByteArray(R"({"success":true,"msg":"M","data":"G"})") << "G";
    QTest::newRow("message only") << QByteArray(R"({"success":true,"msg":"M"})") << "M";
    QTest::newRow("neither") << QByteArray(R"({"success":true})") << u8("人脸照片创建成功.");
    QTest::newRow("refused") << QByteArray(R"({"success":false,"msg":"no face found","data":"G"})") << "no face found";
}

void PersonPanelTest::createFaceSendsTheJoinedPayloadAndSavesIt()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, line);
    pickFace(assets.filePath("face.jpg"));
    // The box keeps the bytes of the file as they were, and the payload below is built from them.
    // A picture encoded anew would not match.
    QCOMPARE(w->find<PictureBox>("imgFace")->pictureBytes(), facePhoto);
    peer->queueJson(reply.toStdString());
    QVERIFY(w->click("BitBtn32"));
    WAIT_IDLE();

    const QString joined = QString::fromLatin1(facePhoto.toBase64());
    const RecordedRequest r = peer->lastRequest();
    QCOMPARE(QString::fromStdString(r.path), QStringLiteral("/face/create"));
    QCOMPARE(pairsText(formFields(r.body)),
             (QStringList{"pass=pw", "personId=10001", "faceId=10001", "imgBase64=" + joined, "isEasyWay=-1"}));
    // toBase64() puts in no line breaks, so the match above means that the picture went out as one
    // unbroken line.
    QVERIFY(!joined.contains(QLatin1Char('\n')));
    // The saved copy is the sent text followed by a single newline.
    QCOMPARE(TestPictures::read(cwdFile("faceBase64.txt")), joined.toLatin1() + '\n');
    QCOMPARE(w->memoLines(), QStringList{line});
    // Only the first row has both success and data, and so leaves "G" in reData. The refused row
    // has data as well, but it must not be stored.
    QCOMPARE(w->reData, reply.contains("true") && reply.contains("data") ? QStringLiteral("G") : QString());
}

void PersonPanelTest::updateFaceSendsTheWrappedPayload()
{
    pickFace(assets.filePath("face.jpg"));
    peer->queueJson(R"({"success":false,"msg":"no such face"})");
    QVERIFY(w->click("BitBtn80"));
    WAIT_IDLE();

    const QByteArray base64 = facePhoto.toBase64();
    QVERIFY(base64.size() > 3 * 76);
    QStringList lines;
    // Cuts the text into lines of 76 characters, of which the last may be shorter: 300 characters
    // would give 76, 76, 76 and 72. They are joined by CRLF with none after the last line.
    for (qsizetype i = 0; i < base64.size(); i += 76)
        lines.append(QString::fromLatin1(base64.mid(i, 76)));
    const RecordedRequest r = peer->lastRequest();
    QCOMPARE(QString::fromStdString(r.path), QStringLiteral("/face/update"));
    QCOMPARE(
        pairsText(formFields(r.body)),
        (QStringList{"pass=pw", "personId=10001", "faceId=10001", "imgBase64=" + lines.join("\r\n"), "isEasyWay=-1"}));
    // Creating a face leaves this file behind; updating one must not.
    QVERIFY(!QFile::exists(cwdFile("faceBase64.txt")));
    QCOMPARE(w->memoLines(), QStringList{"no such face"});
}

void PersonPanelTest::emptyFaceBoxOnlyShowsItsMessage()
{
    for (const char* button : {"BitBtn32", "BitBtn80"}) {
        QVERIFY(!w->click(button));
        QCOMPARE(Dialogs::shownMessages(), QStringList{u8("请加载人脸照片！")});
        // Cleared between the two buttons, so that each is held to exactly one message of its own.
        Dialogs::clearShown();
    }
    QCOMPARE(peer->requests().size(), size_t(0));
    // The check for a picture comes before anything is sent or written, so faceBase64.txt must not
    // appear either.
    QVERIFY(cwdEntries().isEmpty());
    QVERIFY(w->memoLines().isEmpty());
}

void PersonPanelTest::unloadablePictureShowsTheErrorAndKeepsTheOldOne()
{
    pickFace(assets.filePath("face.jpg"));
    // The second pick fails to load; the box must still hold the bytes of the first one.
    pickFace(assets.filePath("notapicture.jpg"));
    QCOMPARE(Dialogs::shownErrors().size(), 1);
    QVERIFY(Dialogs::shownErrors().first().contains(QStringLiteral("notapicture.jpg")));
    QCOMPARE(w->find<PictureBox>("imgFace")->pictureBytes(), facePhoto);
    // A cancelled dialog keeps the picture too.
    pickFace(QString());
    QCOMPARE(w->find<PictureBox>("imgFace")->pictureBytes(), facePhoto);
    QVERIFY(w->memoLines().isEmpty());
    // The window keeps working after the error.
    QVERIFY(w->click("BitBtn32"));
    WAIT_IDLE();
    QCOMPARE(peer->requests().size(), size_t(1));
}

// Follows one face list through all its results: the list saved as face.json, one memo line per
// face, the downloads and the picture shown last. The three entries cover control characters, a
// non-ASCII id with quotes, a numeric id, and a file name that has to be refused without stopping
// the entry after it.
void PersonPanelTest::faceListSavesEscapedJsonListsAndDownloads()
{
    // Members in name order, so the saved text follows the reply whichever order the client keeps.
    const QString a = QStringLiteral("ftp://%1:8010/photos/a.jpg").arg(kHost);
    // The source text "\\\\" is two backslashes in the string, which JSON reads as one, so the
    // file name arrives as "..\x.jpg".
    const QString bad = QStringLiteral("ftp://%1:8010/photos/..\\\\x.jpg").arg(kHost);
    // This URL names port 21, while the FTP service here listens on 8010. The file is still
    // expected to arrive, so the port in the URL must not decide where the download connects.
    const QString b = QStringLiteral("ftp://%1:21/faces/b.jpg").arg(kHost);
    const QString reply =
        QStringLiteral(R"({"success":true,"data":[)"
                       R"({"faceId":"f1","note":"a\tb\u0001\u007f\b\f\n\r","path":"%1","personId":"10001"},)"
                       R"({"faceId":"名\"q\"","path":"%2","personId":"10001"},)"
                       R"({"faceId":3,"path":"%3","personId":"10001"}]})")
            .arg(a, bad, b);
    peer->queueJson(reply.toStdString());
    QVERIFY(w->click("BitBtn62"));
    WAIT_IDLE();

    const RecordedRequest r = peer->lastRequest();
    QCOMPARE(QString::fromStdString(r.path), QStringLiteral("/face/find"));
    QCOMPARE(pairsText(formFields(r.body)), (QStringList{"pass=pw", "personId=10001"}));

    // The saved JSON writes each slash as "\/", so the paths are converted before they go into the
    // expected text.
    QString escapedA = a, escapedBad = bad, escapedB = b;
    for (QString* s : {&escapedA, &escapedBad, &escapedB})
        s->replace(QLatin1String("/"), QLatin1String("\\/"));
    const QByteArray expectedJson = QStringLiteral(R"([{"faceId":"f1","note":"a\tb\u0001)"
                                                   "\x7f"
                                                   R"(\b\f\n\r","path":"%1","personId":"10001"},)"
                                                   R"({"faceId":"\u540d\"q\"","path":"%2","personId":"10001"},)"
                                                   R"({"faceId":3,"path":"%3","personId":"10001"}])")
                                        .arg(escapedA, escapedBad, escapedB)
                                        .toLatin1();
    QCOMPARE(TestPictures::read(cwdFile("face.json")), expectedJson);

    const QString badName = QStringLiteral("..\\x.jpg");
    // The memo shows the decoded path, but `bad` still holds the doubled backslash. Its last 9
    // characters, the file name in JSON form, are replaced by the 8 of `badName`.
    QStringList expected{"10001,f1," + a, u8("10001,名\"q\",") + bad.left(bad.size() - 9) + badName, "10001,3," + b,
                         u8("照片文件名 \"") + badName + u8("\" 不安全（含有路径分隔符），未下载。")};
    const QStringList memo = w->memoLines();
    QCOMPARE(memo.mid(0, 3), expected.mid(0, 3));
    QVERIFY(memo.contains(expected.last()));
    QVERIFY(!QFile::exists(cwdFile(badName)));
    // Where "\" separates directories, the refused name would point to x.jpg one level up, in the
    // temporary root, so that place is checked besides the literal name.
    QVERIFY(!QFile::exists(root->filePath("x.jpg")));
    // The messages follow the order of the list: a.jpg is reported before the refused name and
    // b.jpg after it, below the three face lines.
    expected.insert(3, u8("a.jpg 下载成功。"));
    expected.append(u8("b.jpg 下载成功。"));
    QCOMPARE(w->memoLines(), expected);
    QCOMPARE(TestPictures::read(cwdFile("a.jpg")), photoA);
    QCOMPARE(TestPictures::read(cwdFile("b.jpg")), photoB);
    // The exact directory listing shows that nothing was stored for the refused entry, under any
    // name.
    QCOMPARE(cwdEntries(), (QStringList{"a.jpg", "b.jpg", "face.json"}));
    QVERIFY(!QFile::exists(root->filePath("x.jpg")));
    // The photos share the record panel's box, so the last one downloaded is the one that stays.
    QCOMPARE(w->recordImage()->pictureBytes(), photoB);
}

// Data that is present but is no array gives the fixed line, be it an object, a text or a number.
// Without data, or after a refusal, the reply itself is printed.
void PersonPanelTest::faceListReplyThatIsNoListWritesOneLine_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("line");
    QTest::newRow("object") << QByteArray(R"({"success":true,"data":{"faceId":"1"}})") << u8(kNotAFaceList);
    QTest::newRow("not JSON") << QByteArray(R"({"success":true,"data":"no faces here"})") << u8(kNotAFaceList);
    QTest::newRow("number") << QByteArray(R"({"success":true,"data":5})") << u8(kNotAFaceList);
    QTest::newRow("no data: the reply") << QByteArray(R"({"success":true})") << R"({"success":true})";
    // The refusal counts before the data does: an empty array would be a valid list, yet the reply
    // is shown as it came.
    QTest::newRow("refused: the reply") << QByteArray(R"({"success":false,"data":[]})")
                                        << R"({"success":false,"data":[]})";
}

void PersonPanelTest::faceListReplyThatIsNoListWritesOneLine()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, line);
    peer->queueJson(reply.toStdString());
    QVERIFY(w->click("BitBtn62"));
    WAIT_IDLE();
    QCOMPARE(w->memoLines(), QStringList{line});
    // No face.json may be left behind when there was no list to save.
    QVERIFY(cwdEntries().isEmpty());
    QVERIFY(Dialogs::shownErrors().isEmpty());
    QVERIFY(w->button("BitBtn62")->isEnabled());
}

void PersonPanelTest::faceListStopsWhenFaceJsonCannotBeWritten()
{
    // A directory of that name makes opening the file fail for any user, while a write-protected
    // file would not stop root.
    QVERIFY(QDir::current().mkdir(QStringLiteral("face.json")));
    peer->queueJson(QStringLiteral(R"({"success":true,"data":[{"faceId":"f1","path":"ftp://%1/photos/a.jpg",)"
                                   R"("personId":"10001"}]})")
                        .arg(kHost)
                        .toStdString());
    QVERIFY(w->click("BitBtn62"));
    WAIT_IDLE();
    QTRY_COMPARE(Dialogs::shownErrors().size(), 1);
    QVERIFY(Dialogs::shownErrors().first().contains(QStringLiteral("face.json")));
    // Saving comes before the face lines and the downloads, so a failed save leaves the memo empty
    // and fetches no photo.
    QVERIFY(w->memoLines().isEmpty());
    QVERIFY(!QFile::exists(cwdFile("a.jpg")));
}

QTEST_MAIN(PersonPanelTest)
#include "PersonPanelTest.moc"

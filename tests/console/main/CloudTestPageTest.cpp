/*
 * Clicks the buttons of CloudTestPage and checks three things: the HTTP request a scripted peer
 * receives, the lines that appear in the page's memo, and the token or task id the page keeps. A
 * new peer, working folder and page are made for each test, and the page learns the peer's address
 * through an environment variable. click() returns once the page has no request pending, so a test
 * can read the peer and the memo right after it. State carries over within a test: a successful
 * auth puts a token into later requests, and an opened registration mode adds its task id.
 */
#include "console/main/CloudTestPage.h"
#include "base/Clock.h"
#include "console/widgets/Dialogs.h"
#include "tests/support/QtTestWaits.h"
#include "tests/support/ScriptedPeer.h"

#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The hidden cloud page against a scripted platform on 127.0.0.51.
class CloudTestPageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsWithItsControlsInPlace();
    void listsStartWithTheirFirstItem();
    void formButtonBeforeAuthSendsNoToken();
    void queryButtonBeforeAuthLeavesTheTokenEmpty();
    void authPrintsTheReplyAndKeepsTheToken();
    void buttonsSendTheirRequests_data();
    void buttonsSendTheirRequests();
    void registrationUsesTheTaskIdOfTheOpenedMode();
    void faultsAndEmptyRepliesPrintNothing();
    void buttonsWithoutHandlersDoNothing();
    void photoUploadSendsTheWrappedPayload();
    void photoUploadWithoutTheFileShowsAnError();
    void resizeScalesToTheFixedSize_data();
    void resizeScalesToTheFixedSize();
    void resizeWithoutThePictureShowsAnError();
    void closingThePageEndsARequestThatNeverEnds();

private:
    // Finds a control by object name anywhere below the page. A missing name or a wrong widget
    // type ends the whole test program through qFatal, so callers use the result without a null
    // check.
    template <typename T> T* child(const char* name) const
    {
        T* widget = m_page->findChild<T*>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }
    void click(const char* button);
    QStringList memoLines() const;
    // Expected URLs and bodies are built from what the box holds, since the start test pins down
    // only the form of the app id: 32 uppercase hexadecimal digits.
    QString appId() const { return child<QLineEdit>("Edit2")->text(); }

    // Members are destroyed in reverse order, so the page goes before the folder and the peer it
    // works with, even when cleanup() has not run.
    std::unique_ptr<ScriptedPeer> m_peer;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CloudTestPage> m_page;
    QString m_oldDir;
};

void CloudTestPageTest::initTestCase()
{
    // A settings path that is not expected to exist keeps a developer's own settings out of the
    // run; key and secret then come from the two variables below.
    qputenv("MIRAVEL_SETTINGS", "/nonexistent/miravel.ini");
    qputenv("MIRAVEL_CLOUD_APP_KEY", "PAGEKEY");
    qputenv("MIRAVEL_CLOUD_APP_SECRET", "PAGESECRET");
    // Fixes the timestamp in the auth request. Midnight on 1 January 2019, read as UTC, is
    // 1546300800, the number the auth test expects in the body and inside the signature.
    Clock::setOverride([] { return QDateTime(QDate(2019, 1, 1), QTime(0, 0)); });
    // Taken before the first init() changes the working directory, because cleanup() returns to it
    // after each test.
    m_oldDir = QDir::currentPath();
}

void CloudTestPageTest::init()
{
    // In test mode the errors and messages can be read back from Dialogs. The tests count them
    // from zero without clearing them, so they rely on this switch to start with empty lists.
    Dialogs::setTestMode(true);
    // Port 0 lets the system choose a free port. The number is known once the peer exists, so the
    // URL variable can be set only after this line.
    m_peer = std::make_unique<ScriptedPeer>("127.0.0.51", 0);
    // Answers a request for which a test has queued nothing. It makes the page print four lines:
    // result, data:D, msg:ok and code:0.
    m_peer->setDefaultReply({200, "OK", "{\"result\":1,\"msg\":\"ok\",\"data\":\"D\",\"code\":0}"});
    qputenv("MIRAVEL_CLOUD_URL_ROOT", QByteArray::fromStdString(m_peer->baseUrl()));
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The photo buttons use bare file names such as photo.bmp and photo2.jpg, so they read and
    // write in this folder and leave nothing behind for the next test.
    QDir::setCurrent(m_dir->path());
    m_page = std::make_unique<CloudTestPage>();
}

void CloudTestPageTest::cleanup()
{
    // The page goes first, while its peer is still there, because closing it ends a request that
    // is still running. The working directory is restored before the folder is deleted, since a
    // directory in use as the current one cannot be removed on some systems.
    m_page.reset();
    m_peer.reset();
    QDir::setCurrent(m_oldDir);
    m_dir.reset();
    Dialogs::setTestMode(false);
}

void CloudTestPageTest::click(const char* button)
{
    // A real mouse event is used here, so a disabled button does not react, just as for a user.
    QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton);
    // Runs the event loop until replies have been handled; a button that sends nothing passes at
    // once. After 30 seconds the macro records a failure and returns from click() alone, so the
    // lines after the call in the test still run.
    QTRY_COMPARE_WITH_TIMEOUT(m_page->pendingRequests(), 0, 30000);
}

QStringList CloudTestPageTest::memoLines() const
{
    const QString text = child<QPlainTextEdit>("Memo1")->toPlainText();
    // Splitting an empty string would give a list with one empty entry. Returning an empty list
    // lets tests ask isEmpty() for "nothing was printed".
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

void CloudTestPageTest::startsWithItsControlsInPlace()
{
    QCOMPARE(child<QLineEdit>("Edit1")->text(), QStringLiteral("v1"));
    // The id is compared with a pattern and not with a value; the other tests read it through
    // appId().
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(appId()).hasMatch());
    QCOMPARE(child<QLineEdit>("Edit3")->text(), QStringLiteral("PAGEKEY"));
    QCOMPARE(child<QLineEdit>("Edit4")->text(), QStringLiteral("PAGESECRET"));
    QCOMPARE(child<QLineEdit>("Edit4")->echoMode(), QLineEdit::Password);
    QCOMPARE(child<QLineEdit>("Edit5")->echoMode(), QLineEdit::Password);
    // No token is shown before the first auth; the auth test later finds it in this box.
    QVERIFY(child<QLineEdit>("Edit5")->text().isEmpty());
    QCOMPARE(child<QLineEdit>("edtUserId")->text(), QStringLiteral("100001"));
    QCOMPARE(child<QLineEdit>("edtUserName")->text(), QStringLiteral("Ardel"));
    QCOMPARE(child<QLineEdit>("edtPhotoID")->text(), QStringLiteral("edtPhotoID"));
    QCOMPARE(child<QLineEdit>("edtttsModContent")->text(), QStringLiteral("{name}欢迎光临"));
    QCOMPARE(child<QLineEdit>("edtintro")->text(), QStringLiteral("Varnotek"));
    QCOMPARE(child<QPushButton>("BitBtn1")->text(), QStringLiteral("鉴权"));
    QCOMPARE(child<QPushButton>("BitBtn14")->text(), QStringLiteral("拍照注册"));
    QCOMPARE(child<QPushButton>("BitBtn61")->text(), QStringLiteral("选择照片"));

    struct Group {
        const char* title;
        QRect geometry;
    };
    const QList<QGroupBox*> groups = m_page->findChildren<QGroupBox*>();
    for (const Group& group :
         {Group{"应用", {3, 0, 334, 169}}, Group{"人员", {3, 175, 334, 206}}, Group{"人脸照片", {3, 387, 334, 206}},
          Group{"设备", {343, 0, 470, 225}}, Group{"参数", {343, 231, 470, 362}}, Group{"信息", {819, 0, 252, 593}}}) {
        // Group boxes are looked up by their visible title, so changing a title fails here with
        // that title in the message.
        const auto it = std::find_if(groups.begin(), groups.end(),
                                     [&](QGroupBox* box) { return box->title() == QString::fromUtf8(group.title); });
        QVERIFY2(it != groups.end(), group.title);
        QCOMPARE((*it)->geometry(), group.geometry);
    }

    // The TCP link test's controls, on the page itself and without handlers of this page.
    struct Control {
        const char* name;
        QRect geometry;
        const char* text;
        bool enabled;
    };
    for (const Control& c : {Control{"BitBtn22", {920, 450, 75, 25}, "connect", true},
                             Control{"BitBtn23", {920, 481, 75, 25}, "disconnect", false},
                             Control{"BitBtn26", {920, 540, 121, 25}, "Create Clients", true},
                             Control{"BitBtn20", {674, 532, 97, 25}, "测试发送记录", true},
                             Control{"BitBtn21", {674, 501, 97, 25}, "开启WEB服务", true}}) {
        auto* button = child<QPushButton>(c.name);
        // The parent must be the page itself and not one of the group boxes, because the
        // rectangles in the table are in page coordinates.
        QCOMPARE(button->parentWidget(), m_page.get());
        QCOMPARE(button->geometry(), c.geometry);
        QCOMPARE(button->text(), QString::fromUtf8(c.text));
        QCOMPARE(button->isEnabled(), c.enabled);
    }
    QCOMPARE(child<QLineEdit>("Edit6")->geometry(), QRect(920, 512, 121, 22));
    QCOMPARE(child<QLineEdit>("Edit6")->text(), QStringLiteral("10"));
    QVERIFY(child<QPlainTextEdit>("Memo1")->toPlainText().isEmpty());
    // The accessor and the object name must lead to the same widget, as memoLines() reads the memo
    // by name.
    QCOMPARE(m_page->memo(), child<QPlainTextEdit>("Memo1"));
}

void CloudTestPageTest::listsStartWithTheirFirstItem()
{
    auto* tts = child<QComboBox>("cbbttsModType");
    // Count, current text and one later entry together catch a list that lost items, changed order
    // or starts with another selection. itemText() counts from 0, so index 2 is the third and last
    // entry.
    QCOMPARE(tts->count(), 3);
    QCOMPARE(tts->currentText(), QStringLiteral("1：不需要语音播报"));
    QCOMPARE(tts->itemText(2), QStringLiteral("100：自定义"));
    QCOMPARE(child<QComboBox>("cbbrecDisModType")->count(), 7);
    QCOMPARE(child<QComboBox>("cbbrecDisModType")->currentText(), QStringLiteral("0：无限制（默认）"));
    QCOMPARE(child<QComboBox>("cbbpreviewModType")->currentText(),
             QStringLiteral("1：正常（默认，RGB可视，红外不可视）"));
    QCOMPARE(child<QComboBox>("cbborientationType")->itemText(1), QStringLiteral("2：竖屏"));
}

void CloudTestPageTest::formButtonBeforeAuthSendsNoToken()
{
    // A refusal without a data member. The memo then has three lines, with no data line between
    // result and msg.
    m_peer->queueJson("{\"result\":0,\"msg\":\"no token\",\"code\":401}");
    click("BitBtn2");
    const auto requests = m_peer->requests();
    QCOMPARE(requests.size(), size_t(1));
    QCOMPARE(requests[0].method, std::string("POST"));
    QCOMPARE(QString::fromStdString(requests[0].target), QStringLiteral("/v1/%1/device").arg(appId()));
    // The encoded name contains %8, %84, %9 and %95, which arg() also takes for place markers. One
    // arg() call replaces just the lowest number, here %1, so the name survives; a second arg() on
    // this string would damage it.
    QCOMPARE(QString::fromStdString(requests[0].body),
             QStringLiteral("versionNo=v1&appId=%1&deviceKey=3F8A20C15D7E9B04"
                            "&name=%E6%B5%8B%E8%AF%95%E4%BA%BA%E8%84%B8%E6%9C%BA&tag=MRVTEST")
                 .arg(appId()));
    QCOMPARE(memoLines(), QStringList({"result:失败", "msg:no token", "code:401"}));
    // The page's own version and app id are compared after the click, once the values in the boxes
    // have been used for a request.
    QCOMPARE(m_page->versionNo(), QStringLiteral("v1"));
    QCOMPARE(m_page->appId(), appId());
}

void CloudTestPageTest::queryButtonBeforeAuthLeavesTheTokenEmpty()
{
    click("BitBtn3");
    const RecordedRequest r = m_peer->lastRequest();
    QCOMPARE(r.method, std::string("DELETE"));
    // A query carries the token key even when its value is empty, while the form in the test above
    // leaves the field out. Both %1 places are filled by the single arg() call.
    QCOMPARE(QString::fromStdString(r.target),
             QStringLiteral("/v1/%1/device/3F8A20C15D7E9B04?versionNo=v1&appId=%1&token=&deviceKey=3F8A20C15D7E9B04")
                 .arg(appId()));
}

void CloudTestPageTest::authPrintsTheReplyAndKeepsTheToken()
{
    // The version box feeds the path: with v2 typed in, the target starts with /v2/, and the later
    // form says versionNo=v2.
    child<QLineEdit>("Edit1")->setText(QStringLiteral("v2"));
    m_peer->queueJson("{\"result\":1,\"msg\":\"ok\",\"data\":\"TOKEN-1234567890\",\"code\":0}");
    click("BitBtn1");
    const RecordedRequest r = m_peer->lastRequest();
    QCOMPARE(QString::fromStdString(r.target), QStringLiteral("/v2/%1/auth").arg(appId()));
    // md5("PAGEKEY" + "1546300800" + "PAGESECRET")
    const QByteArray sign = QCryptographicHash::hash("PAGEKEY1546300800PAGESECRET", QCryptographicHash::Md5).toHex();
    QCOMPARE(QByteArray::fromStdString(r.body), "appKey=PAGEKEY&timestamp=1546300800&sign=" + sign);
    // The memo shows just the first four characters of the token and its length: TOKEN-1234567890
    // has 16 characters and appears as TOKE…(16 characters). The edit box and token() keep the
    // full value.
    QCOMPARE(memoLines(), QStringList({"result:成功", "data:TOKE…(16 characters)", "msg:ok", "code:0"}));
    QCOMPARE(child<QLineEdit>("Edit5")->text(), QStringLiteral("TOKEN-1234567890"));
    QCOMPARE(m_page->token(), QStringLiteral("TOKEN-1234567890"));

    // A form sent after auth has the token field between appId and deviceKey, where the form
    // before auth had none.
    click("BitBtn15");
    QCOMPARE(QString::fromStdString(m_peer->lastRequest().body),
             QStringLiteral("versionNo=v2&appId=%1&token=TOKEN-1234567890&deviceKey=3F8A20C15D7E9B04").arg(appId()));

    // A failed auth leaves the token as it was.
    m_peer->queueJson("{\"result\":0,\"msg\":\"bad\"}");
    click("BitBtn1");
    // The refused reply brought no data, and the token from the first auth must still be there for
    // later requests.
    QCOMPARE(m_page->token(), QStringLiteral("TOKEN-1234567890"));
}

// One row for each button whose request can be described by a method, a path and its fields.
// Nobody has authenticated in these rows, so the forms have no token and the queries an empty one.
void CloudTestPageTest::buttonsSendTheirRequests_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");  // after /v1/{appId}/
    QTest::addColumn<QString>("fields");  // query after the common keys, or form after versionNo and appId
    // The one-letter keys stand in the device part of the paths, the p values in the person part
    // and the f values in the face part. The test types none of them, so the page has to supply
    // them.
    const QString a = "3F8A20C15D7E9B04", b = "7C21E9A04B3D5F18", c = "A90B6E2D71C4F358", d = "E45D0A9C3B1F7260";
    const QString p1 = "1D7F3A9C5E2B4D6F8A0C1E3B5D7F9A2C", p2 = "2E8A4B0D6F1C3E5A7B9D0F2C4E6A8B1D";
    const QString p3 = "3F9B5C1E7A2D4F6B8C0E1A3D5F7B9C2E", p4 = "4A0C6D2F8B3E5A7C9D1F2B4E6A8C0D3F";
    const QString p6 = "6C2E8F4B0D5A7C9E1F3B4D6A8C0E2F5B";
    const QString f1 = "7D3F9A5C1E6B8D0F2A4C5E7B9D1F3A6C", f2 = "8E4A0B6D2F7C9E1A3B5D6F8C0E2A4B7D";
    QTest::newRow("BitBtn4") << "BitBtn4"
                             << "POST"
                             << "device/binding"
                             << "&deviceKey=" + a;
    // The path has a slash of its own after the prefix's closing one, so the expected target is
    // /v1/{appId}//device/enabling. The row for disabling is built the same way.
    QTest::newRow("BitBtn11") << "BitBtn11"
                              << "POST"
                              << "/device/enabling"
                              << "&deviceKey=" + a;
    QTest::newRow("BitBtn24") << "BitBtn24"
                              << "POST"
                              << "/device/disabling"
                              << "&deviceKey=" + a;
    QTest::newRow("BitBtn12") << "BitBtn12"
                              << "GET"
                              << "device/" + b << "&deviceKey=" + b;
    QTest::newRow("BitBtn27") << "BitBtn27"
                              << "GET"
                              << "device/" + b + "/people"
                              << "&deviceKey=" + b;
    QTest::newRow("BitBtn28") << "BitBtn28"
                              << "GET"
                              << "device/" + c + "/setting"
                              << "&deviceKey=" + c;
    // Besides the device key, this form sends five settings. Field order counts, because the body
    // is compared as one string.
    QTest::newRow("Button2") << "Button2"
                             << "PUT"
                             << "device/" + a + "/setting"
                             << "&deviceKey=" + a +
            "&ttsModType=100&ttsModContent=%E8%AF%86%E5%88%AB%E6%88%90%E5%8A%9F"
            "&displayModType=1&comModType=1&recDisModType=3";
    QTest::newRow("BitBtn5") << "BitBtn5"
                             << "POST"
                             << "person"
                             << "&name=%E7%8E%8B%E5%B0%8F%E6%98%8E&idNo=110101199001011237&phone=87654321";
    QTest::newRow("BitBtn6") << "BitBtn6"
                             << "DELETE"
                             << "person/" + p2 << "&guid=" + p2;
    QTest::newRow("BitBtn7") << "BitBtn7"
                             << "GET"
                             << "person/" + p1 << "&guid=" + p1;
    QTest::newRow("BitBtn16") << "BitBtn16"
                              << "POST"
                              << "person/" + p3 + "/devices"
                              << "&guid=" + p3 + "&deviceKeys=" + b;
    QTest::newRow("BitBtn17") << "BitBtn17"
                              << "POST"
                              << "person/" + p4 + "/devices/delete"
                              << "&guid=" + p4 + "&deviceKeys=" + d;
    // The path joins the two paging values as length-index: 20 and 0 give people/20-0, and both
    // are repeated in the query.
    QTest::newRow("BitBtn25") << "BitBtn25"
                              << "GET"
                              << "people/20-0"
                              << "&length=20&index=0";
    // Here guid holds the face id and personGuid the person, whereas the next row sends the
    // person's id as guid.
    QTest::newRow("BitBtn9") << "BitBtn9"
                             << "DELETE"
                             << "person/" + p1 + "/face/" + f1 << "&guid=" + f1 + "&personGuid=" + p1;
    QTest::newRow("BitBtn10") << "BitBtn10"
                              << "GET"
                              << "person/" + p1 + "/faces"
                              << "&guid=" + p1;
    // The same two keys as in the face deletion, but with personGuid first; swapping them would
    // fail the comparison.
    QTest::newRow("BitBtn18") << "BitBtn18"
                              << "GET"
                              << "person/" + p6 + "/face/" + f2 + "/state"
                              << "&personGuid=" + p6 + "&guid=" + f2;
    QTest::newRow("BitBtn13") << "BitBtn13"
                              << "POST"
                              << "person/" + p1 + "/device/" + c + "/registeration/state"
                              << "&deviceKey=" + c + "&personGuid=" + p1;
}

void CloudTestPageTest::buttonsSendTheirRequests()
{
    QFETCH(QString, button);
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QString, fields);
    // The temporary byte array lives until the end of this statement, so the pointer stays valid
    // for the whole click, including its wait.
    click(button.toLatin1().constData());
    const auto requests = m_peer->requests();
    QCOMPARE(requests.size(), size_t(1));
    const RecordedRequest& r = requests[0];
    QCOMPARE(QString::fromStdString(r.method), method);
    const QString prefix = QStringLiteral("/v1/%1/").arg(appId());
    // POST and PUT carry their fields in a form body, with nothing after the path; GET and DELETE
    // carry them in the query and must have an empty body.
    if (method == "POST" || method == "PUT") {
        QCOMPARE(QString::fromStdString(r.target), prefix + path);
        QCOMPARE(QString::fromStdString(r.header("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
        // The fields are appended after arg() has run, so percent signs in encoded values are
        // never read as place markers.
        QCOMPARE(QString::fromStdString(r.body), QStringLiteral("versionNo=v1&appId=%1").arg(appId()) + fields);
    } else {
        QCOMPARE(QString::fromStdString(r.target),
                 prefix + path + QStringLiteral("?versionNo=v1&appId=%1&token=").arg(appId()) + fields);
        QVERIFY(r.body.empty());
    }
    QCOMPARE(memoLines(), QStringList({"result:成功", "data:D", "msg:ok", "code:0"}));
}

void CloudTestPageTest::registrationUsesTheTaskIdOfTheOpenedMode()
{
    const QString path = QStringLiteral("/v1/%1/person/1D7F3A9C5E2B4D6F8A0C1E3B5D7F9A2C/device/A90B6E2D71C4F358/"
                                        "registeration")
                             .arg(appId());
    const QString form = QStringLiteral("versionNo=v1&appId=%1&deviceKey=A90B6E2D71C4F358"
                                        "&personGuid=1D7F3A9C5E2B4D6F8A0C1E3B5D7F9A2C")
                             .arg(appId());
    // No mode has been opened yet, so the form must not contain a taskId field at all.
    click("BitBtn14");
    QCOMPARE(QString::fromStdString(m_peer->lastRequest().target), path);
    QCOMPARE(QString::fromStdString(m_peer->lastRequest().body), form);

    // The task id arrives as a JSON number. The page keeps it as the text 4711, and the next
    // registration ends with &taskId=4711.
    m_peer->queueJson("{\"result\":1,\"msg\":\"open\",\"data\":4711}");
    click("BitBtn13");
    QCOMPARE(m_page->taskId(), QStringLiteral("4711"));
    click("BitBtn14");
    QCOMPARE(QString::fromStdString(m_peer->lastRequest().body), form + QStringLiteral("&taskId=4711"));

    // A failed opening keeps the task id.
    m_peer->queueJson("{\"result\":0,\"msg\":\"busy\",\"data\":99}");
    click("BitBtn13");
    QCOMPARE(m_page->taskId(), QStringLiteral("4711"));
}

void CloudTestPageTest::faultsAndEmptyRepliesPrintNothing()
{
    // The body alone would count as success; the status 500 must win and keep the memo empty.
    m_peer->queueReply({500, "Internal Server Error", "{\"result\":1}"});
    click("BitBtn7");
    m_peer->queueJson("<html>not json</html>");
    click("BitBtn7");
    m_peer->queueJson("");
    click("BitBtn7");
    // All three requests did arrive, so the empty memo below comes from the replies and not from
    // clicks that sent nothing.
    QCOMPARE(m_peer->requests().size(), size_t(3));
    // Nothing listens on 127.0.0.59.
    qputenv("MIRAVEL_CLOUD_URL_ROOT", "http://127.0.0.59:1/");
    click("BitBtn2");
    QVERIFY(memoLines().isEmpty());
    QVERIFY(Dialogs::shownErrors().isEmpty());
    QVERIFY(Dialogs::shownMessages().isEmpty());
}

void CloudTestPageTest::buttonsWithoutHandlersDoNothing()
{
    // For these names click() finds no pending request and returns at once. BitBtn23 is left out,
    // being disabled from the start.
    for (const char* name :
         {"BitBtn49", "BitBtn50", "BitBtn51", "BitBtn52", "BitBtn53", "BitBtn54", "BitBtn55", "BitBtn56", "BitBtn57",
          "BitBtn58", "BitBtn59", "BitBtn60", "BitBtn61", "BitBtn21", "BitBtn20", "BitBtn22", "BitBtn26"})
        click(name);
    QCOMPARE(m_peer->requests().size(), size_t(0));
    QVERIFY(memoLines().isEmpty());
    QVERIFY(Dialogs::shownErrors().isEmpty());
}

void CloudTestPageTest::photoUploadSendsTheWrappedPayload()
{
    // 100 bytes need 34 groups of four Base64 characters, which makes 136: a first line of 76 and
    // a second one of 60.
    QByteArray bytes(100, '\xAB');  // 136 Base64 characters: one line break
    QFile file(QStringLiteral("photo2.jpg"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing writes the buffered bytes to disk before the button reads the file.
    file.close();
    click("BitBtn8");
    const QString base64 = QString::fromLatin1(bytes.toBase64());
    // The line break stands between the lines only; nothing follows the last one.
    QString wrapped = base64.left(76) + "\r\n" + base64.mid(76);
    // Line break and padding are percent-encoded: the text ends in qw== and travels as qw%3D%3D,
    // with %0D%0A after character 76. The second argument lists the asterisk as a character to
    // leave alone.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(wrapped, "*"));
    QCOMPARE(QString::fromStdString(m_peer->lastRequest().target),
             QStringLiteral("/v1/%1/person/5B1D7E3A9C4F6B8D0E2A3C5F7B9D1E4A/face").arg(appId()));
    QCOMPARE(QString::fromStdString(m_peer->lastRequest().body),
             QStringLiteral("versionNo=v1&appId=%1&guid=5B1D7E3A9C4F6B8D0E2A3C5F7B9D1E4A&type=1&img=").arg(appId()) +
                 encoded);
}

void CloudTestPageTest::photoUploadWithoutTheFileShowsAnError()
{
    click("BitBtn8");
    QCOMPARE(Dialogs::shownErrors().size(), 1);
    // The match is case-sensitive, and the message spells the name with a capital P, unlike the
    // file written in the upload test.
    QVERIFY(Dialogs::shownErrors().first().contains(QStringLiteral("Photo2.jpg")));
    QCOMPARE(m_peer->requests().size(), size_t(0));
}

void CloudTestPageTest::resizeScalesToTheFixedSize_data()
{
    QTest::addColumn<QSize>("in");
    QTest::addColumn<QSize>("out");
    // The result has one of two fixed sizes. Wider than high gives 640 by 480 and anything else
    // 480 by 640, so a square counts as upright. Proportions are not kept: 200 by 100 is 2:1, the
    // result 4:3.
    QTest::newRow("landscape") << QSize(200, 100) << QSize(640, 480);
    QTest::newRow("square") << QSize(100, 100) << QSize(480, 640);
    QTest::newRow("large portrait") << QSize(900, 1600) << QSize(480, 640);
}

void CloudTestPageTest::resizeScalesToTheFixedSize()
{
    QFETCH(QSize, in);
    QFETCH(QSize, out);
    QImage picture(in, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(QStringLiteral("photo.bmp"), "BMP"));
    click("BitBtn19");
    QVERIFY(Dialogs::shownErrors().isEmpty());
    QImageReader reader(QStringLiteral("photo2.jpg"));
    // Checks that the result really is a JPEG, since the source was a BMP.
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    QCOMPARE(reader.size(), out);
    QCOMPARE(m_peer->requests().size(), size_t(0));
}

void CloudTestPageTest::resizeWithoutThePictureShowsAnError()
{
    click("BitBtn19");
    QCOMPARE(Dialogs::shownErrors().size(), 1);
    QVERIFY(Dialogs::shownErrors().first().contains(QStringLiteral("photo.bmp")));
    // A failed resize must not leave an output file, which the upload button would otherwise pick
    // up.
    QVERIFY(!QFile::exists(QStringLiteral("photo2.jpg")));
}

void CloudTestPageTest::closingThePageEndsARequestThatNeverEnds()
{
    ScriptedReply silent;
    silent.neverAnswer = true;
    m_peer->queueReply(silent);
    // Clicks directly, because click() would wait its full 30 seconds for a reply that never
    // comes.
    QTest::mouseClick(child<QPushButton>("BitBtn7"), Qt::LeftButton);
    QCOMPARE(m_page->pendingRequests(), 1);
    // Waits until the peer has the request, so that the page is closed while it is waiting for the
    // answer and not before anything was sent.
    QCOMPARE(m_peer->waitForRequests(1), size_t(1));
    m_page.reset();  // cancels the request and waits for its thread
}

// Supplies main() with a QApplication, which widgets need. The class is declared in a source file,
// so its generated moc code has to be included below.
QTEST_MAIN(CloudTestPageTest)
#include "CloudTestPageTest.moc"

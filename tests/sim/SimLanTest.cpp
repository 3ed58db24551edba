/*
 * Drives the simulator's LAN interface through the real client and compares the replies with the
 * simulator's own state, its log and its FTP service. SimLan starts a simulator with a known
 * password and a client that uses it, and the tests call client methods and parse the JSON they
 * hand back. Where times matter, Clock::setOverride fixes the reading for client and simulator
 * alike, as both run in this process. SimLatency and SimClockOffset use hosts of their own and
 * leave startSim to the test.
 */
#include "base/Clock.h"
#include "client/FaceClient.h"
#include "client/TimeStamps.h"
#include "sim/PhotoMaker.h"
#include "sim/TerminalState.h"
#include "tests/sim/SimFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

// The terminal's ports are fixed (8090, 8010), so this binary's simulator lives on a loopback address of its own.
namespace {

constexpr const char* kHost = "127.0.0.60";

// Text that is no JSON gives an empty object, in which lookups yield empty strings and zeros. A
// test for an empty value therefore needs an ASSERT on the call before it, or it would pass on a
// failed reply.
QJsonValue parsed(const QString& text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

QString photoBase64(quint64 seed)
{
    return QString::fromLatin1(PhotoMaker::shot(seed).toBase64());
}

// Outcome of a helper program, with a crash reported as -1.
struct ProcessRun {
    int exitCode = -1;
    QString output;
};

// Waits up to 60 seconds. The output is the whole of stdout followed by the whole of stderr, so
// lines from the two are not in the order they were written.
ProcessRun runProcess(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    return ProcessRun{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                      QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

// Runs the script with the simulator's address and FTP port ahead of the given arguments, the
// first of which is the command, fetch or probe. FTP_FETCH_SCRIPT comes from the build and must
// expand to a string literal, as QStringLiteral takes nothing else.
ProcessRun ftpScript(const QStringList& arguments)
{
    return runProcess(
        QStringLiteral("/usr/bin/python3"),
        QStringList{QStringLiteral(FTP_FETCH_SCRIPT), QString::fromLatin1(kHost), QStringLiteral("8010")} + arguments);
}

// The marker keeps a file that cannot be opened apart from an empty one and shows up in the
// failure message.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Fixture for most of the LAN tests: one simulator and one client that agree on the password.
class SimLan : public SimFixture {
protected:
    SimLan()
        : SimFixture(kHost)
    {
    }

    void SetUp() override
    {
        SimOptions options;
        options.password = "pw-1";
        startSim(options);
        client.Offline_initialize(QString::fromLatin1(kHost), QStringLiteral("pw-1"));
    }
    void TearDown() override
    {
        // The override outlives the test object, so a reading left in place would reach the tests
        // that follow.
        Clock::setOverride({});
        // The client's kept-alive connection would hold the server's stop for its keep-alive time.
        resetClient();
        SimFixture::TearDown();
    }

    // An ASSERT in a helper leaves just the helper; the calling test goes on, though it is marked
    // as failed.
    void createPerson(const QString& id)
    {
        QString guid, reData;
        ASSERT_TRUE(client.Offline_personCreate(id, QStringLiteral("Name ") + id, QString(), guid, reData))
            << client.rltMsg.toStdString();
    }

    // A pointer, so that the client can go before the simulator stops. The reference below is
    // bound to it and is invalid after resetClient.
    std::unique_ptr<TFaceClient> owned = std::make_unique<TFaceClient>();
    TFaceClient& client = *owned;
    void resetClient() { owned.reset(); }
};

}  // namespace

TEST_F(SimLan, AWrongPasswordIsRefusedByEveryKindOfRequest)
{
    // Initializing a second time replaces the password that SetUp gave the client.
    client.Offline_initialize(QString::fromLatin1(kHost), QStringLiteral("not-it"));
    QString reData;
    struct Case {
        const char* name;
        std::function<bool()> call;
    };
    // The cases differ in how the client sends the request and in how it judges the reply, so a
    // refusal has to be recognised on each of these routes.
    const Case cases[] = {
        {"form POST, success test", [&] { return client.Offline_openDoor(); }},
        {"form POST, result test", [&] { return client.Offline_deletePerson(QStringLiteral("10001")); }},
        {"query GET", [&] { return client.Offline_getDeviceKey(reData); }},
        {"record query", [&] { return client.Offline_findRecords("-1", 20, 0, "0", "0", reData); }},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.call()) << c.name;
        EXPECT_EQ(parsed(client.rltMsg).toObject().value("msg").toString().toStdString(), "wrong password") << c.name;
    }
    EXPECT_TRUE(logged("HTTP POST /device/openDoorControl -> refused: wrong password"));
}

TEST_F(SimLan, ANewPasswordReplacesTheOldOne)
{
    QString reData;
    // Tried first, while pw-1 is still in force; the change after it succeeds with pw-1, so the
    // refused attempt altered nothing.
    EXPECT_FALSE(client.Offline_setPassword(QStringLiteral("wrong-old"), QStringLiteral("pw-2"), reData));
    ASSERT_TRUE(client.Offline_setPassword(QStringLiteral("pw-1"), QStringLiteral("pw-2"), reData))
        << client.rltMsg.toStdString();
    EXPECT_FALSE(client.Offline_getDeviceKey(reData));  // still sending the old one
    // Changing the password on the terminal does not change what the client sends, so the client
    // has to be told separately.
    client.Offline_initialize(QString::fromLatin1(kHost), QStringLiteral("pw-2"));
    ASSERT_TRUE(client.Offline_getDeviceKey(reData));
    EXPECT_EQ(reData.toStdString(), "84E0F42000000001");
}

TEST_F(SimLan, PersonsAreCreatedFoundUpdatedAndDeleted)
{
    QString guid, reData;
    ASSERT_TRUE(client.Offline_personCreate("10001", "李雷", "110101199001011234", guid, reData));
    EXPECT_EQ(guid.toStdString(), "10001");
    EXPECT_FALSE(client.Offline_personCreate("10001", "again", "", guid, reData));
    // Here rltMsg is the bare message. After findPerson and deletePerson it is the whole JSON
    // reply, which is why the check further down parses it first.
    EXPECT_EQ(client.rltMsg.toStdString(), "person 10001 already exists");
    EXPECT_TRUE(logged("HTTP POST /person/create person=10001 -> success"));

    ASSERT_TRUE(client.Offline_findPerson("10001", reData));
    QJsonObject person = parsed(reData).toObject();
    EXPECT_EQ(person.value("name").toString(), QStringLiteral("李雷"));
    EXPECT_EQ(person.value("idcardNum").toString(), QStringLiteral("110101199001011234"));

    EXPECT_TRUE(client.Offline_personUpdate("10001", "Han Meimei", ""));
    ASSERT_TRUE(client.Offline_findPerson("10001", reData));
    EXPECT_EQ(parsed(reData).toObject().value("name").toString(), QStringLiteral("Han Meimei"));

    ASSERT_TRUE(client.Offline_createPerson("10002", "Second", "", guid, reData));
    // The id -1 asks for everyone and is answered with an array, where a single id gives an
    // object.
    ASSERT_TRUE(client.Offline_findPerson("-1", reData));
    EXPECT_EQ(parsed(reData).toArray().size(), 2);

    EXPECT_TRUE(client.Offline_deletePerson("10001"));
    EXPECT_FALSE(client.Offline_findPerson("10001", reData));
    EXPECT_EQ(parsed(client.rltMsg).toObject().value("msg").toString().toStdString(), "person 10001 not found");
    // Deleting is not idempotent: the second attempt reports failure because the person is gone.
    EXPECT_FALSE(client.Offline_deletePerson("10001"));
}

TEST_F(SimLan, PassTimesAndValidityAreKeptWithThePerson)
{
    createPerson("10001");
    // The empty middle period is left out and the others are joined with a comma, so the stored
    // text holds four times and no gap.
    EXPECT_TRUE(client.Offline_createPasstime("10001", "00:00:00,12:00:00", "", "13:00:00,23:59:59"));
    EXPECT_TRUE(client.Offline_createPermissions("10001", "2028-03-15 23:59:59"));
    QString reData;
    ASSERT_TRUE(client.Offline_findPerson("10001", reData));
    QJsonObject person = parsed(reData).toObject();
    EXPECT_EQ(person.value("passtime").toString().toStdString(), "00:00:00,12:00:00,13:00:00,23:59:59");
    EXPECT_EQ(person.value("validUntil").toString().toStdString(), "2028-03-15 23:59:59");

    // Refused for a malformed time, a malformed date and an unknown person, in that order.
    EXPECT_FALSE(client.Offline_createPasstime("10001", "8 o'clock", "", ""));
    EXPECT_FALSE(client.Offline_createPermissions("10001", "someday"));
    EXPECT_FALSE(client.Offline_createPasstime("nobody", "00:00:00,23:59:59", "", ""));

    EXPECT_TRUE(client.Offline_deletePasstime("10001"));
    EXPECT_TRUE(client.Offline_deletePermissions("10001"));
    // The ASSERT matters here: a failed lookup would parse to an empty object and satisfy both
    // checks below.
    ASSERT_TRUE(client.Offline_findPerson("10001", reData));
    person = parsed(reData).toObject();
    EXPECT_TRUE(person.value("passtime").toString().isEmpty());
    EXPECT_TRUE(person.value("validUntil").toString().isEmpty());
}

TEST_F(SimLan, AFacePhotoIsListedAndServedByteIdenticalOverFtp)
{
    createPerson("10001");
    const QByteArray photo = PhotoMaker::shot(42);
    // The wrapped form, with CR LF after every 76 characters, arrives intact.
    QString wrapped;
    const QString joined = QString::fromLatin1(photo.toBase64());
    // The last piece gets no line break. 100 characters become 76, CR LF and 24; 152 become 76, CR
    // LF and 76, since i + 76 is then equal to the size.
    for (qsizetype i = 0; i < joined.size(); i += 76)
        wrapped += joined.mid(i, 76) + (i + 76 < joined.size() ? QStringLiteral("\r\n") : QString());
    QString faceGuid, reData;
    ASSERT_TRUE(client.Offline_faceCreate("10001", "f-1", wrapped, faceGuid, reData, true))
        << client.rltMsg.toStdString();
    EXPECT_EQ(faceGuid.toStdString(), "f-1");
    // Well-formed base64 is not enough, the bytes must also be a picture. The list below holding
    // one face shows that the refused one left no entry.
    EXPECT_FALSE(
        client.Offline_faceCreate("10001", "f-2", QStringLiteral("bm90IGEgcGljdHVyZQ=="), faceGuid, reData, true));
    EXPECT_EQ(client.rltMsg.toStdString(), "imgBase64 is not a JPEG, PNG or BMP picture");

    ASSERT_TRUE(client.Offline_findFace("10001", reData));
    const QJsonArray faces = parsed(reData).toArray();
    ASSERT_EQ(faces.size(), 1);
    const QJsonObject face = faces.first().toObject();
    EXPECT_EQ(face.value("personId").toString().toStdString(), "10001");
    EXPECT_EQ(face.value("faceId").toString().toStdString(), "f-1");
    const QString url = face.value("path").toString();
    const QString prefix = QStringLiteral("ftp://%1:8010").arg(kHost);
    ASSERT_TRUE(url.startsWith(prefix)) << url.toStdString();
    const QString path = url.mid(prefix.size());

    QTemporaryDir dir;
    // In active mode the server opens the data connection to the client, in passive mode the
    // client opens it to the server. Each mode writes to a file of its own, so a leftover from the
    // first cannot pass for the second.
    for (const char* mode : {"active", "passive"}) {
        const QString dest = dir.filePath(QStringLiteral("face-%1.jpg").arg(mode));
        const ProcessRun run = ftpScript({QStringLiteral("fetch"), QLatin1String(mode), path, dest});
        ASSERT_EQ(run.exitCode, 0) << mode << ": " << run.output.toStdString();
        EXPECT_EQ(fileBytes(dest), photo) << mode;
        EXPECT_TRUE(run.output.contains(QStringLiteral("pwd /face"))) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(QStringLiteral("size %1").arg(photo.size()))) << run.output.toStdString();
    }
    // An independent client as a second opinion, left out on machines that lack it.
    if (QFile::exists(QStringLiteral("/usr/bin/curl"))) {
        // Without an option curl uses passive mode; -P - asks for active mode with the address of
        // the control connection. --noproxy * keeps proxy settings in the environment out of the
        // way. The list sizes 0 and 2 give the two target files different names.
        for (const QStringList& mode : {QStringList{}, QStringList{QStringLiteral("-P"), QStringLiteral("-")}}) {
            const QString dest = dir.filePath(QStringLiteral("curl-%1.jpg").arg(mode.size()));
            const ProcessRun run = runProcess(QStringLiteral("/usr/bin/curl"),
                                              mode +
                                                  QStringList{QStringLiteral("-sS"), QStringLiteral("--noproxy"),
                                                              QStringLiteral("*"), QStringLiteral("-o"), dest, url});
            ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
            EXPECT_EQ(fileBytes(dest), photo) << mode.join(' ').toStdString();
        }
    }

    EXPECT_TRUE(client.Offline_deleteFace("f-1"));
    ASSERT_TRUE(client.Offline_findFace("10001", reData));
    EXPECT_EQ(reData.toStdString(), "[]");
    // Deleting the face also removes its picture from the files the FTP service offers.
    EXPECT_FALSE(sim->state().readFile(path.toStdString()).has_value());
}

TEST_F(SimLan, TheFtpServiceAnswersOutsideItsSubsetAsRfc959Says)
{
    const ProcessRun run = ftpScript({QStringLiteral("probe")});
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    // The texts are searched for anywhere in the script's output, so their order does not matter.
    const char* expected[] = {"before-login 530",   "syst 215",        "noop 200",      "unknown 502",
                              "stor 502",           "cwd-missing 550", "cwd-empty 501", "size-missing 550",
                              "port-elsewhere 500", "type-bad 504",    "feat 211 End",  "retr-missing 550",
                              "names face,record"};
    for (const char* line : expected)
        EXPECT_TRUE(run.output.contains(QLatin1String(line))) << line << "\n" << run.output.toStdString();
}

TEST_F(SimLan, RecordsArePagedByPersonAndTime)
{
    createPerson("10001");
    createPerson("10002");
    // Fixed clock readings, one minute apart, so that the time filter has exact bounds.
    const QDateTime base(QDate(2024, 5, 1), QTime(9, 0, 0));
    // Even steps go to 10001 and odd ones to 10002, which gives four records at 09:00, 09:02,
    // 09:04 and 09:06 and three at 09:01, 09:03 and 09:05.
    for (int i = 0; i < 7; ++i) {
        // Captured by value, because the override stays in use after this iteration's variables
        // are gone.
        Clock::setOverride([base, i] { return base.addSecs(60 * i); });
        sim->recognize(i % 2 ? QStringLiteral("10002") : QStringLiteral("10001"));
    }
    QString reData;
    // length and index are the page length and the zero-based page asked for. total counts the
    // matching records, size is the number of pages they fill, and onPage is how many records the
    // page holds.
    struct Case {
        const char* person;
        int length, index;
        const char *start, *end;
        int total, size, onPage;
    };
    // Seven records at three a page fill three pages, the last with one record. Both time bounds
    // are inclusive, so 09:02 to 09:04 finds three, and "0" leaves a side open. A page past the
    // end is no error: it is empty and still reports the full total.
    const Case cases[] = {
        {"-1", 3, 0, "0", "0", 7, 3, 3},
        {"-1", 3, 2, "0", "0", 7, 3, 1},
        {"10001", 20, 0, "0", "0", 4, 1, 4},
        {"10002", 2, 1, "0", "0", 3, 2, 1},
        {"-1", 20, 0, "2024-05-01 09:02:00", "2024-05-01 09:04:00", 3, 1, 3},
        {"10001", 20, 0, "2024-05-01 09:02:00", "0", 3, 1, 3},
        {"-1", 20, 5, "0", "0", 7, 1, 0},
    };
    for (const Case& c : cases) {
        const std::string label =
            std::string(c.person) + " " + c.start + ".." + c.end + " page " + std::to_string(c.index);
        ASSERT_TRUE(client.Offline_findRecords(c.person, c.length, c.index, c.start, c.end, reData)) << label;
        const QJsonObject page = parsed(reData).toObject();
        const QJsonObject info = page.value("pageInfo").toObject();
        EXPECT_EQ(info.value("index").toInt(), c.index) << label;
        EXPECT_EQ(info.value("length").toInt(), c.length) << label;
        EXPECT_EQ(info.value("total").toInt(), c.total) << label;
        EXPECT_EQ(info.value("size").toInt(), c.size) << label;
        const QJsonArray records = page.value("records").toArray();
        ASSERT_EQ(records.size(), c.onPage) << label;
        for (const QJsonValue& v : records) {
            const QJsonObject r = v.toObject();
            // A query for -1 mixes both persons, so the id is compared just for a single person.
            if (QLatin1String(c.person) != QLatin1String("-1")) {
                EXPECT_EQ(r.value("personId").toString(), QLatin1String(c.person)) << label;
            }
            EXPECT_EQ(r.value("state").toInt(), 1);
            EXPECT_EQ(r.value("type").toString().toStdString(), "face");
            EXPECT_TRUE(
                sim->state().readFile(r.value("path").toString().section('/', 3, -1).prepend('/').toStdString()))
                << "the record photo is on the FTP service";
        }
    }
    // Record times are the terminal's milliseconds of the reading.
    ASSERT_TRUE(client.Offline_findRecords("10001", 1, 0, "0", "0", reData));
    // The first record of 10001 was made at base, so the oldest comes first. toInteger is needed
    // because milliseconds since 1970 do not fit the int that toInt returns.
    EXPECT_EQ(parsed(reData).toObject().value("records").toArray().first().toObject().value("time").toInteger(),
              DateTimeToUnixMs(base));
    // Card records are a list of their own.
    ASSERT_TRUE(client.Offline_findICRecords("-1", 20, 0, "0", "0", reData));
    EXPECT_EQ(parsed(reData).toObject().value("pageInfo").toObject().value("total").toInt(), 0);
    // A page length of 0 and a time that cannot be read are refused, not treated as "no limit".
    EXPECT_FALSE(client.Offline_findRecords("-1", 0, 0, "0", "0", reData));
    EXPECT_FALSE(client.Offline_findRecords("-1", 20, 0, "yesterday", "0", reData));
}

TEST_F(SimLan, RecordsBeforeATimeAreDeleted)
{
    const QDateTime base(QDate(2024, 5, 1), QTime(9, 0, 0));
    // Records at 09:00, 10:00, 11:00 and 12:00. Nobody is registered here; recognize makes a
    // record for an unknown id too.
    for (int i = 0; i < 4; ++i) {
        Clock::setOverride([base, i] { return base.addSecs(3600 * i); });
        sim->recognize(QStringLiteral("10001"));
    }
    QString reData;
    // The bound is 11:00 and itself excluded: the records of 09:00 and 10:00 go, which makes the
    // count of 2.
    ASSERT_TRUE(client.Offline_deleteRecordsByUnixTime(DateTimeToUnixMs(base.addSecs(3600 * 2)), reData));
    EXPECT_EQ(reData.toStdString(), "2");
    // The text form with the same 11:00 takes the record of 11:00:00 as well, so the two calls
    // treat their bound differently. Only 12:00 is left.
    ASSERT_TRUE(client.Offline_deleteRecords("2024-05-01 11:00:00", reData));
    EXPECT_EQ(reData.toStdString(), "1");
    ASSERT_TRUE(client.Offline_findRecords("-1", 20, 0, "0", "0", reData));
    const QJsonArray left = parsed(reData).toObject().value("records").toArray();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first().toObject().value("time").toInteger(), DateTimeToUnixMs(base.addSecs(3600 * 3)));
    // The photos of deleted records go with them.
    EXPECT_EQ(sim->state().counts().photos, 1);
    EXPECT_FALSE(client.Offline_deleteRecords("", reData));
}

TEST_F(SimLan, SetTimeMovesTheTerminalsClock)
{
    // The client would read the same clock as the simulator, so the request is made by hand with an hour's lead.
    const QDateTime pc(QDate(2024, 5, 1), QTime(9, 0, 0));
    Clock::setOverride([pc] { return pc; });
    HttpTransport http;
    const QByteArray body = "pass=pw-1&timestamp=" + QByteArray::number(DateTimeToUnixMs(pc.addSecs(3600)));
    // This checks just that the exchange took place; whether the time was accepted shows in the
    // clock readings below.
    ASSERT_TRUE(http.send(HttpMethod::Post, QByteArray("http://") + kHost + ":8090/setTime", body).transferred);
    Clock::setOverride([pc] { return pc.addSecs(10); });
    // The terminal keeps the lead and goes on from it: set to 10:00:00 while the clock reads
    // 09:00:00, it reads 10:00:10 ten seconds later. New records use the same shifted time.
    EXPECT_EQ(sim->state().now(), DateTimeToUnixMs(pc.addSecs(3600 + 10)));
    EXPECT_EQ(sim->recognize(QStringLiteral("x")).time, DateTimeToUnixMs(pc.addSecs(3610)));
}

TEST_F(SimLan, SettingsAreKeptAndBadValuesRefused)
{
    QString reData;
    ASSERT_TRUE(client.Offline_setConfig("", "人脸识别", 0, 1, 1, "{name}", 80, 0, true, 2, "{name}", 1, "{name}", 1,
                                         "#WG{idcardNum}#", "", "", 1, "3", "1", "注意陌生人", 1, 1, "#WG{idcardNum}#",
                                         500, reData));
    EXPECT_EQ(parsed(reData).toObject().value("companyName").toString(), QStringLiteral("人脸识别"));
    ASSERT_TRUE(client.Offline_setIdentifyModel(2, 2, 2, 1, 1, 2, 1, 1, 3, 2, 60, reData));
    EXPECT_TRUE(client.Offline_setScreenOrt(2, reData));
    // The refused calls follow good ones for the same setting, so the snapshot below also shows
    // that a bad value leaves the earlier one in place: screenOrt is still 2 and the address still
    // the first one.
    EXPECT_FALSE(client.Offline_setScreenOrt(3, reData));
    EXPECT_TRUE(client.Offline_setScreenMode(2));
    EXPECT_TRUE(client.Offline_setBigScreenInfo("line 1\r\nline 2"));
    EXPECT_TRUE(client.Offline_changeLogo(photoBase64(1)));
    EXPECT_TRUE(client.Offline_setActScreenImg(photoBase64(2)));
    EXPECT_FALSE(client.Offline_setActScreenImg("%%%"));
    EXPECT_TRUE(client.Offline_setNetInfo(2, "192.168.1.20", "192.168.1.1", "255.255.255.0", "192.168.1.1", reData));
    EXPECT_FALSE(client.Offline_setNetInfo(2, "not an address", "", "", "", reData));
    EXPECT_TRUE(client.Offline_setWifi("lab", "secret", 1, "", "", ""));
    EXPECT_TRUE(client.Offline_restartDevice());
    EXPECT_TRUE(client.Offline_openDoor());

    // Taken after the restart call, so the settings have to outlast it.
    const QJsonObject s = sim->state().settingsSnapshot();
    EXPECT_EQ(s.value("config").toObject().value("recStrangerTimesThreshold").toString().toStdString(), "3");
    EXPECT_EQ(s.value("identifyModel").toObject().value("recCardFaceValue").toInt(), 60);
    EXPECT_EQ(s.value("screenOrt").toInt(), 2);
    EXPECT_EQ(s.value("screenMode").toInt(), 2);
    EXPECT_EQ(s.value("bigScreenInfo").toString().toStdString(), "line 1\r\nline 2");
    EXPECT_GT(s.value("logoBytes").toInt(), 0);
    EXPECT_GT(s.value("backgroundBytes").toInt(), 0);
    EXPECT_EQ(s.value("netInfo").toObject().value("ip").toString().toStdString(), "192.168.1.20");
    EXPECT_EQ(s.value("wifi").toObject().value("ssId").toString().toStdString(), "lab");

    // -1 in place of a picture removes the logo.
    EXPECT_TRUE(client.Offline_changeLogo("-1"));
    EXPECT_EQ(sim->state().settingsSnapshot().value("logoBytes").toInt(), 0);
}

TEST_F(SimLan, ResetClearsPersonsFacesRecordsAndSettings)
{
    createPerson("10001");
    QString faceGuid, reData;
    ASSERT_TRUE(client.Offline_faceCreate("10001", "f-1", photoBase64(3), faceGuid, reData, true));
    sim->recognize(QStringLiteral("10001"));
    ASSERT_TRUE(client.Offline_setScreenOrt(2, reData));
    ASSERT_TRUE(client.Offline_reset(reData));
    const TerminalState::Counts c = sim->state().counts();
    // Counts are not negative, so a sum of 0 means that persons, faces, records and photos are
    // each at 0.
    EXPECT_EQ(c.persons + c.faces + c.records + c.photos, 0);
    EXPECT_EQ(sim->state().settingsSnapshot().value("screenOrt").toInt(), 1);
    // The client still sends pw-1, so this would fail had the reset put the default password back.
    EXPECT_TRUE(client.Offline_getDeviceKey(reData)) << "the password survives a reset";
}

TEST_F(SimLan, TakeImgAndCardRegistrationWorkOnRegisteredPersonsOnly)
{
    // The same call before and after the person is created, so registration is the one thing that
    // decides between refusal and success.
    EXPECT_FALSE(client.Offline_takeimgFace("10001"));
    createPerson("10001");
    ASSERT_TRUE(client.Offline_takeimgFace("10001"));
    QString reData;
    ASSERT_TRUE(client.Offline_findFace("10001", reData));
    EXPECT_EQ(parsed(reData).toArray().size(), 1);
    ASSERT_TRUE(client.Offline_icCardRegist("10001", reData));
    EXPECT_EQ(reData.size(), 10);
    // Takes the person's id and removes that person's faces, unlike deleteFace, which takes the id
    // of a face.
    EXPECT_TRUE(client.Offline_ClearFace("10001"));
    ASSERT_TRUE(client.Offline_findFace("10001", reData));
    EXPECT_EQ(reData.toStdString(), "[]");
}

TEST_F(SimLan, UnknownPathsGet404)
{
    HttpTransport http;
    // The request carries the right password, so the 404 is about the path and not about access.
    const HttpResponse r =
        http.send(HttpMethod::Post, QByteArray("http://") + kHost + ":8090/device/selfDestruct", "pass=pw-1");
    EXPECT_EQ(r.status, 404);
}

namespace {

// A simulator that waits before each reply, as a terminal across a LAN seems to; on 127.0.0.63.
class SimLatency : public SimFixture {
protected:
    SimLatency()
        : SimFixture("127.0.0.63")
    {
    }
    // Goes through the command-line parser so that the flag itself is tested, then copies just the
    // latency; taking over the parsed options whole would lose the host that startSim has set.
    void configure(SimOptions& options) override
    {
        std::string error;
        const std::optional<SimOptions> parsed = SimOptions::parse({"--latency-ms", "150"}, &error);
        ASSERT_TRUE(parsed) << error;
        options.latency = parsed->latency;
        options.password = "pw-1";
    }
};

}  // namespace

TEST_F(SimLatency, EachReplyWaitsAtLeastTheLatency)
{
    std::string error;
    // Negative, not a number, empty and too large. This needs no running simulator, so it comes
    // before startSim.
    for (const char* bad : {"-1", "x", "", "1000000"})
        EXPECT_FALSE(SimOptions::parse({"--latency-ms", bad}, &error)) << bad;
    startSim();
    // A local client is destroyed at the end of the test body, before TearDown stops the
    // simulator, so its open connection cannot hold up the stop.
    TFaceClient client;
    client.Offline_initialize(QStringLiteral("127.0.0.63"), QStringLiteral("pw-1"));
    QString reData;
    for (int i = 0; i < 2; ++i) {  // the first and a kept-alive request alike
        QElapsedTimer timer;
        timer.start();
        ASSERT_TRUE(client.Offline_getDeviceKey(reData)) << client.rltMsg.toStdString();
        // Only a lower bound, as a busy machine can make a reply later but not earlier than the
        // wait.
        EXPECT_GE(timer.elapsed(), 150);
    }
}

namespace {

// A simulator whose clock runs ten seconds behind; on 127.0.0.64.
class SimClockOffset : public SimFixture {
protected:
    SimClockOffset()
        : SimFixture("127.0.0.64")
    {
    }
    // As in SimLatency, the flag is parsed and the one value copied. A negative offset means a
    // clock that runs behind.
    void configure(SimOptions& options) override
    {
        std::string error;
        const std::optional<SimOptions> parsed = SimOptions::parse({"--clock-offset-ms", "-10000"}, &error);
        ASSERT_TRUE(parsed) << error;
        options.clockOffset = parsed->clockOffset;
        options.password = "pw-1";
    }
};

}  // namespace

TEST_F(SimClockOffset, HeartbeatsCarryTheOffClockUntilATimeSync)
{
    std::string error;
    // The parser must take the whole text as an integer in range: "1.5" and "--5" are not read up
    // to their first bad character, and eleven digits are too many.
    for (const char* bad : {"x", "", "--5", "1.5", "12345678901"})
        EXPECT_FALSE(SimOptions::parse({"--clock-offset-ms", bad}, &error)) << bad;
    startSim();
    const qint64 before = DateTimeToUnixMs(Clock::localNow());
    // Ideally -10000. The two clock readings are taken at slightly different moments, so one
    // second either way is allowed.
    const qint64 off = sim->state().heartbeat().time - before;
    EXPECT_LE(off, -9000);
    EXPECT_GE(off, -11000);
    TFaceClient client;
    client.Offline_initialize(QStringLiteral("127.0.0.64"), QStringLiteral("pw-1"));
    QString reData;
    // Client and simulator read the same clock in this process, so after the sync the ten seconds
    // are gone and just the time between two readings remains, here limited to one second.
    ASSERT_TRUE(client.Offline_SetTime(reData)) << client.rltMsg.toStdString();
    EXPECT_LT(std::abs(sim->state().heartbeat().time - DateTimeToUnixMs(Clock::localNow())), 1000);
}

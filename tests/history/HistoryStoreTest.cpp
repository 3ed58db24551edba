/*
 * Tests the history from masking to disk and back. Entries go in either straight through
 * HistoryStore or through HistoryRecorder, which can take them from the observer of a real client;
 * the tests then query the store, search the raw database and log bytes, or build a repeat from a
 * kept row. The fixtures give each test its own folder and history path, and RecordedClientTest
 * adds a simulated terminal. Limits come from environment variables that belong to the whole
 * process, so they are set before use and cleared afterwards.
 */
#include "history/HistoryStore.h"
#include "base/SqliteDatabase.h"
#include "base/TimeText.h"
#include "client/FaceClient.h"
#include "history/ExchangeMask.h"
#include "history/HistoryFormat.h"
#include "history/HistoryRecorder.h"
#include "history/HistoryRepeat.h"
#include "sim/TerminalState.h"
#include "tests/support/SimGroup.h"
#include "tests/support/TestPictures.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The terminal's port is fixed: this binary's simulator has a loopback address of its own.
constexpr const char* kTerminal = "127.0.15.1";
const QString kSecret = QStringLiteral("S3cret-Pa55");
const QString kWifiKey = QStringLiteral("wifi-K3y-9z");

// A file that cannot be opened reads as no bytes, so storeBytes also works when the log has been
// folded in and removed.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Everything the store wrote to disk: the database and its write-ahead log.
QByteArray storeBytes(const QString& path)
{
    return fileBytes(path) + fileBytes(path + QStringLiteral("-wal"));
}

HistoryEntry entryAt(qint64 timeUtcMs, const QString& ip, const QString& op, bool outcome)
{
    HistoryEntry entry;
    entry.timeUtcMs = timeUtcMs;
    entry.source = HistorySource::console;
    entry.ip = ip;
    entry.op = op;
    entry.outcome = outcome;
    entry.message = outcome ? QStringLiteral("{\"success\":true}") : QStringLiteral("refused");
    return entry;
}

class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("MIRAVEL_DATA_DIR", m_dir.path().toUtf8());
        // The retention is cleared on both sides of a test, so that a value from outside or from a
        // neighbouring test cannot decide which rows are dropped.
        qunsetenv("MIRAVEL_HISTORY_RETENTION_DAYS");
        m_path = m_dir.filePath(QStringLiteral("history.db"));
    }
    void TearDown() override { qunsetenv("MIRAVEL_HISTORY_RETENTION_DAYS"); }

    QTemporaryDir m_dir;
    QString m_path;
};

}  // namespace

struct MaskCase {
    const char* name;
    QString value;
    QString kept;
};

TEST(ExchangeMaskTest, SecretsAreStarsAndOtherValuesStay)
{
    // An empty secret stays empty instead of turning into stars. A JSON value is searched inside
    // nested objects and arrays too and is written anew with its keys sorted, which is why nested
    // comes before ssId in the result. Text that fails to parse is kept as it is.
    const MaskCase cases[] = {
        {"pass", "123456", "***"},
        {"oldPass", "old-one", "***"},
        {"newPass", "new-one", "***"},
        {"pwd", "wifi", "***"},
        {"appSecret", "ABCDEF", "***"},
        {"token", "tok-1", "***"},
        {"sign", "0123abcd", "***"},
        {"newPass", "", ""},
        {"personId", "10001", "10001"},
        {"ssId", "site-wifi", "site-wifi"},
        {"config", "{\"companyName\":\"Acme\",\"pwd\":\"x\"}", "{\"companyName\":\"Acme\",\"pwd\":\"***\"}"},
        {"wifiMsg", "{\"ssId\":\"a\",\"nested\":[{\"token\":\"t\"}]}",
         "{\"nested\":[{\"token\":\"***\"}],\"ssId\":\"a\"}"},
        {"info", "{not json", "{not json"},
    };
    for (const MaskCase& c : cases)
        EXPECT_EQ(ExchangeMask::maskValue(QString::fromLatin1(c.name), c.value), c.kept) << c.name;
}

TEST(ExchangeMaskTest, TheTokenAnAuthenticationHandsBackIsMasked)
{
    // The token stands under data, a name that gives nothing away, so the operation's name
    // decides: both spellings of auth hide it, while the same text as a reply to QueryDevice
    // stays.
    const QString reply = QStringLiteral("{\"result\":1,\"data\":\"TOKEN-123\",\"msg\":\"ok\"}");
    for (const char* op : {"auth", "POST auth"}) {
        const QString kept = ExchangeMask::maskReply(QString::fromLatin1(op), reply);
        EXPECT_FALSE(kept.contains(QStringLiteral("TOKEN-123"))) << op;
        EXPECT_TRUE(kept.contains(QStringLiteral("\"msg\":\"ok\""))) << op;
    }
    EXPECT_EQ(ExchangeMask::maskReply(QStringLiteral("QueryDevice"), reply), reply);
}

TEST(ExchangeMaskTest, PicturesAreKeptAsSizeAndDigest)
{
    const QByteArray picture = TestPictures::face();
    const QString base64 = QString::fromLatin1(picture.toBase64());
    // The mark that replaces the picture can be parsed again, and its size is that of the decoded
    // picture, not of the longer base64 text.
    const QString kept = ExchangeMask::maskValue(QStringLiteral("imgBase64"), base64);
    const auto mark = ExchangeMask::readPayloadMark(kept);
    ASSERT_TRUE(mark.has_value()) << kept.toStdString();
    EXPECT_EQ(mark->bytes, picture.size());
    EXPECT_EQ(mark->sha256, ExchangeMask::payloadDigest(base64));
    // The wrapped form (CR LF every 76 characters) is the same picture.
    QString wrapped;
    for (qsizetype i = 0; i < base64.size(); i += 76)
        wrapped += base64.mid(i, 76) + QStringLiteral("\r\n");
    EXPECT_EQ(ExchangeMask::maskValue(QStringLiteral("imgBase64"), wrapped), kept);
    // Inside a reply text, a long run is reduced and the rest stays.
    const QString reply = QStringLiteral("{\"data\":{\"imgBase64\":\"%1\",\"personId\":\"7\"}}").arg(base64);
    const QString keptReply = ExchangeMask::maskText(reply);
    EXPECT_FALSE(keptReply.contains(base64.left(100)));
    EXPECT_TRUE(keptReply.contains(QStringLiteral("\"personId\":\"7\"")));
    // The same mark stands in a reply as in an argument, so one picture can be recognised in both.
    EXPECT_TRUE(keptReply.contains(kept));
}

// Texts that need masking though they hide it from a quick look: escaped names, escaped payloads, a name whose
// lower case only an exotic capital gives; and large texts that hold nothing to mask and stay byte for byte.
TEST(ExchangeMaskTest, HiddenSecretsAreFoundAndPlainRepliesStayAsTheyAre)
{
    // The plain run has 300 characters. The escaped one repeats QUJD\/ a hundred times: in the raw
    // text a backslash breaks it after four characters, but unescaped it is 500 characters without
    // a gap.
    const QString run(300, QLatin1Char('A'));
    QString escapedRun;
    for (int i = 0; i < 100; ++i)
        escapedRun += QStringLiteral("QUJD\\/");
    const struct {
        const char* what;
        QString text;
        bool masked;
    } cases[] = {
        {"escaped secret name", QStringLiteral("{\"p\\u0061ss\":\"pw\"}"), true},
        {"upper-case secret name", QStringLiteral("{\"data\":{\"PassWord\":\"pw\"}}"), true},
        {"Kelvin-sign name", QString::fromUtf8("{\"to\u212Aen\":\"t\"}"), true},
        {"payload with escaped slashes", QStringLiteral("{\"img\":\"%1\"}").arg(escapedRun), true},
        {"plain payload", QStringLiteral("{\"img\":\"%1\"}").arg(run), true},
        {"records without secrets",
         QStringLiteral("{\"success\":true,\"data\":{\"records\":[%1]}}")
             .arg(QStringLiteral("{\"id\":1,\"path\":\"ftp://127.0.0.1/r/1.jpg\"},").repeated(300) +
                  QStringLiteral("{\"name\":\"\u5f20\u4e09\"}")),
         false},
        {"a name that only looks like one", QStringLiteral("{\"passage\":\"x\",\"n\":[1,2]}"), false},
        // The line break trimmed off the end makes the run long enough: the text as it came is looked at.
        {"payload run lengthened by a trailing line break",
         QStringLiteral("{") + QString(255, QLatin1Char('A')) + QStringLiteral("\r\n"), true},
        {"payload run one short", QStringLiteral("{") + QString(253, QLatin1Char('A')) + QStringLiteral("\r\n"), false},
    };
    // The last two cases bracket the length: 255 letters with CR LF make 257 characters and are
    // reduced, while 253 with CR LF make 255 and are not.
    for (const auto& c : cases) {
        const QString kept = ExchangeMask::maskText(c.text);
        // Comparing with the input also proves that unmasked JSON is not written anew, which could
        // reorder its keys or change its escapes.
        EXPECT_EQ(kept != c.text, c.masked) << c.what << ": " << kept.left(200).toStdString();
    }
}

TEST_F(HistoryTest, QueryFiltersByTerminalOperationOutcomeAndTime)
{
    HistoryStore store;
    QString error;
    ASSERT_TRUE(store.open(m_path, &error)) << error.toStdString();
    const qint64 t0 = 1'700'000'000'000;
    ASSERT_GT(store.append(entryAt(t0, "127.0.15.30", "openDoor", true)), 0);
    ASSERT_GT(store.append(entryAt(t0 + 1000, "127.0.15.31", "openDoor", false)), 0);
    ASSERT_GT(store.append(entryAt(t0 + 2000, "127.0.15.30", "setScreenOrt", false)), 0);
    HistoryEntry serialRow = entryAt(t0 + 3000, "127.0.15.31", "getDeviceKey", true);
    // Only the reply holds the serial here; the store has to take it from the data of the
    // getDeviceKey reply and tie it to the address.
    serialRow.message = QStringLiteral("{\"data\":\"84E0F420000000AA\",\"success\":true}");
    ASSERT_GT(store.append(serialRow), 0);
    ASSERT_GT(store.append(entryAt(t0 + 4000, "127.0.15.31", "openDoor", true)), 0);

    struct Case {
        const char* what;
        HistoryFilter filter;
        std::vector<qint64> times;
    };
    // Expected times run oldest first, even with a limit, which picks the newest two and still
    // returns them in rising order. The serial finds t0 + 3000 and the later t0 + 4000, but not t0
    // + 1000 from the same address, which was written before the serial was known.
    const Case cases[] = {
        {"all", {}, {t0, t0 + 1000, t0 + 2000, t0 + 3000, t0 + 4000}},
        {"by address", {.device = "127.0.15.30"}, {t0, t0 + 2000}},
        {"by serial, learned after the row was written", {.device = "84E0F420000000AA"}, {t0 + 3000, t0 + 4000}},
        {"by operation", {.op = "openDoor"}, {t0, t0 + 1000, t0 + 4000}},
        {"failed", {.outcome = false}, {t0 + 1000, t0 + 2000}},
        {"time range inclusive", {.sinceUtcMs = t0 + 1000, .untilUtcMs = t0 + 3000}, {t0 + 1000, t0 + 2000, t0 + 3000}},
        {"newest two", {.limit = 2}, {t0 + 3000, t0 + 4000}},
        {"nothing matches", {.device = "127.0.15.99"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<qint64> times;
        for (const HistoryEntry& row : store.query(c.filter, &error))
            times.push_back(row.timeUtcMs);
        EXPECT_EQ(times, c.times) << c.what;
    }
    const auto terminals = store.terminals();
    ASSERT_EQ(terminals.size(), 2u);
    EXPECT_EQ(terminals[1], qMakePair(QStringLiteral("127.0.15.31"), QStringLiteral("84E0F420000000AA")));
}

TEST_F(HistoryTest, AnEntryKeptAfterTheFileWasRemovedOrReplacedIsInTheFileAtThePath)
{
    HistoryStore store;
    ASSERT_TRUE(store.open(m_path, nullptr));
    // This first row puts the open store to use before its file is changed underneath it.
    ASSERT_NE(store.append(entryAt(1000, "127.0.15.31", "openDoor", true)), 0);
    struct Case {
        const char* name;
        std::function<void()> underneath;
    };
    const Case cases[] = {
        {"removed with its log",
         [&] {
             // On a Unix system a removed file lives on for whoever has it open, so a write
             // through the old handle would succeed and yet be lost to later readers.
             for (const char* suffix : {"", "-wal", "-shm"})
                 QFile::remove(m_path + QLatin1String(suffix));
         }},
        {"replaced by another file",
         [&] {
             const QString other = m_dir.filePath(QStringLiteral("other.db"));
             HistoryStore elsewhere;
             ASSERT_TRUE(elsewhere.open(other, nullptr));
             ASSERT_NE(elsewhere.append(entryAt(1, "127.0.15.39", "getDeviceKey", true)), 0);
             // The C function puts the other file in the place of the existing one in a single
             // step; QFile::rename refuses a target that exists.
             ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(m_path).constData()), 0);
         }},
    };
    // The times move on by 1000 per case, so the search is for 2000 and 2001 in the first and for
    // 3000 and 3001 in the second. An earlier case's rows cannot satisfy a later one.
    qint64 at = 2000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.underneath();
        ASSERT_NE(store.append(entryAt(at, "127.0.15.32", "openDoor", true)), 0);
        ASSERT_TRUE(store.appendAll({entryAt(at + 1, "127.0.15.33", "openDoor", true)}));
        // A separate reader opens whatever is at the path now; asking the writing store could show
        // rows that are only in the old file.
        HistoryStore reader;
        QString error;
        ASSERT_TRUE(reader.openReadOnly(m_path, &error)) << error.toStdString();
        std::vector<qint64> times;
        ASSERT_TRUE(reader.forEach(
            {},
            [&](const HistoryEntry& entry) {
                times.push_back(entry.timeUtcMs);
                return true;
            },
            &error));
        // Other rows are allowed, since the replacing file may bring its own, so the test looks
        // for the two times instead of comparing the whole list.
        EXPECT_TRUE(std::find(times.begin(), times.end(), at) != times.end());
        EXPECT_TRUE(std::find(times.begin(), times.end(), at + 1) != times.end());
        at += 1000;
    }
}

TEST_F(HistoryTest, RetentionDropsRowsOlderThanItsDays)
{
    qputenv("MIRAVEL_HISTORY_RETENTION_DAYS", "2");
    HistoryStore store;
    ASSERT_TRUE(store.open(m_path, nullptr));
    // With two days kept, the rows aged three days and two days plus one millisecond are dropped,
    // and the one a millisecond younger than two days stays along with the newest. The present
    // time is passed in, so the result does not hang on the clock.
    const qint64 now = 1'700'000'000'000;
    const qint64 day = 24LL * 3600 * 1000;
    store.append(entryAt(now - 3 * day, "127.0.15.30", "openDoor", true));
    store.append(entryAt(now - 2 * day - 1, "127.0.15.30", "openDoor", true));
    store.append(entryAt(now - 2 * day + 1, "127.0.15.30", "openDoor", true));
    store.append(entryAt(now, "127.0.15.30", "openDoor", true));
    EXPECT_EQ(store.pruneByRetention(now), 2);
    EXPECT_EQ(store.query({}).size(), 2u);
    // Zero turns the dropping off, even with a present time 100 days on; without the variable, 365
    // days apply.
    qputenv("MIRAVEL_HISTORY_RETENTION_DAYS", "0");
    EXPECT_EQ(store.pruneByRetention(now + 100 * day), 0);
    EXPECT_EQ(store.query({}).size(), 2u);
    qunsetenv("MIRAVEL_HISTORY_RETENTION_DAYS");
    EXPECT_EQ(HistoryStore::retentionDays(), 365);
}

TEST_F(HistoryTest, AHistoryThatCannotBeWrittenSaysSoOnceAndNeverStopsTheExchange)
{
    // A directory where the file should be: the store cannot open.
    const QString blocked = m_dir.filePath(QStringLiteral("blocked.db"));
    ASSERT_TRUE(QDir().mkpath(blocked));
    // The counter is atomic because the hook may run on the recorder's thread. Both variables are
    // declared outside the recorder's block since the hook holds them by reference.
    std::atomic<int> told{0};
    QString reason;
    {
        HistoryRecorder recorder(blocked);
        recorder.setFailureHook([&](const QString& why) {
            reason = why;
            ++told;
        });
        for (int i = 0; i < 5; ++i)
            recorder.record(entryAt(1000 + i, "127.0.15.30", "openDoor", true));
        recorder.flush();
        recorder.record(entryAt(2000, "127.0.15.30", "openDoor", true));
    }
    EXPECT_EQ(told.load(), 1);
    EXPECT_FALSE(reason.isEmpty());
}

// A real client against the simulated terminal, observed by the recorder as the console and miravelctl do.
class RecordedClientTest : public HistoryTest {
protected:
    void SetUp() override
    {
        HistoryTest::SetUp();
        std::string error;
        ASSERT_TRUE(m_sims.start(SimGroup::quiet(kTerminal, "site-pass"), &error)) << error;
    }
    void TearDown() override
    {
        m_sims.stopAll();
        HistoryTest::TearDown();
    }

    SimGroup m_sims;
};

TEST_F(RecordedClientTest, EveryExchangeIsARowAndNoSecretOrPictureReachesTheDisk)
{
    const QString picture = QString::fromLatin1(TestPictures::face().toBase64());
    {
        // The block ends before the rows are read, so the recorder has finished with the file. The
        // client is declared after the recorder and is therefore destroyed first, so its observer
        // does not outlive what it reports to.
        HistoryRecorder recorder(m_path);
        TFaceClient client;
        client.setExchangeObserver(recorder.observer(HistorySource::commandLine));
        client.Offline_initialize(QString::fromLatin1(kTerminal), QStringLiteral("site-pass"));
        QString reData;
        // Asking for the device key first teaches the history the terminal's serial, which each
        // row is then expected to carry.
        ASSERT_TRUE(client.Offline_getDeviceKey(reData));
        QString guid;
        ASSERT_TRUE(
            client.Offline_createPerson(QStringLiteral("p1"), QStringLiteral("Li Lei"), QString(), guid, reData));
        QString faceGuid;
        // The results of this call and the next are not checked: the test needs their rows, with
        // the picture and the wifi key in the arguments, whether or not the terminal accepts them.
        client.Offline_createFace(QStringLiteral("p1"), QStringLiteral("f1"), picture, faceGuid, reData);
        client.Offline_setWifi(QStringLiteral("site-wifi"), kWifiKey, 1, QString(), QString(), QString());
        ASSERT_TRUE(client.Offline_setPassword(QStringLiteral("site-pass"), kSecret, reData));
        // The terminal's password has just become kSecret, so this login is wrong and openDoor
        // gives the failed row at the end of the list.
        client.Offline_initialize(QString::fromLatin1(kTerminal), QStringLiteral("wrong"));
        EXPECT_FALSE(client.Offline_openDoor());
        recorder.flush();
    }

    HistoryStore store;
    ASSERT_TRUE(store.open(m_path, nullptr));
    const std::vector<HistoryEntry> rows = store.query({});
    std::vector<QString> ops;
    for (const HistoryEntry& row : rows) {
        ops.push_back(row.op);
        EXPECT_EQ(row.source, HistorySource::commandLine);
        EXPECT_EQ(row.ip, QString::fromLatin1(kTerminal));
        EXPECT_EQ(row.serial, QStringLiteral("84E0F42000000001")) << row.op.toStdString();
    }
    EXPECT_EQ(
        ops,
        (std::vector<QString>{"getDeviceKey", "createPerson", "createFace", "setWifi", "setPassword", "openDoor"}));
    EXPECT_TRUE(rows[4].outcome);
    EXPECT_EQ(rows[4].args, (QList<QPair<QString, QString>>{{"oldPass", "***"}, {"newPass", "***"}}));
    EXPECT_EQ(rows[3].args.at(1), qMakePair(QStringLiteral("pwd"), QStringLiteral("***")));
    EXPECT_TRUE(ExchangeMask::readPayloadMark(rows[2].args.at(2).second).has_value());
    EXPECT_FALSE(rows[5].outcome);
    EXPECT_FALSE(rows[5].message.isEmpty());

    // Raw bytes are searched because a secret could sit in the log or in a freed page that no
    // query shows.
    const QByteArray onDisk = storeBytes(m_path);
    // A slice of 64 characters stands for the picture, which is enough to find it inside a longer
    // text or a copy cut further on.
    for (const QString& secret : {QStringLiteral("site-pass"), kSecret, kWifiKey, picture.mid(200, 64)})
        EXPECT_FALSE(onDisk.contains(secret.toUtf8())) << secret.toStdString();
    // A value that is no secret must be found, or else the searches above would pass on empty
    // bytes as well.
    EXPECT_TRUE(onDisk.contains("site-wifi"));
}

TEST_F(RecordedClientTest, RepeatSendsTheKeptCallWithTheSecretsGivenAgain)
{
    HistoryRecorder recorder(m_path);
    TFaceClient client;
    client.setExchangeObserver(recorder.observer(HistorySource::console));
    client.Offline_initialize(QString::fromLatin1(kTerminal), QStringLiteral("site-pass"));
    QString reData;
    ASSERT_TRUE(client.Offline_setPassword(QStringLiteral("site-pass"), QStringLiteral("second"), reData));
    // The recorder writes on its own thread, so without the flush the query could run before the
    // row exists.
    recorder.flush();
    HistoryStore store;
    ASSERT_TRUE(store.open(m_path, nullptr));
    // The newest row comes last, and its arguments are already masked, so the plan starts with
    // both secrets still to be supplied.
    const HistoryEntry row = store.query({}).back();

    QString error;
    std::optional<RepeatPlan> plan = HistoryRepeat::plan(row, &error);
    ASSERT_TRUE(plan) << error.toStdString();
    EXPECT_EQ(plan->secrets, (QStringList{"oldPass", "newPass"}));
    EXPECT_FALSE(plan->complete());
    // The old password is now second, not the site-pass of the kept call, because that call went
    // through. A name that is not among the plan's secrets is turned down.
    EXPECT_TRUE(plan->supply(QStringLiteral("oldPass"), QStringLiteral("second")));
    EXPECT_TRUE(plan->supply(QStringLiteral("newPass"), QStringLiteral("third")));
    EXPECT_FALSE(plan->supply(QStringLiteral("nonsense"), QStringLiteral("x")));
    ASSERT_TRUE(plan->complete());

    client.Offline_initialize(plan->target, QStringLiteral("second"));
    const CallOutcome result = runOperationCall(client, plan->call);
    EXPECT_TRUE(result.ok) << result.words().toStdString();
    EXPECT_TRUE(m_sims.at(0).state().passwordMatches(QStringLiteral("third")));

    // A row from the cloud page and a row with an unknown operation give no plan, though each is
    // otherwise a copy of the row that gave one.
    HistoryEntry fromPage = row;
    fromPage.source = HistorySource::cloudPage;
    EXPECT_FALSE(HistoryRepeat::plan(fromPage, &error));
    HistoryEntry unknown = row;
    unknown.op = QStringLiteral("noSuchOperation");
    EXPECT_FALSE(HistoryRepeat::plan(unknown, &error));
}

TEST(HistoryFormatTest, LinesForProgramsAndSpreadsheets)
{
    HistoryEntry entry = entryAt(1'700'000'000'123, "127.0.15.30", "setBigScreenInfo", false);
    entry.id = 7;
    // The formula stays as it is in the JSON line, which programs read, while a CSV cell gets an
    // apostrophe in front.
    entry.args = {{"info", "=HYPERLINK(\"x\")"}};
    entry.message = QStringLiteral("line one\nline, two");
    const QJsonObject line = QJsonDocument::fromJson(HistoryFormat::jsonLine(entry).toUtf8()).object();
    EXPECT_EQ(line.value("time").toString(), QStringLiteral("2023-11-14T22:13:20.123Z"));
    EXPECT_EQ(line.value("args").toObject().value("info").toString(), entry.args[0].second);
    for (const char* key : {"time", "source", "ip", "op", "args", "outcome", "rltMsg"})
        EXPECT_TRUE(line.contains(QLatin1String(key))) << key;
    const QString csv = HistoryFormat::csvLine(entry);
    // The line feed and the comma sit inside quotes, so the entry stays one CSV record over two
    // lines.
    EXPECT_TRUE(csv.contains(QStringLiteral("\"line one\nline, two\"")));
    EXPECT_EQ(HistoryFormat::csvCell(QStringLiteral("=1+1")), QStringLiteral("'=1+1"));
    EXPECT_EQ(HistoryFormat::csvCell(QStringLiteral("plain")), QStringLiteral("plain"));
    // A time may come as milliseconds since 1970 or as ISO text; a word such as yesterday gives an
    // empty optional, not zero.
    EXPECT_EQ(TimeText::parse(QStringLiteral("1700000000123")), 1'700'000'000'123);
    EXPECT_EQ(TimeText::parse(QStringLiteral("2023-11-14T22:13:20Z")), 1'700'000'000'000);
    EXPECT_FALSE(TimeText::parse(QStringLiteral("yesterday")));
}

// Long replies and arguments are kept only in part, with the whole text's length and digest beside them, cut at a
// character's start; short ones stay whole. The JSON line says what was cut.
TEST_F(HistoryTest, LongTextsAreCutToTheKeptLengthWithTheirWholeLengthAndDigest)
{
    qputenv("MIRAVEL_HISTORY_REPLY_BYTES", "300");
    struct Case {
        const char* name;
        QString text;
        qsizetype keptBytes;  // -1: kept whole
    };
    const QString han = QString(200, QChar(0x5F20));  // 张: three bytes each, so 300 bytes end on a boundary
    // The a and 99 characters take 298 bytes and the next character would end at 301, so the cut
    // moves back from 300 to 298.
    const QString mixed = QStringLiteral("a") + han;  // one byte ahead: the cut falls inside a character
    const QString words = QStringLiteral("ab, ").repeated(75);  // 300 bytes that no mask reduces
    const std::vector<Case> cases = {
        {"short", QStringLiteral("{\"success\":true}"), -1},
        {"exactly the limit", words, -1},
        {"one byte over", words + QLatin1Char('z'), 300},
        {"three-byte characters", han, 300},
        {"cut inside a character", mixed, 298},
    };
    HistoryStore store;
    ASSERT_TRUE(store.open(m_path, nullptr));
    // Each case also with the reply's UTF-8 handed along, as the client does: the same row either way.
    for (const bool givenUtf8 : {false, true})
        for (const Case& c : cases) {
            HistoryEntry entry = entryAt(1'700'000'000'000, "127.0.15.40", "findRecords", true);
            entry.message = c.text;
            if (givenUtf8)
                entry.messageUtf8 = c.text.toUtf8();
            // The long text is also an argument, beside a short one, so that a cut can be tied to
            // its position: argCuts must hold 0 and not 1.
            entry.args = {{"persongId", c.text}, {"length", "20"}};
            const qint64 id = store.append(entry);
            ASSERT_GT(id, 0) << c.name;
            const std::optional<HistoryEntry> kept = store.entry(id);
            ASSERT_TRUE(kept) << c.name;
            const QByteArray whole = c.text.toUtf8();
            if (c.keptBytes < 0) {
                EXPECT_EQ(kept->message, c.text) << c.name;
                EXPECT_FALSE(kept->messageCut) << c.name;
                EXPECT_TRUE(kept->argCuts.isEmpty()) << c.name;
                continue;
            }
            EXPECT_EQ(kept->message.toUtf8(), whole.left(c.keptBytes)) << c.name;
            ASSERT_TRUE(kept->messageCut) << c.name;
            EXPECT_EQ(kept->messageCut->bytes, whole.size()) << c.name;
            EXPECT_EQ(kept->messageCut->sha256,
                      QString::fromLatin1(QCryptographicHash::hash(whole, QCryptographicHash::Sha256).toHex()))
                << c.name;
            EXPECT_EQ(kept->args.at(0).second.toUtf8(), whole.left(c.keptBytes)) << c.name;
            ASSERT_TRUE(kept->argCuts.contains(0)) << c.name;
            EXPECT_EQ(kept->argCuts.value(0).bytes, whole.size()) << c.name;
            EXPECT_FALSE(kept->argCuts.contains(1)) << c.name;
            EXPECT_EQ(kept->args.at(1).second, QStringLiteral("20"));

            const QJsonObject line = QJsonDocument::fromJson(HistoryFormat::jsonLine(*kept).toUtf8()).object();
            // In the JSON line the cuts of arguments are keyed by name instead of position. Both
            // digests are equal here because the message and the argument held the same text.
            EXPECT_EQ(line.value("rltMsgCut").toObject().value("bytes").toInteger(), whole.size()) << c.name;
            EXPECT_EQ(line.value("argsCut").toObject().value("persongId").toObject().value("sha256").toString(),
                      kept->messageCut->sha256)
                << c.name;
        }
    qunsetenv("MIRAVEL_HISTORY_REPLY_BYTES");
}

// A long reply whose UTF-8 came along but which holds a secret: what is kept, and what its digest stands for,
// is the masked text, never the bytes that came from the terminal.
TEST_F(HistoryTest, ALongReplyWithASecretIsCutFromItsMaskedTextNotFromTheBytesItCameIn)
{
    qputenv("MIRAVEL_HISTORY_REPLY_BYTES", "300");
    // The remark alone has 400 bytes, which takes the reply over the limit of 300, and the
    // password comes early enough that the kept part would show it if the raw bytes were cut.
    const QString reply =
        QStringLiteral("{\"success\":true,\"data\":{\"password\":\"hunter2-secret\",\"remark\":\"%1\"}}")
            .arg(QStringLiteral("ab, ").repeated(100));
    HistoryStore store;
    ASSERT_TRUE(store.open(m_path, nullptr));
    HistoryEntry entry = entryAt(1'700'000'000'000, "127.0.15.41", "getDeviceConfig", true);
    entry.message = reply;
    entry.messageUtf8 = reply.toUtf8();
    const qint64 id = store.append(entry);
    ASSERT_GT(id, 0);
    const std::optional<HistoryEntry> kept = store.entry(id);
    ASSERT_TRUE(kept);
    ASSERT_TRUE(kept->messageCut);
    EXPECT_FALSE(kept->message.contains(QLatin1String("hunter2")));
    EXPECT_TRUE(kept->message.contains(ExchangeMask::secretMark));
    // Masking the reply here gives the text on which the length, the digest and the kept 300 bytes
    // are all measured.
    const QByteArray masked = ExchangeMask::maskReply(QStringLiteral("getDeviceConfig"), reply).toUtf8();
    EXPECT_EQ(kept->messageCut->bytes, masked.size());
    EXPECT_EQ(kept->messageCut->sha256,
              QString::fromLatin1(QCryptographicHash::hash(masked, QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(kept->message.toUtf8(), masked.left(300));
    qunsetenv("MIRAVEL_HISTORY_REPLY_BYTES");
}

// What the recorder is handed is masked once, on its own thread, and written in one commit per batch with a
// commit that does not wait for the disk.
TEST_F(HistoryTest, TheRecorderMasksEachExchangeOnceAndCommitsWithoutWaitingForTheDisk)
{
    // The count is not reset between tests, so the difference is taken; masking each entry again
    // in the store would make it 100.
    const quint64 masksBefore = ExchangeMask::replyMasks();
    {
        HistoryRecorder recorder(m_path);
        for (int i = 0; i < 50; ++i) {
            HistoryEntry entry = entryAt(1'700'000'000'000 + i, "127.0.15.41", "setPassword", true);
            entry.args = {{"oldPass", "old-Secret"}, {"newPass", "new-Secret"}};
            recorder.record(entry);
        }
        recorder.flush();
    }
    EXPECT_EQ(ExchangeMask::replyMasks() - masksBefore, 50u);
    HistoryStore store;
    ASSERT_TRUE(store.open(m_path, nullptr));
    EXPECT_EQ(store.synchronousLevel(), 1);  // NORMAL
    const std::vector<HistoryEntry> rows = store.query({});
    ASSERT_EQ(rows.size(), 50u);
    EXPECT_EQ(rows[0].args.at(0).second, ExchangeMask::secretMark);
    EXPECT_FALSE(storeBytes(m_path).contains("new-Secret"));
}

// A history written before long texts were cut is brought forward at open: its rows read back whole, and new
// rows keep what was cut.
TEST_F(HistoryTest, AnEarlierHistoryIsBroughtForwardWithItsRows)
{
    {
        // The tables are made by hand in the earlier layout, which has no columns for cuts, with
        // one row and version 1. The block closes the database before the store opens the same
        // file.
        SqliteDatabase db;
        ASSERT_TRUE(db.open(m_path, SqliteDatabase::Locking::SingleThread, nullptr));
        ASSERT_TRUE(
            db.exec("CREATE TABLE history (id INTEGER PRIMARY KEY AUTOINCREMENT, time_ms INTEGER NOT NULL, "
                    "source TEXT NOT NULL, ip TEXT NOT NULL, serial TEXT NOT NULL DEFAULT '', op TEXT NOT NULL, "
                    "args TEXT NOT NULL, outcome INTEGER NOT NULL, transport_fault INTEGER NOT NULL, "
                    "rlt_msg TEXT NOT NULL, duration_ms INTEGER NOT NULL);"
                    "CREATE TABLE serials (ip TEXT PRIMARY KEY, serial TEXT NOT NULL, seen_ms INTEGER NOT NULL);"
                    "INSERT INTO history(time_ms, source, ip, op, args, outcome, transport_fault, rlt_msg, "
                    "duration_ms) VALUES(1700000000000, 'cli', '127.0.15.42', 'openDoor', '[]', 1, 0, "
                    "'{\"success\":true}', 3);"
                    "PRAGMA application_id = 1297241672; PRAGMA user_version = 1;",
                    nullptr));
    }
    // The limit of 256 leaves the old 16-byte reply whole and cuts the new one of 400 bytes.
    qputenv("MIRAVEL_HISTORY_REPLY_BYTES", "256");
    HistoryStore store;
    QString error;
    ASSERT_TRUE(store.open(m_path, &error)) << error.toStdString();
    std::vector<HistoryEntry> rows = store.query({});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].message, QStringLiteral("{\"success\":true}"));
    EXPECT_FALSE(rows[0].messageCut);
    HistoryEntry entry = entryAt(1'700'000'000'001, "127.0.15.42", "findRecords", true);
    entry.message = QStringLiteral("ab, ").repeated(100);
    ASSERT_GT(store.append(entry), 0);
    rows = store.query({});
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_TRUE(rows[1].messageCut);
    EXPECT_EQ(rows[1].messageCut->bytes, 400);
    qunsetenv("MIRAVEL_HISTORY_REPLY_BYTES");
}

TEST_F(HistoryTest, TheLogAProgramLeavesStaysUnderAMebibyteAndTheNextProgramReadsIt)
{
    // Commands that write little leave their log for the next one; one that writes much folds it in at exit.
    const QString log = m_path + QStringLiteral("-wal");
    const QString reply = QStringLiteral("{\"success\":true,\"data\":\"%1\"}").arg(QString(1500, QLatin1Char('r')));
    qint64 at = 1'700'000'000'000;
    size_t written = 0;
    // Four small runs are followed by a big one and another small one, which covers a log left
    // from program to program, one that is folded in and one that starts again.
    for (const int entries : {150, 150, 150, 150, 3000, 150}) {
        {
            // The inner block stands for one program: leaving it closes the store, and the log is
            // measured only after that.
            HistoryStore store;
            ASSERT_TRUE(store.open(m_path, nullptr));
            for (int i = 0; i < entries; ++i) {
                HistoryEntry entry = entryAt(++at, "127.0.15.40", "findRecords", true);
                entry.message = reply;
                ASSERT_NE(store.append(entry), 0);
            }
        }
        written += static_cast<size_t>(entries);
        // A log that does not exist has size 0 and passes; only the run of 3000 has to leave none
        // at all.
        EXPECT_LT(QFileInfo(log).size(), 1024 * 1024) << entries;
        if (entries > 1000) {
            EXPECT_FALSE(QFileInfo::exists(log));
        }
        HistoryStore reader;
        QString error;
        ASSERT_TRUE(reader.openReadOnly(m_path, &error)) << error.toStdString();
        // The total, up to 3750 rows, has to come back whether the rows are in the database or
        // still in the log.
        EXPECT_EQ(reader.query({}).size(), written);
    }
}

/*
 * Runs the program at MIRAVELCTL_PATH as a child process and judges its journal commands from
 * outside, by HTTP replies, output, exit codes and the rows left in the journal. The listener
 * tests start it on port 0, take the real port from its start line, post forms with `rawExchange`
 * and end it with a signal. The listing tests fill the journal first and then run the program on
 * it. Where the child's pipes or peak memory matter, `posix_spawn` takes the place of `QProcess`.
 */
#include "intake/EventJournal.h"
#include "tests/intake/IntakeProbes.h"
#include "tests/support/ProgramRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

extern char** environ;

namespace {

// Compared byte for byte with the reply body; any other body counts as a record that was not
// acknowledged.
const std::string kRecordReply = R"({"result":1,"success":true})";

// Each test gets a fresh temporary folder, removed afterwards, so no rows carry over from one test
// to the next. The journal file itself does not exist until a test or the program creates it.
class JournalCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        journalPath = dir.filePath(QStringLiteral("events.db"));
        environment.insert(QStringLiteral("MIRAVEL_DATA_DIR"), dir.path());
        // The listener's messages follow the interface language; these tests read the English ones.
        environment.insert(QStringLiteral("MIRAVEL_LANGUAGE"), QStringLiteral("en"));
    }

    QTemporaryDir dir;
    QString journalPath;
    // Starts from this process's own environment, so the child still finds its libraries and
    // settings; `SetUp` then overrides two variables.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

}  // namespace

// Checks one direction only: what was acknowledged must be in the journal. A row without an
// acknowledgement is allowed, since the kill can fall between the write and the reply.
TEST_F(JournalCommandsTest, EveryAcknowledgedRecordSurvivesAKillDuringABurst)
{
    QProcess ctl;
    ctl.setProcessEnvironment(environment);
    // Port 0 lets the system pick a free port, so runs side by side do not collide.
    ctl.start(QStringLiteral(MIRAVELCTL_PATH),
              {"listen", "--host", "127.0.0.1", "--port", "0", "--journal", journalPath});
    const uint16_t port = listenPort(ctl);
    ASSERT_NE(port, 0) << ctl.readAllStandardError().toStdString();

    // Guards `acknowledged`, which six senders fill while this thread polls its size.
    std::mutex mutex;
    std::set<QString> acknowledged;
    std::atomic<bool> killed{false};
    std::vector<std::thread> senders;
    for (int t = 0; t < 6; ++t)
        senders.emplace_back([&, t] {
            // Six senders with up to 5000 records each can send 30 000, a hundred times what the
            // kill waits for, so the burst is still going when it comes.
            for (int i = 0; !killed && i < 5000; ++i) {
                // Sender and counter make the id unique, such as "P3-17", so one id stands for
                // exactly one record.
                const QString person = QStringLiteral("P%1-%2").arg(t).arg(i);
                const RawReply reply = rawExchange(
                    port,
                    formPost("/attendance",
                             "deviceKey=K&personId=" + person.toStdString() + "&time=" + std::to_string(i)));
                if (!reply.complete)
                    return;  // the listener is gone
                // Noted only after the whole reply has been read, so the set holds nothing the
                // listener had not yet promised to keep.
                if (reply.body == kRecordReply) {
                    std::lock_guard lock(mutex);
                    acknowledged.insert(person);
                }
            }
        });
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (acknowledged.size() >= 300)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(static_cast<pid_t>(ctl.processId()), SIGKILL);  // in the middle of the burst
    // Set after the signal, not before: otherwise the senders could wind down first and the kill
    // would hit an idle listener.
    killed = true;
    ASSERT_TRUE(ctl.waitForFinished(20000));
    for (std::thread& sender : senders)
        sender.join();

    EventJournal journal;
    QString error;
    ASSERT_TRUE(journal.open(journalPath, &error)) << error.toStdString();
    std::set<QString> kept;
    for (const EventRow& row : journal.query({}))
        kept.insert(row.event.personId);
    size_t missing = 0;
    // Counts misses instead of comparing the sets, because `kept` may rightly hold more than
    // `acknowledged`.
    for (const QString& person : acknowledged)
        missing += kept.count(person) ? 0 : 1;
    EXPECT_EQ(missing, 0u) << "of " << acknowledged.size() << " acknowledged";
}

TEST_F(JournalCommandsTest, AJournalThatCannotBeOpenedSaysWhyAndRecordsGet503)
{
    // A plain file stands where the journal's folder should be, so the path below it cannot be
    // opened by any user. File modes would not stop root.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QProcess ctl;
    ctl.setProcessEnvironment(environment);
    ctl.start(
        QStringLiteral(MIRAVELCTL_PATH),
        {"listen", "--host", "127.0.0.1", "--port", "0", "--journal", dir.filePath(QStringLiteral("file/events.db"))});
    const uint16_t port = listenPort(ctl);
    // The start line must still come: a journal that fails to open does not keep the listener from
    // serving.
    ASSERT_NE(port, 0);
    // Two records are refused, yet stderr is expected to report only one of them besides the
    // message at start, so the second post checks that the report is not repeated.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(rawExchange(port, formPost("/attendance", "personId=P&time=1")).status, 503);
    // Heartbeats are answered as usual while records are refused.
    EXPECT_EQ(rawExchange(port, formPost("/heartbeat", "time=0&personCount=1&faceCount=1")).status, 200);
    ::kill(static_cast<pid_t>(ctl.processId()), SIGTERM);
    ASSERT_TRUE(ctl.waitForFinished(20000));
    // Exit code 0 shows that SIGTERM leads to an orderly end.
    EXPECT_EQ(ctl.exitCode(), 0);
    const QString err = QString::fromUtf8(ctl.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("file/events.db"))) << err.toStdString();
    EXPECT_EQ(err.count(QStringLiteral("refused with 503")), 2) << err.toStdString();  // at start, and once after
    // No record was printed as if it were taken.
    EXPECT_FALSE(QString::fromUtf8(ctl.readAllStandardOutput()).contains(QStringLiteral("personId=P")));
}

TEST_F(JournalCommandsTest, AStdoutThatIsNotReadNeitherWedgesIntakeNorStopsSigterm)
{
    // stdout is a pipe nobody reads; stderr a file.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const QByteArray errPath = QFile::encodeName(dir.filePath(QStringLiteral("stderr.txt")));
    // `QProcess` would read the child's stdout into a buffer of its own whenever it is serviced,
    // and the pipe would not stay full. Spawning directly leaves the pipe to this test.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // The actions run in the child in the order they were added. Its copy of the read end is
    // closed, so this process alone decides how long the pipe has a reader.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QProcessEnvironment env = environment;
    env.insert(QStringLiteral("MIRAVEL_LISTEN_PRINT_QUEUE"), QStringLiteral("50"));
    std::vector<QByteArray> envBytes;
    for (const QString& entry : env.toStringList())
        envBytes.push_back(entry.toLocal8Bit());
    // Only pointers into `envBytes`, which has to stay alive and unchanged until the spawn. The
    // list ends with a null pointer, as `argv` does.
    std::vector<char*> envp;
    for (QByteArray& entry : envBytes)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const QByteArray program = MIRAVELCTL_PATH;
    const QByteArray journalArg = QFile::encodeName(journalPath);
    const char* argv[] = {program.constData(),    "listen", "--host", "127.0.0.1", "--port", "0", "--journal",
                          journalArg.constData(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, program.constData(), &actions, nullptr, const_cast<char* const*>(argv), envp.data()),
              0);
    // The parent's write end goes as well. If it stayed open, the read loop below would wait
    // forever on a child that died before finishing its start line.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    // The start line names the port; after it, stdout is never read again.
    std::string start;
    char c = 0;
    // One byte at a time, so that nothing after the line feed is taken out of the pipe.
    while (::read(out[0], &c, 1) == 1 && c != '\n')
        start += c;
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("(?:端口|port )(\\d+)$")).match(QString::fromStdString(start));
    ASSERT_TRUE(match.hasMatch()) << start;
    const auto port = static_cast<uint16_t>(match.captured(1).toUInt());

    // Far more than a pipe holds: every record is still acknowledged, and heartbeats answered.
    const std::string padding(400, 'x');
    // The padding alone comes to 1500 × 400 = 600 000 bytes, against the 65 536 a Linux pipe holds
    // by default.
    int acknowledged = 0;
    constexpr int kRecords = 1500;
    for (int i = 0; i < kRecords; ++i) {
        const RawReply reply = rawExchange(
            port, formPost("/attendance", "deviceKey=K&personId=P" + std::to_string(i) + "&time=1&pad=" + padding));
        acknowledged += reply.body == kRecordReply ? 1 : 0;
    }
    EXPECT_EQ(acknowledged, kRecords);
    EXPECT_EQ(rawExchange(port, formPost("/heartbeat", "time=0&personCount=1&faceCount=1")).status, 200);

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    // The read end is still open here on purpose: closing it earlier would make a blocked write
    // fail and free the child. The wait has no limit, so a child that hangs shows up as a test
    // that does not end.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);  // it ends although its stdout is still full
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::close(out[0]);

    QFile err(QString::fromLocal8Bit(errPath));
    ASSERT_TRUE(err.open(QIODevice::ReadOnly));
    EXPECT_TRUE(err.readAll().contains("lines were not printed"));
    EventJournal journal;
    ASSERT_TRUE(journal.open(journalPath, nullptr));
    // Leaves out the heartbeat sent above, so the row count must match the records exactly.
    EventFilter records;
    records.kind = QStringLiteral("attendance");
    EXPECT_EQ(journal.query(records).size(), size_t(kRecords));
}

TEST_F(JournalCommandsTest, EventsListAndHealthReadTheJournal)
{
    {
        // The block ends this journal object before the program opens the same file.
        EventJournal journal;
        ASSERT_TRUE(journal.open(journalPath, nullptr));
        // Peer and device time are the same for every row and come back in the expected CSV line.
        // An assertion failing in here leaves only the lambda, not the test.
        auto add = [&](const char* kind, const char* device, const char* person, qint64 at, QList<EventField> fields) {
            EventRecord e;
            e.kind = QString::fromLatin1(kind);
            e.deviceKey = QString::fromLatin1(device);
            e.personId = QString::fromUtf8(person);
            e.receivedUtcMs = at;
            e.peer = QStringLiteral("127.0.11.9");
            e.deviceTime = QStringLiteral("1000");
            e.fields = std::move(fields);
            ASSERT_TRUE(journal.append(e));
        };
        add("attendance", "A", "张三", 1000, {{"deviceKey", "A"}, {"personId", "张三"}, {"time", "1000"}});
        add("heartbeat", "A", "", 2000, {{"ip", "10.1.1.5"}, {"personCount", "7"}, {"faceCount", "6"}});
        // The comma and the quotes in the note exercise both JSON and CSV escaping further down.
        add("attendance", "B", "P2", 3000, {{"note", "a,b \"c\""}});
        add("push", "B", "P3", 1800000000000, {{"action", "201"}});
    }
    // For the cases with exit code 2 the empty id list also demands that nothing was printed.
    struct Case {
        const char* name;
        QStringList arguments;
        int exitCode;
        QStringList personIds;  // of the jsonl lines, in order
    };
    // Rows are expected in the order they were added. "--since 2000" keeps the row received at
    // exactly 2000 ms, so that bound is inclusive; the ISO time is 2500 ms and keeps the rows at
    // 1000 and 2000.
    const Case cases[] = {
        {"all", {}, 0, {"张三", "", "P2", "P3"}},
        {"kind", {"--kind", "attendance"}, 0, {"张三", "P2"}},
        {"device", {"--device", "B"}, 0, {"P2", "P3"}},
        {"person", {"--person", "张三"}, 0, {"张三"}},
        {"since in ms", {"--since", "2000"}, 0, {"", "P2", "P3"}},
        {"until as ISO 8601", {"--until", "1970-01-01T00:00:02.500Z"}, 0, {"张三", ""}},
        {"unknown kind", {"--kind", "door"}, 2, {}},
        {"bad time", {"--since", "yesterday"}, 2, {}},
        {"bad format", {"--format", "xml"}, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run =
            runProgram(QStringLiteral(MIRAVELCTL_PATH),
                       QStringList{"events", "list", "--journal", journalPath} + c.arguments, environment);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        QStringList persons;
        // Splitting leaves an empty piece after the last line feed, which is not a row.
        for (const QByteArray& line : run.out.split('\n')) {
            if (line.isEmpty())
                continue;
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            // A line that is not valid JSON adds an empty id here, so stray output shows up in the
            // comparison too.
            persons.append(object.value("personId").toString());
            EXPECT_TRUE(object.contains("received") && object.contains("time") && object.value("fields").isArray());
        }
        EXPECT_EQ(persons, c.personIds);
    }

    const ProgramRun first = runProgram(QStringLiteral(MIRAVELCTL_PATH),
                                        {"events", "list", "--journal", journalPath, "--person", "张三"}, environment);
    const QJsonObject object = QJsonDocument::fromJson(first.out.trimmed()).object();
    EXPECT_EQ(object.value("kind").toString(), "attendance");
    EXPECT_EQ(object.value("deviceKey").toString(), "A");
    EXPECT_EQ(object.value("time").toString(), "1000");
    EXPECT_EQ(object.value("received").toString(), "1970-01-01T00:00:01.000Z");
    // The fields come as name and value pairs in an array, which keeps their order; a
    // `QJsonObject` would sort them by name.
    EXPECT_EQ(QJsonDocument(object.value("fields").toArray()).toJson(QJsonDocument::Compact),
              QByteArray(R"([["deviceKey","A"],["personId","张三"],["time","1000"]])"));

    const ProgramRun csv =
        runProgram(QStringLiteral(MIRAVELCTL_PATH),
                   {"events", "list", "--journal", journalPath, "--format", "csv", "--device", "B"}, environment);
    EXPECT_EQ(csv.exitCode, 0);
    const QList<QByteArray> lines = csv.out.split('\n');
    // The header and device B's two rows. Each piece keeps the carriage return of its CRLF ending,
    // hence the "\r" in the expected lines.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], "id,received,kind,peer,deviceKey,personId,time,status,reason,fields\r");
    // The id is 3 because this was the third row added. CSV doubles each quote of the JSON text,
    // so the JSON escape \" turns into \"" inside the quoted column.
    EXPECT_EQ(lines[1],
              R"(3,1970-01-01T00:00:03.000Z,attendance,127.0.11.9,B,P2,1000,accepted,,"[[""note"",""a,b \""c\""""]]")"
              "\r");

    const ProgramRun health =
        runProgram(QStringLiteral(MIRAVELCTL_PATH), {"events", "health", "--journal", journalPath}, environment);
    EXPECT_EQ(health.exitCode, 0);
    const QList<QByteArray> devices = health.out.trimmed().split('\n');
    // One line for each device, A before B, although the journal holds four rows.
    ASSERT_EQ(devices.size(), 2);
    const QJsonObject a = QJsonDocument::fromJson(devices[0]).object();
    EXPECT_EQ(a.value("deviceKey").toString(), "A");
    EXPECT_EQ(a.value("ip").toString(), "10.1.1.5");
    EXPECT_EQ(a.value("personCount").toInt(), 7);
    EXPECT_EQ(a.value("faceCount").toInt(), 6);
    EXPECT_FALSE(a.value("online").toBool());  // its heartbeat is from 1970
    // Device B's newest row is the push at 1800000000000 ms, which is this time; its attendance
    // row at 3000 ms is older.
    EXPECT_EQ(QJsonDocument::fromJson(devices[1]).object().value("lastRecord").toString(), "2027-01-15T08:00:00.000Z");

    // A missing journal is an error for a reading command. It must not be created on the way, as
    // the check on the file below confirms.
    const ProgramRun none =
        runProgram(QStringLiteral(MIRAVELCTL_PATH),
                   {"events", "list", "--journal", dir.filePath(QStringLiteral("none.db"))}, environment);
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(none.err.contains("no event journal")) << none.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("none.db"))));
    // A folder given as the journal is named as one, as every store says it.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.db")));
    const ProgramRun folder =
        runProgram(QStringLiteral(MIRAVELCTL_PATH),
                   {"events", "list", "--journal", dir.filePath(QStringLiteral("folder.db"))}, environment);
    EXPECT_EQ(folder.exitCode, 1);
    EXPECT_TRUE(folder.err.contains("folder.db is a folder, not a file")) << folder.err.toStdString();
    // An unknown subcommand gives 2, like the bad option values above, while a journal that cannot
    // be read gives 1.
    EXPECT_EQ(runProgram(QStringLiteral(MIRAVELCTL_PATH), {"events", "drop"}, environment).exitCode, 2);
}

int main(int argc, char** argv)
{
    // Created before the tests run and kept until they are done, since Qt's process classes expect
    // an application object. The test below `main` runs too: tests register themselves during
    // static initialization.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

TEST_F(JournalCommandsTest, EventsListStreamsALargeJournalItCannotWriteInBoundedMemory)
{
    {
        // Opened only to have the tables created, so that the plain SQL below finds `events`.
        EventJournal journal;
        ASSERT_TRUE(journal.open(journalPath, nullptr));
    }
    {
        // 300 000 rows in one go, as a site's months would leave them. Written by a child process: the
        // listing program below is started from this one, and Linux counts the memory its starter had at the
        // moment of exec in the started program's peak, so this process stays as small as it was.
        const pid_t filler = ::fork();
        ASSERT_GE(filler, 0);
        if (filler == 0) {
            // The connection is opened after the fork because SQLite connections must not be
            // carried across one. The child leaves through `_exit`, which skips the exit handlers
            // it inherited from the test program.
            sqlite3* db = nullptr;
            if (sqlite3_open(QFile::encodeName(journalPath).constData(), &db) != SQLITE_OK)
                ::_exit(1);
            // A single statement, hence a single transaction, which makes this many rows quick to
            // write. Row i gets person "P" followed by i and a receive time i ms after the base,
            // so both orders agree; the random part adds 80 hex digits to each row.
            const char* fill =
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300000) "
                "INSERT INTO events (received_ms, kind, peer, device_key, person_id, device_time, status, fields) "
                "SELECT 1700000000000 + i, 'attendance', '127.0.11.9', 'K', 'P' || i, '1700000000', 'accepted', "
                "'[[\"deviceKey\",\"K\"],[\"personId\",\"P' || i || '\"],[\"type\",\"face_0\"],[\"path\",\"' || "
                "hex(randomblob(40)) || '\"]]' FROM n";
            const int rc = sqlite3_exec(db, fill, nullptr, nullptr, nullptr);
            sqlite3_close(db);
            ::_exit(rc == SQLITE_OK ? 0 : 1);
        }
        int filled = 0;
        ASSERT_EQ(::waitpid(filler, &filled, 0), filler);
        ASSERT_TRUE(WIFEXITED(filled) && WEXITSTATUS(filled) == 0);
    }
    // Neither the file nor its folder can be written: the list reads it all the same.
    ASSERT_TRUE(QFile::setPermissions(journalPath, QFile::ReadOwner | QFile::ReadGroup));
    // Without write permission on the folder, SQLite cannot create its helper files beside the
    // journal either.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    // Root can write in spite of the modes. The probe notices this, and the test then says so at
    // its end while still checking output and memory.
    const bool modesHold = !QFile(journalPath).open(QIODevice::ReadWrite);

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // The bound is the program's: in a sanitizer build, AddressSanitizer's quarantine would otherwise hold up to
    // 256 MB of memory the program has already freed. (Outside such a build the variable is ignored.)
    QProcessEnvironment listEnvironment = environment;
    // Options already set from outside are kept, with the new one appended after a colon.
    const QString asanOptions = listEnvironment.value(QStringLiteral("ASAN_OPTIONS"));
    const QString quarantine = QStringLiteral("quarantine_size_mb=16");
    listEnvironment.insert(QStringLiteral("ASAN_OPTIONS"),
                           asanOptions.isEmpty() ? quarantine : asanOptions + QLatin1Char(':') + quarantine);
    std::vector<QByteArray> envBytes;
    for (const QString& entry : listEnvironment.toStringList())
        envBytes.push_back(entry.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& entry : envBytes)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const QByteArray program = MIRAVELCTL_PATH;
    const QByteArray journalArg = QFile::encodeName(journalPath);
    const char* argv[] = {program.constData(), "events", "list", "--journal", journalArg.constData(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, program.constData(), &actions, nullptr, const_cast<char* const*>(argv), envp.data()),
              0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    std::string first;
    qint64 lines = 0;
    char buffer[65536];
    // The pipe is emptied before the child is waited for: the output is far larger than a pipe, so
    // waiting first would leave both processes stuck. Only the first line is stored, the rest is
    // just counted.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        for (ssize_t i = 0; i < n; ++i) {
            if (lines == 0 && buffer[i] != '\n')
                first += buffer[i];
            lines += buffer[i] == '\n' ? 1 : 0;
        }
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    // `wait4` reports the usage of this one child. The totals for all children would also include
    // the process that filled the journal.
    ASSERT_EQ(::wait4(pid, &status, 0, &usage), pid);
    // Write permission comes back so that the temporary folder can be removed with its contents.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(lines, 300000);
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(first)).object().value("personId").toString(), "P1");
    // The limit is 200 × 1024 = 204 800 KiB, or 200 MiB.
    EXPECT_LT(usage.ru_maxrss, 200L * 1024) << "peak RSS in KiB";  // ru_maxrss is in KiB
    if (!modesHold)
        GTEST_LOG_(INFO) << "file modes do not bind this user: the read-only case was not exercised";
}

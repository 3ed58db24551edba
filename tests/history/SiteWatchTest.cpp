/*
 * Drives the listener's terminal watch end to end: miravelctl runs as a child process beside
 * simulated terminals, and each test brings about a fault at one terminal and reads what the watch
 * made of it. Its verdicts come back by several routes: status rows in the journal file, samples
 * fetched over HTTP, exchanges in the history and, in one test, rows in PostgreSQL. The fixture
 * gives each test its own data directory and keyring service name, and addTerminal enters a
 * simulator in the device list. A running listener must be stopped before another is started, and
 * its error output is collected only then.
 */
#include "history/SiteWatch.h"
#include "client/FaceClient.h"
#include "intake/EventJournal.h"
#include "sim/SimLog.h"
#include "sim/SimTerminal.h"
#include "sim/TerminalState.h"
#include "tests/support/KeyringSession.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <pqxx/pqxx>

// `miravelctl listen --watch` on 127.0.0.1:9971 against simulators on 127.0.41.0/24, with the device list,
// keyring passwords, callbacks and roster set up through miravelctl as an installer does it. The watch checks
// every two seconds; waits poll the journal and /metrics, bounded only to end a hung run.
namespace {

// Shared by the listener's environment, the metrics() request and the callback URL a repair is
// expected to write. Being fixed, it lets only one listener run at a time, so tests of this suite
// cannot run in parallel on one host.
constexpr int kListenerPort = 9971;

// The name is appended to TEST_PICTURES_DIR, which must be a string literal for the concatenation
// to compile. A file that cannot be opened records a failure and gives an empty array; the
// function returns a value, so it cannot use ASSERT.
QByteArray picture(const char* name)
{
    QFile file(QStringLiteral(TEST_PICTURES_DIR "/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// A status event as read back, with the repair it names.
struct Status {
    TerminalWatch watch;
    // Empty for an ordinary status. The wait functions skip rows where it is set, so a repair's
    // own row never decides which state a terminal is in.
    QString repair;
    QString repairResult;
};

class SiteWatchTest : public ::testing::Test {
protected:
    // One keyring session serves the whole suite. A failed start is only recorded here; SetUp then
    // fails every test with the stored message.
    static void SetUpTestSuite()
    {
        s_keyring = new KeyringSession;
        QString error;
        s_keyringStarted = s_keyring->start(&error);
        s_keyringError = error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_keyring;
        s_keyring = nullptr;
    }

    void SetUp() override
    {
        // A fatal failure in these checks skips the test body, but TearDown still runs, which is
        // why stopListener accepts that no listener was ever started.
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(s_keyringStarted) << s_keyringError;
        m_data = m_dir.filePath(QStringLiteral("data"));
        QDir().mkpath(m_data);
        m_env = s_keyring->environment();
        m_env.insert(QStringLiteral("MIRAVEL_DATA_DIR"), m_data);
        // Names a file the fixture never creates, inside the test's own temporary directory.
        m_env.insert(QStringLiteral("MIRAVEL_SETTINGS"), m_dir.filePath(QStringLiteral("none.ini")));
        m_env.insert(QStringLiteral("MIRAVEL_LANGUAGE"), QStringLiteral("en"));  // the listener's lines read below
        // The keyring session outlives a single test, so the running test's name goes into the
        // service name to keep the passwords stored by one test apart from those of the next.
        m_env.insert(QStringLiteral("MIRAVEL_KEYRING_SERVICE"),
                     QStringLiteral("Miravel watch ") +
                         QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        m_env.insert(QStringLiteral("MIRAVEL_LISTENER_HOST"), QStringLiteral("127.0.0.1"));
        m_env.insert(QStringLiteral("MIRAVEL_LISTENER_PORT"), QString::number(kListenerPort));
        // A single attempt without back-off and a short connect timeout keep a round brief when a
        // terminal is stopped; the test that counts rounds until "down" depends on rounds staying
        // quick.
        m_env.insert(QStringLiteral("MIRAVEL_FLEET_RETRY_ATTEMPTS"), QStringLiteral("1"));
        m_env.insert(QStringLiteral("MIRAVEL_FLEET_RETRY_BACKOFF_MS"), QStringLiteral("0"));
        m_env.insert(QStringLiteral("MIRAVEL_FLEET_CONNECT_TIMEOUT_MS"), QStringLiteral("1000"));
        m_env.insert(QStringLiteral("MIRAVEL_WATCH_INTERVAL_S"), QStringLiteral("2"));
        // An hour is longer than a test runs, so periodic logins do not recur here. The refused
        // password test overrides this to make them due all the time.
        m_env.insert(QStringLiteral("MIRAVEL_WATCH_LOGIN_INTERVAL_S"), QStringLiteral("3600"));
        // Values that came in with the surrounding environment would otherwise reach every child
        // process. ctl() puts MIRAVEL_PASS back only for a call that is given a password.
        m_env.remove(QStringLiteral("MIRAVEL_PASS"));
        m_env.remove(QStringLiteral("MIRAVEL_WATCH"));
    }
    void TearDown() override
    {
        // The listener goes first, so that it does not watch the simulators being stopped and add
        // "down" rows during the teardown.
        stopListener();
        for (auto& [name, sim] : m_sims)
            sim->stop();
    }

    // Runs miravelctl to its end in the test's environment. The password goes into a copy of that
    // environment, so it does not carry over to later calls or to the listener.
    ProgramRun ctl(const QStringList& arguments, const QString& pass = QString())
    {
        QProcessEnvironment env = m_env;
        if (!pass.isEmpty())
            env.insert(QStringLiteral("MIRAVEL_PASS"), pass);
        return runProgram(QStringLiteral(MIRAVELCTL_PATH), arguments, env, QString(), 120000);
    }

    // Contains ASSERTs, which return from this function only; callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to end the test as well. The settings apply to this run alone, while
    // the journal path stays the same, so a second run in one test adds to the rows of the first.
    void startListener(const std::map<QString, QString>& settings = {})
    {
        QProcessEnvironment env = m_env;
        for (const auto& [key, value] : settings)
            env.insert(key, value);
        m_listener = std::make_unique<QProcess>();
        m_listener->setProcessEnvironment(env);
        m_listener->start(QStringLiteral(MIRAVELCTL_PATH), {"listen", "--watch", "--journal", journalPath()});
        ASSERT_TRUE(m_listener->waitForStarted());
        // The first output on standard output is taken as the sign that the listener is up; a
        // process that stays silent for ten seconds fails the test.
        ASSERT_TRUE(m_listener->waitForReadyRead(10000)) << "the listener did not start";
    }
    void stopListener()
    {
        if (!m_listener)
            return;
        m_listener->terminate();
        m_listener->waitForFinished(10000);
        // Must be read before the QProcess is destroyed. Appending keeps the output of earlier
        // runs when a test starts the listener twice.
        m_stderr += m_listener->readAllStandardError();
        // Destroying the QProcess kills a child that did not end within the ten seconds above, so
        // the port is not left occupied.
        m_listener.reset();
    }

    QString journalPath() const { return m_data + QStringLiteral("/events.db"); }

    // A simulated terminal at `ip` in the device list with its password in the keyring (or `stored`) and
    // its callbacks pointed at the listener.
    SimTerminal& addTerminal(const QString& name, const char* ip, const QString& password,
                             std::chrono::milliseconds clockOffset = {}, const QString& stored = QString(),
                             const std::string& deviceKey = std::string())
    {
        // The simulator's own identity may differ from what is registered: the device list always
        // gets "SER-" plus the name, while deviceKey changes only what the terminal says of
        // itself. With name "swap-1" and deviceKey "SER-new" the two disagree, which is how the
        // tests model a swapped terminal.
        SimOptions options;
        options.host = ip;
        options.password = password.toStdString();
        options.deviceKey = deviceKey.empty() ? "SER-" + name.toStdString() : deviceKey;
        options.heartbeatInterval = std::chrono::milliseconds(1000);
        options.clockOffset = clockOffset;
        m_deviceKeyRequests[name];  // made before the simulator's threads count into it
        auto log = std::make_unique<SimLog>([this, name](const std::string& line) {
            // Counts only lines that start with "HTTP " and mention getDeviceKey; rfind with
            // position 0 is a prefix test. Other log lines naming the same call are left out, so
            // one request is not counted twice.
            if (line.find("getDeviceKey") != std::string::npos && line.rfind("HTTP ", 0) == 0)
                ++m_deviceKeyRequests[name];
        });
        auto sim = std::make_unique<SimTerminal>(options, log.get());
        // Setup problems are reported with EXPECT from here on, because a function returning a
        // reference cannot use ASSERT. The test goes on after such a failure, and the first
        // message is the one to read.
        std::string error;
        EXPECT_TRUE(sim->start(&error)) << error;
        SimTerminal& added = *sim;
        // The simulator was given a raw pointer to this log, so the log is kept for the whole
        // test. Moving the unique_ptr into the map leaves the object where it is, and the returned
        // reference stays valid until the fixture is destroyed.
        m_logs.push_back(std::move(log));
        m_sims[name] = std::move(sim);
        EXPECT_EQ(ctl({"devices", "add", "--name", name, "--ip", ip, "--serial", "SER-" + name}).exitCode, 0);
        EXPECT_EQ(ctl({"devices", "set-password", name}, stored.isEmpty() ? password : stored).exitCode, 0);
        // Most tests start the listener after their terminals: the callbacks go out before anything serves them.
        const ProgramRun set = ctl({"--pass", password, "fleet", "callbacks", "--devices", name, "--force"});
        // Sent and taken (the exit status says that nothing served them yet).
        EXPECT_TRUE(set.out.contains("\"outcome\":\"ok\"")) << set.out.toStdString() << set.err.toStdString();
        return added;
    }

    // The terminal's status events, oldest first.
    std::vector<Status> statuses(const QString& terminal) const
    {
        std::vector<Status> list;
        EventJournal journal;
        QString error;
        // Until the listener has created its journal, this gives an empty list instead of a
        // failure, so the wait functions simply poll again. The journal is opened afresh on each
        // call and therefore shows rows written since the last one.
        if (!QFileInfo::exists(journalPath()) || !journal.openReadOnly(journalPath(), &error))
            return list;
        EventFilter filter;
        filter.kind = QStringLiteral("status");
        for (const EventRow& row : journal.query(filter)) {
            const std::optional<TerminalWatch> watch = TerminalWatch::fromStatusEvent(row.event);
            if (!watch || watch->terminal != terminal)
                continue;
            Status status{*watch, {}, {}};
            for (const EventField& field : row.event.fields) {
                if (field.name == QLatin1String("repair"))
                    status.repair = field.value;
                if (field.name == QLatin1String("repairResult"))
                    status.repairResult = field.value;
            }
            list.push_back(status);
        }
        return list;
    }

    // Polls until `done` holds; false when the run seems hung.
    static bool waitFor(const std::function<bool()>& done)
    {
        // 1200 tries with 100 ms between them make at least two minutes, plus whatever the
        // condition itself takes. A failing expectation therefore shows up as a slow test.
        for (int i = 0; i < 1200; ++i) {
            if (done())
                return true;
            QThread::msleep(100);
        }
        return done();
    }

    // Waits until the newest status (not a repair) of `terminal` is in `state`, whatever fails.
    bool waitForAnyOf(const QString& terminal, const QString& state)
    {
        // Only the newest row that is not a repair decides: with ok, down, ok in the journal,
        // waiting for "down" does not succeed on the older row. The failing checks are ignored
        // because an unreachable terminal may fail several at once.
        return waitFor([&] {
            const std::vector<Status> list = statuses(terminal);
            for (auto it = list.rbegin(); it != list.rend(); ++it)
                if (it->repair.isEmpty())
                    return it->watch.state == state;
            return false;
        });
    }

    // Waits for a status (not a repair) of `terminal` in `state` whose failing checks are `failing`.
    bool waitForState(const QString& terminal, const QString& state, const QStringList& failing = {})
    {
        // The comparison of failing checks is exact and depends on order, so {"callbacks",
        // "serial"} does not match the same names reversed. With the default empty list, waiting
        // for "ok" also demands that no check fails.
        return waitFor([&] {
            const std::vector<Status> list = statuses(terminal);
            for (auto it = list.rbegin(); it != list.rend(); ++it)
                if (it->repair.isEmpty())
                    return it->watch.state == state && it->watch.failing() == failing;
            return false;
        });
    }

    static QString metrics()
    {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), kListenerPort);
        if (!socket.waitForConnected(5000))
            return {};
        // "Connection: close" makes the server end the connection after its reply, which ends the
        // read loop below; a connection left open would cost a further five seconds on each call.
        socket.write("GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        QByteArray reply;
        while (socket.waitForReadyRead(5000))
            reply += socket.readAll();
        reply += socket.readAll();
        // Drops the HTTP headers: the body starts four bytes after the beginning of the blank-line
        // separator.
        return QString::fromUtf8(reply.mid(reply.indexOf("\r\n\r\n") + 4));
    }
    // The sample of `family` for `terminal`, or nullopt.
    static std::optional<double> sampleOf(const QString& text, const QString& family, const QString& terminal)
    {
        // Matches one whole line of the text. For family miravel_terminal_up and terminal gate-1,
        // the line miravel_terminal_up{terminal="gate-1",serial="SER-gate-1"} 1 gives 1.0. The
        // serial may be anything, and both arguments are escaped so that characters in a name are
        // taken literally.
        const QRegularExpression line(
            QStringLiteral("^%1\\{terminal=\"%2\",serial=\"[^\"]*\"\\} (\\S+)$")
                .arg(QRegularExpression::escape(family), QRegularExpression::escape(terminal)),
            QRegularExpression::MultilineOption);
        const QRegularExpressionMatch match = line.match(text);
        return match.hasMatch() ? std::optional<double>(match.captured(1).toDouble()) : std::nullopt;
    }
    static qint64 rounds()
    {
        const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("^miravel_watch_rounds_total (\\d+)$"),
                                                                 QRegularExpression::MultilineOption)
                                                  .match(metrics());
        // -1 stands for a counter that could not be read. waitRounds refuses to start from it, and
        // during its polling the value lies below any target, so a failed request only means
        // another try.
        return match.hasMatch() ? match.captured(1).toLongLong() : -1;
    }
    // Waits until the watch has finished `count` more rounds.
    static bool waitRounds(int count)
    {
        const qint64 start = rounds();
        return start >= 0 && waitFor([&] { return rounds() >= start + count; });
    }

    // The watch's exchanges of `op` in the history (its rows are written by a thread of their own).
    int watchExchanges(const QString& op)
    {
        const ProgramRun list = ctl({"history", "list", "--op", op});
        int count = 0;
        // The output holds one JSON object per line. The empty piece after the last newline parses
        // to an empty object and is not counted, nor are exchanges with another source, such as
        // those made by ctl() calls.
        for (const QByteArray& line : list.out.split('\n'))
            if (QJsonDocument::fromJson(line).object().value("source").toString() == QLatin1String("watch"))
                ++count;
        return count;
    }

    // Members are destroyed in reverse order: the simulators go before the logs they point to, but
    // after the request counters that the log callbacks write. TearDown stops the simulators while
    // both still exist.
    QTemporaryDir m_dir;
    QString m_data;
    QProcessEnvironment m_env;
    std::unique_ptr<QProcess> m_listener;
    QByteArray m_stderr;
    std::vector<std::unique_ptr<SimLog>> m_logs;
    std::map<QString, std::unique_ptr<SimTerminal>> m_sims;
    std::map<QString, std::atomic<int>> m_deviceKeyRequests;

    static KeyringSession* s_keyring;
    static bool s_keyringStarted;
    static std::string s_keyringError;
};

KeyringSession* SiteWatchTest::s_keyring = nullptr;
bool SiteWatchTest::s_keyringStarted = false;
std::string SiteWatchTest::s_keyringError;

TEST_F(SiteWatchTest, AStoppedTerminalIsDownWithinThreeRoundsAndOkWhenItReturns)
{
    ASSERT_NO_FATAL_FAILURE(startListener());
    SimTerminal& gate = addTerminal(QStringLiteral("gate-1"), "127.0.41.1", QStringLiteral("pass-1"));
    // A second terminal stays up throughout: its state must not follow the first one's.
    addTerminal(QStringLiteral("gate-2"), "127.0.41.2", QStringLiteral("pass-2"));
    ASSERT_TRUE(waitForState(QStringLiteral("gate-1"), QStringLiteral("ok")));
    ASSERT_TRUE(waitForState(QStringLiteral("gate-2"), QStringLiteral("ok")));
    const QString up = metrics();
    EXPECT_EQ(sampleOf(up, QStringLiteral("miravel_terminal_up"), QStringLiteral("gate-1")), 1.0) << up.toStdString();
    EXPECT_EQ(sampleOf(up, QStringLiteral("miravel_terminal_state"), QStringLiteral("gate-1")), 0.0);
    EXPECT_TRUE(
        sampleOf(up, QStringLiteral("miravel_terminal_last_heartbeat_timestamp_seconds"), QStringLiteral("gate-1")));
    EXPECT_TRUE(up.contains(QStringLiteral("serial=\"SER-gate-1\"")));

    // Read before the stop, so that the round under way is included: starting from 10, a reading
    // of up to 14 passes once "down" is in the journal.
    const qint64 before = rounds();
    gate.stop();
    ASSERT_TRUE(waitForAnyOf(QStringLiteral("gate-1"), QStringLiteral("down")));
    EXPECT_LE(rounds() - before, 3 + 1);  // the round under way when it stopped, then at most three
    EXPECT_TRUE(statuses(QStringLiteral("gate-1")).back().watch.failing().contains(QStringLiteral("reachable")));
    const QString down = metrics();
    EXPECT_EQ(sampleOf(down, QStringLiteral("miravel_terminal_up"), QStringLiteral("gate-1")), 0.0)
        << down.toStdString();
    EXPECT_EQ(sampleOf(down, QStringLiteral("miravel_terminal_state"), QStringLiteral("gate-1")), 2.0);
    EXPECT_EQ(sampleOf(down, QStringLiteral("miravel_terminal_state"), QStringLiteral("gate-2")), 0.0);

    std::string error;
    // The same simulator is started again without addTerminal, so the device list, the stored
    // password and the registered serial are those from before the stop.
    ASSERT_TRUE(gate.start(&error)) << error;
    ASSERT_TRUE(waitForState(QStringLiteral("gate-1"), QStringLiteral("ok")));
    EXPECT_EQ(sampleOf(metrics(), QStringLiteral("miravel_terminal_state"), QStringLiteral("gate-1")), 0.0);

    // events list --kind status tells the same story, with since and checks.
    const ProgramRun list = ctl({"events", "list", "--kind", "status", "--journal", journalPath()});
    ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
    QStringList states;
    for (const QByteArray& line : list.out.split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.isEmpty() || object.value("deviceKey").toString() != QLatin1String("SER-gate-1"))
            continue;
        EXPECT_EQ(object.value("kind").toString(), QStringLiteral("status"));
        const QString fields = QString::fromUtf8(QJsonDocument(object.value("fields").toArray()).toJson());
        EXPECT_TRUE(fields.contains(QStringLiteral("\"since\""))) << fields.toStdString();
        EXPECT_TRUE(fields.contains(QStringLiteral("\"checks\"")));
        // Fields are [name, value] pairs. Equal neighbours are folded, so degraded, degraded, ok,
        // down, ok becomes degraded, ok, down, ok.
        for (const QJsonValue& pair : object.value("fields").toArray())
            if (pair.toArray().at(0).toString() == QLatin1String("state") &&
                (states.isEmpty() || states.back() != pair.toArray().at(1).toString()))
                states << pair.toArray().at(1).toString();  // a change of failing checks alone repeats the state
    }
    // Only the last three states are compared, since others may come before the first "ok" while
    // the terminal is being set up. The size is asserted first because mid() would otherwise get a
    // negative start.
    ASSERT_GE(states.size(), 3) << list.out.toStdString();
    EXPECT_EQ(states.mid(states.size() - 3), (QStringList{"ok", "down", "ok"})) << states.join(' ').toStdString();
    // m_stderr is filled by stopListener alone; checked any earlier, it would be empty.
    stopListener();
    EXPECT_TRUE(m_stderr.contains("watch: gate-1 (SER-gate-1, 127.0.41.1) down since")) << m_stderr.toStdString();
}

TEST_F(SiteWatchTest, AClockTenSecondsOffIsDegradedAndTheOptInRepairSetsIt)
{
    SimTerminal& gate = addTerminal(QStringLiteral("clock-1"), "127.0.41.11", QStringLiteral("pass-c"),
                                    std::chrono::milliseconds(10000));
    ASSERT_NO_FATAL_FAILURE(startListener());
    ASSERT_TRUE(waitForState(QStringLiteral("clock-1"), QStringLiteral("degraded"), {"clock"}));
    const std::optional<double> offset =
        sampleOf(metrics(), QStringLiteral("miravel_terminal_clock_offset_seconds"), QStringLiteral("clock-1"));
    ASSERT_TRUE(offset);
    // The simulator runs 10000 ms off and the metric is in seconds, so 10 is expected, with one
    // second of tolerance either way.
    EXPECT_GT(*offset, 9.0);
    EXPECT_LT(*offset, 11.0);
    // The acceptance check reads the same offset from the same heartbeats.
    const ProgramRun check = ctl({"fleet", "check", "--devices", "clock-1"});
    const QJsonObject accepted = QJsonDocument::fromJson(check.out.split('\n').value(0)).object();
    bool clockFailed = false;
    // The detail must carry a plausible number as well as the failure: "clock off by 10012 ms"
    // captures 10012, which lies between 9000 and 11000.
    for (const QJsonValue& entry : accepted.value("checks").toArray()) {
        const QJsonObject object = entry.toObject();
        const QRegularExpressionMatch by =
            QRegularExpression(QStringLiteral("^clock off by (\\d+) ms")).match(object.value("detail").toString());
        if (object.value("check").toString() == QLatin1String("clock") && object.value("ok") == QJsonValue(false) &&
            by.hasMatch())
            clockFailed = by.captured(1).toInt() > 9000 && by.captured(1).toInt() < 11000;
    }
    EXPECT_TRUE(clockFailed) << check.out.toStdString();
    // Repairs are off by default: the clock stays off and nothing is set.
    ASSERT_TRUE(waitRounds(2));
    EXPECT_EQ(watchExchanges(QStringLiteral("SetTime")), 0);
    EXPECT_GT(gate.state().settingsSnapshot().value("clockOffset").toDouble(), 9000);
    stopListener();

    ASSERT_NO_FATAL_FAILURE(startListener({{"MIRAVEL_WATCH_FIX_CLOCK", "1"}}));
    // The first run left "degraded" as the newest status in the shared journal, so "ok" can only
    // come from the second run.
    ASSERT_TRUE(waitForState(QStringLiteral("clock-1"), QStringLiteral("ok")));
    const std::vector<Status> list = statuses(QStringLiteral("clock-1"));
    bool repaired = false;
    // The whole list is searched because the repair has a row of its own, which need not be the
    // last one.
    for (const Status& status : list)
        repaired =
            repaired || (status.repair == QLatin1String("clock") && status.repairResult == QLatin1String("done"));
    EXPECT_TRUE(repaired);
    EXPECT_LT(std::abs(gate.state().settingsSnapshot().value("clockOffset").toDouble()), 2000);
    // Polled because the history row may arrive after the status. Equality also guards against
    // repeats: a count that has passed 1 never satisfies it, and the wait runs out.
    EXPECT_TRUE(waitFor([&] { return watchExchanges(QStringLiteral("SetTime")) == 1; }));
}

TEST_F(SiteWatchTest, CallbacksClearedAreNoticedAsSilentAndTheOptInRepairSetsThemAgain)
{
    SimTerminal& gate = addTerminal(QStringLiteral("door-1"), "127.0.41.21", QStringLiteral("pass-d"));
    ASSERT_NO_FATAL_FAILURE(startListener());
    ASSERT_TRUE(waitForState(QStringLiteral("door-1"), QStringLiteral("ok")));
    // Talks to the terminal directly, so neither the listener nor miravelctl takes part in the
    // clearing.
    TFaceClient client;
    client.Offline_initialize(QStringLiteral("127.0.41.21"), QStringLiteral("pass-d"));
    QString reply;
    ASSERT_TRUE(client.Offline_reset(reply)) << client.rltMsg.toStdString();
    ASSERT_TRUE(gate.state().settingsSnapshot().value("heartBeat").toString().isEmpty());
    ASSERT_TRUE(waitForState(QStringLiteral("door-1"), QStringLiteral("degraded"), {"callbacks"}));
    // Gives the watch two full rounds in which it could act; with the repair not enabled, the
    // heartbeat address must still be empty afterwards.
    ASSERT_TRUE(waitRounds(2));
    EXPECT_TRUE(gate.state().settingsSnapshot().value("heartBeat").toString().isEmpty());
    stopListener();

    ASSERT_NO_FATAL_FAILURE(startListener({{"MIRAVEL_WATCH_FIX_CALLBACKS", "1"}}));
    ASSERT_TRUE(waitForState(QStringLiteral("door-1"), QStringLiteral("ok")));
    EXPECT_EQ(gate.state().settingsSnapshot().value("heartBeat").toString(),
              QStringLiteral("http://127.0.0.1:%1/heartbeat").arg(kListenerPort));
    bool repaired = false;
    for (const Status& status : statuses(QStringLiteral("door-1")))
        repaired = repaired || (status.repair == QLatin1String("callbacks") && status.repairResult == "done");
    EXPECT_TRUE(repaired);
    EXPECT_TRUE(waitFor([&] { return watchExchanges(QStringLiteral("setDeviceHeartBeat")) == 1; }));
}

TEST_F(SiteWatchTest, ARefusedPasswordIsNotSentAgainUntilItChanges)
{
    // Logins are due every round here: the refusal alone holds them back.
    addTerminal(QStringLiteral("lock-1"), "127.0.41.31", QStringLiteral("right"), {}, QStringLiteral("wrong"));
    ASSERT_NO_FATAL_FAILURE(startListener({{"MIRAVEL_WATCH_LOGIN_INTERVAL_S", "2"}}));
    ASSERT_TRUE(waitForState(QStringLiteral("lock-1"), QStringLiteral("degraded"), {"password"}));
    ASSERT_TRUE(waitRounds(4));
    // Counted by the simulator from its start, over at least four further rounds in which a login
    // was due; the history must agree with it below.
    EXPECT_EQ(m_deviceKeyRequests["lock-1"].load(), 1);
    EXPECT_TRUE(waitFor([&] { return watchExchanges(QStringLiteral("getDeviceKey")) == 1; }));

    // The listener keeps running, so the changed password has to be noticed without a restart.
    ASSERT_EQ(ctl({"devices", "set-password", "lock-1"}, QStringLiteral("right")).exitCode, 0);
    ASSERT_TRUE(waitForState(QStringLiteral("lock-1"), QStringLiteral("ok")));
    // A lower bound, since logins are due every round and more may follow once the password is
    // accepted.
    EXPECT_GE(m_deviceKeyRequests["lock-1"].load(), 2);
}

TEST_F(SiteWatchTest, APersonChangedOnTheTerminalIsFoundAsDrift)
{
    addTerminal(QStringLiteral("hall-1"), "127.0.41.41", QStringLiteral("pass-h"));
    QDir().mkpath(m_dir.filePath(QStringLiteral("photos")));
    for (const char* name : {"p1.jpg", "p2.jpg"}) {
        QFile photo(m_dir.filePath(QStringLiteral("photos/") + QLatin1String(name)));
        ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
        // Both people get the same picture, so the name changed later is the only difference made
        // on the terminal.
        photo.write(picture("face-enrol.jpg"));
    }
    QFile csv(m_dir.filePath(QStringLiteral("roster.csv")));
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.write("id,name,photo\np1,Ann,p1.jpg\np2,Bob,p2.jpg\n");
    // Flushes the rows to disk before the import reads the file; the photo files are closed by
    // leaving their loop body.
    csv.close();
    const ProgramRun import =
        ctl({"roster", "import", "--csv", csv.fileName(), "--photos", m_dir.filePath(QStringLiteral("photos"))});
    ASSERT_EQ(import.exitCode, 0) << import.err.toStdString() << import.out.toStdString();
    const ProgramRun sync = ctl({"roster", "sync", "--devices", "hall-1"});
    ASSERT_EQ(sync.exitCode, 0) << sync.err.toStdString() << sync.out.toStdString();

    TFaceClient client;
    client.Offline_initialize(QStringLiteral("127.0.41.41"), QStringLiteral("pass-h"));
    // Changes Bob to Robert on the terminal alone, after the sync and before the listener starts,
    // so the drift is already there in the first round.
    ASSERT_TRUE(client.Offline_personUpdate(QStringLiteral("p2"), QStringLiteral("Robert"), QString()));

    ASSERT_NO_FATAL_FAILURE(startListener());
    ASSERT_TRUE(waitForState(QStringLiteral("hall-1"), QStringLiteral("degraded"), {"roster"}));
    const std::vector<Status> list = statuses(QStringLiteral("hall-1"));
    // Points into `list`, which therefore has to stay alive and unchanged until the last use.
    const AcceptanceCheck* roster = nullptr;
    for (const AcceptanceCheck& check : list.back().watch.checks)
        if (check.check == QLatin1String("roster"))
            roster = &check;
    ASSERT_TRUE(roster);
    EXPECT_EQ(roster->values.value(0), QStringLiteral("1 of 2 sampled person(s) differ on the terminal: p2"));
    EXPECT_EQ(sampleOf(metrics(), QStringLiteral("miravel_terminal_roster_drift"), QStringLiteral("hall-1")), 1.0);
}

TEST_F(SiteWatchTest, ASwappedTerminalIsDegradedNamingItsSerial)
{
    // The device list knows SER-swap-1 at this address; the terminal there now says SER-new.
    addTerminal(QStringLiteral("swap-1"), "127.0.41.51", QStringLiteral("pass-s"), {}, QString(), "SER-new");
    ASSERT_NO_FATAL_FAILURE(startListener());
    ASSERT_TRUE(waitForState(QStringLiteral("swap-1"), QStringLiteral("degraded"), {"callbacks", "serial"}));
    // Stays empty when no serial check is found, so the comparison below fails in that case too.
    QString detail;
    const std::vector<Status> list = statuses(QStringLiteral("swap-1"));
    for (const AcceptanceCheck& check : list.back().watch.checks)
        if (check.check == QLatin1String("serial"))
            detail = check.values.value(0);
    EXPECT_EQ(detail, QStringLiteral("the terminal says SER-new, the device list SER-swap-1"));
}

TEST_F(SiteWatchTest, ASwappedTerminalIsToldByItsHeartbeatsWithoutALogin)
{
    // Its password is refused, so only the heartbeats from its address tell that another terminal is there.
    addTerminal(QStringLiteral("swap-2"), "127.0.41.52", QStringLiteral("pass-s"), {}, QStringLiteral("wrong"),
                "SER-other");
    ASSERT_NO_FATAL_FAILURE(startListener());
    ASSERT_TRUE(
        waitForState(QStringLiteral("swap-2"), QStringLiteral("degraded"), {"callbacks", "password", "serial"}));
    QString detail;
    const std::vector<Status> list = statuses(QStringLiteral("swap-2"));
    for (const AcceptanceCheck& check : list.back().watch.checks)
        if (check.check == QLatin1String("serial"))
            detail = check.values.value(0);
    // The wording differs from the previous test, where the login worked and the terminal itself
    // gave its serial; here the evidence is the heartbeats.
    EXPECT_EQ(detail,
              QStringLiteral("heartbeats from this address carry serial SER-other, the device list SER-swap-2"));
}

TEST_F(SiteWatchTest, StatusEventsAreForwardedToPostgreSql)
{
    // Declared before the database connection, so it is destroyed after it. Both go at the end of
    // the test body, before TearDown stops the listener.
    PostgresServer server(QStringLiteral("127.0.41.100"));
    QString error;
    ASSERT_TRUE(server.init(&error)) << error.toStdString();
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    SimTerminal& gate = addTerminal(QStringLiteral("pg-1"), "127.0.41.61", QStringLiteral("pass-p"));
    ASSERT_NO_FATAL_FAILURE(startListener({{"MIRAVEL_EVENT_FORWARD", server.url()}}));
    ASSERT_TRUE(waitForState(QStringLiteral("pg-1"), QStringLiteral("ok")));
    gate.stop();
    ASSERT_TRUE(waitForAnyOf(QStringLiteral("pg-1"), QStringLiteral("down")));
    // Whichever form the sink gives the fields ([name, value] pairs or one object), the state is in them.
    pqxx::connection db(server.conninfo());
    // Opens a new transaction per poll so that rows committed in the meantime are seen; it only
    // reads, so ending without a commit loses nothing. The quotes in the pattern match down as a
    // whole JSON string, as in ["state", "down"] or {"state": "down"}.
    const auto downRows = [&] {
        pqxx::work work(db);
        return work
            .exec1("SELECT count(*) FROM miravel_events WHERE kind = 'status' AND device_key = 'SER-pg-1' AND "
                   "fields::text LIKE '%\"down\"%'")[0]
            .as<long>();
    };
    // Forwarding may lag behind the journal, hence the polling. More than one row is accepted,
    // because a change of failing checks alone writes the same state again.
    EXPECT_TRUE(waitFor([&] { return downRows() >= 1; }));
}

}  // namespace

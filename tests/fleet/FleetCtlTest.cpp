/*
 * Runs miravelctl's device list and fleet commands as separate processes and compares their exit
 * codes, JSON lines, report files and keyring entries with what simulated or scripted terminals
 * received. The fixture gives each test a data directory of its own, which is the state that one
 * command leaves for the next: devices are added first, then scanned, run or changed. SimGroup
 * terminals behave like real ones with a password, while ScriptedPeer records requests and gives a
 * fixed reply or none. Tests that store passwords use a private keyring shared by the suite, each
 * under its own service name.
 */
#include "client/TimeStamps.h"
#include "fleet/JobReport.h"
#include "fleet/KeyringPasswordStore.h"
#include "intake/EventJournal.h"
#include "sim/TerminalState.h"
#include "tests/support/KeyringSession.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/SimGroup.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <set>

namespace {

// miravelctl's devices and fleet commands as a user runs them; terminals on 127.0.12.64 to .95.
class FleetCtlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_env = QProcessEnvironment::systemEnvironment();
        // Keeps the device list and journal in this test's temporary directory, so tests neither
        // see each other's devices nor touch the user's.
        m_env.insert(QStringLiteral("MIRAVEL_DATA_DIR"), m_dir.filePath(QStringLiteral("data")));
        // A wait of 1 ms between attempts keeps the tests with unreachable terminals short.
        m_env.insert(QStringLiteral("MIRAVEL_FLEET_RETRY_BACKOFF_MS"), QStringLiteral("1"));
        // A password set in the developer's shell would otherwise reach the runs and hide a
        // missing --pass or keyring entry.
        m_env.remove(QStringLiteral("MIRAVEL_PASS"));
    }

    // Without env the fixture's m_env applies. A test that works with the keyring has to pass its
    // own environment on each call that needs it, since m_env does not point to the private
    // keyring.
    ProgramRun ctl(const QStringList& arguments, const QProcessEnvironment* env = nullptr)
    {
        return runProgram(QString::fromUtf8(MIRAVELCTL_PATH), arguments, env ? *env : m_env);
    }
    // Takes one JSON object per line and skips blank ones, such as the piece after the last
    // newline. A line that does not parse still counts, as an empty object, so the size checks in
    // the tests notice stray output.
    static QList<QJsonObject> jsonLines(const QByteArray& out)
    {
        QList<QJsonObject> lines;
        for (const QByteArray& line : out.split('\n'))
            if (!line.trimmed().isEmpty())
                lines << QJsonDocument::fromJson(line).object();
        return lines;
    }
    // Writes the same plan.json each time, so a second call in a test replaces the first plan. The
    // open is checked with EXPECT because a fatal assertion cannot return from a function that has
    // a result.
    QString writePlan(const QByteArray& text)
    {
        const QString path = m_dir.filePath(QStringLiteral("plan.json"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }
    // The assertion inside leaves this helper, not the test: after a failed add the test goes on
    // and fails again at its later checks. It runs with m_env, which is enough for adding a device
    // because no password is stored.
    void add(const QString& name, const QString& ip, const QStringList& extra = {})
    {
        const ProgramRun run = ctl(QStringList{"devices", "add", "--name", name, "--ip", ip} + extra);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    }

    // The private keyring, one for the whole binary: this process's keyring connection outlives a session.
    static void SetUpTestSuite()
    {
        s_keyring = new KeyringSession;
        QString error;
        // The outcome is kept rather than asserted here, so on a machine where the keyring cannot
        // start, the tests that need none still run.
        s_keyringStarted = s_keyring->start(&error);
        s_keyringError = error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_keyring;
        s_keyring = nullptr;
    }
    // The environment of a program that keeps its passwords under `service` in the private keyring.
    void keyringEnvironment(QProcessEnvironment& env, const QString& service)
    {
        // Returns early on failure, which leaves env without a keyring; callers therefore wrap the
        // call in ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(s_keyringStarted) << s_keyringError;
        env = s_keyring->environment();
        // Carries the data directory and the short backoff over to the keyring's environment. No
        // password comes along, as SetUp removed MIRAVEL_PASS, so a program started with this
        // environment has to find one in the keyring.
        for (const QString& key : m_env.keys())
            if (key.startsWith(QLatin1String("MIRAVEL_")))
                env.insert(key, m_env.value(key));
        env.insert(QStringLiteral("MIRAVEL_KEYRING_SERVICE"), service);
    }

    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    static KeyringSession* s_keyring;
    static bool s_keyringStarted;
    static std::string s_keyringError;
};

KeyringSession* FleetCtlTest::s_keyring = nullptr;
bool FleetCtlTest::s_keyringStarted = false;
std::string FleetCtlTest::s_keyringError;

TEST_F(FleetCtlTest, DevicesAddListRemove)
{
    add(QStringLiteral("gate"), QStringLiteral("127.0.12.64"), {"--tag", "lobby", "--tag", "west", "--port", "8091"});
    // The quotes in the name are there for the CSV check below; the missing --port is there for
    // the default.
    add(QStringLiteral("door \"back\""), QStringLiteral("127.0.12.65"));
    ProgramRun run = ctl({"devices", "list"});
    ASSERT_EQ(run.exitCode, 0);
    const QList<QJsonObject> devices = jsonLines(run.out);
    ASSERT_EQ(devices.size(), 2);
    // "gate" was added first but stands second: the list comes in order of name, and "door" sorts
    // before it.
    EXPECT_EQ(devices[1].value("name").toString(), QStringLiteral("gate"));
    EXPECT_EQ(devices[1].value("port").toInt(), 8091);
    EXPECT_EQ(devices[1].value("tags").toArray().size(), 2);

    run = ctl({"devices", "list", "--format", "csv"});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.startsWith("name,ip,port,serial,tags,note,addedUtcMs,lastSeenUtcMs,lastResult\r\n"));
    // CSV doubles a quote inside a field and puts the field in quotes, so door "back" is written
    // as "door ""back""". The port 8090 was never given.
    EXPECT_TRUE(run.out.contains("\"door \"\"back\"\"\",127.0.12.65,8090")) << run.out.toStdString();
    // The two commas after 8091 enclose the empty serial, and the tags share one field, joined by
    // a semicolon.
    EXPECT_TRUE(run.out.contains("gate,127.0.12.64,8091,,lobby;west,")) << run.out.toStdString();

    // Exit code 1 stands for a well-formed command that the list refuses, here a name already
    // taken; 2 stands for a command that is wrong in itself, as in the four lines after it.
    EXPECT_EQ(ctl({"devices", "add", "--name", "gate", "--ip", "127.0.12.66"}).exitCode, 1);
    EXPECT_EQ(ctl({"devices", "add", "--name", "x", "--ip", "not-an-address"}).exitCode, 2);
    EXPECT_EQ(ctl({"devices", "add", "--name", "x"}).exitCode, 2);
    EXPECT_EQ(ctl({"devices", "list", "--format", "xml"}).exitCode, 2);
    EXPECT_EQ(ctl({"devices", "frobnicate"}).exitCode, 2);

    EXPECT_EQ(ctl({"devices", "remove", "gate"}).exitCode, 0);
    // The same command again: a device that is no longer listed is an error, not a silent success.
    EXPECT_EQ(ctl({"devices", "remove", "gate"}).exitCode, 1);
    EXPECT_EQ(jsonLines(ctl({"devices", "list"}).out).size(), 1);
}

TEST_F(FleetCtlTest, ScanPrintsTheTerminalsOfALoopbackRange)
{
    SimGroup sims;
    std::string error;
    for (const char* host : {"127.0.12.70", "127.0.12.75"})
        ASSERT_TRUE(sims.start(host, "scan-pass", &error)) << error;
    // Listed before the scan, so this address counts as known and is asked with the password; .75
    // stays unlisted for contrast.
    add(QStringLiteral("known"), QStringLiteral("127.0.12.70"));
    // A /27 spans 32 addresses, here .64 to .95, which is the whole range this suite keeps for
    // itself.
    const ProgramRun run = ctl({"--pass", "scan-pass", "devices", "scan", "127.0.12.64/27", "--add"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QList<QJsonObject> hits = jsonLines(run.out);
    // Sorted because the order in which hosts answer is not fixed. Comparing the addresses as text
    // is enough, as they differ in one digit of equal position.
    std::sort(hits.begin(), hits.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a.value("ip").toString() < b.value("ip").toString();
    });
    ASSERT_EQ(hits.size(), 2) << run.out.toStdString();
    EXPECT_EQ(hits[0].value("ip").toString(), QStringLiteral("127.0.12.70"));
    EXPECT_EQ(hits[0].value("port").toInt(), 8090);
    EXPECT_EQ(hits[0].value("serial").toString(), QStringLiteral("SIM-70"));
    EXPECT_EQ(hits[0].value("name").toString(), QStringLiteral("known"));
    // The host nobody listed was sent no password, so its serial waits for the first run after adding it.
    EXPECT_FALSE(hits[1].contains("serial"));
    EXPECT_EQ(hits[1].value("note").toString(), QStringLiteral("serial unknown until added"));
    EXPECT_TRUE(run.err.contains("2 terminal(s) found")) << run.err.toStdString();
    // --add took the new one under its address.
    const QList<QJsonObject> devices = jsonLines(ctl({"devices", "list"}).out);
    ASSERT_EQ(devices.size(), 2);
    // In order of name the address comes first, since digits sort before the "k" of "known".
    EXPECT_EQ(devices[0].value("name").toString(), QStringLiteral("127.0.12.75"));

    EXPECT_EQ(ctl({"devices", "scan", "127.0.0.0/8"}).exitCode, 2);  // larger than a /16 without --force
    EXPECT_EQ(ctl({"devices", "scan", "127.0.12.999/24"}).exitCode, 2);
}

// A host that only says {"success":false} is no device of the list, so neither --pass nor
// MIRAVEL_PASS reaches it; the listed host next to it gets the run's password.
TEST_F(FleetCtlTest, ScanSendsNoPasswordToAHostOutsideTheDeviceList)
{
    ScriptedPeer stranger("127.0.12.66", 8090);
    stranger.setDefaultReply(ScriptedReply{200, "OK", "{\"success\":false}"});
    ScriptedPeer listed("127.0.12.67", 8090);
    // Both hosts give the same answer, so the device list is the one difference between them that
    // can decide who gets the password.
    listed.setDefaultReply(ScriptedReply{200, "OK", "{\"success\":false}"});
    add(QStringLiteral("listed"), QStringLiteral("127.0.12.67"));
    QProcessEnvironment env = m_env;
    env.insert(QStringLiteral("MIRAVEL_PASS"), QStringLiteral("env-secret"));
    // MIRAVEL_PASS is set in both rounds. The first also has --pass, which takes precedence, and
    // the second falls back to the environment. A /31 spans two addresses, exactly .66 and .67.
    for (const QStringList& arguments : {QStringList{"--pass", "flag-secret", "devices", "scan", "127.0.12.66/31"},
                                         QStringList{"devices", "scan", "127.0.12.66/31"}}) {
        const ProgramRun run = ctl(arguments, &env);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        QList<QJsonObject> hits = jsonLines(run.out);
        ASSERT_EQ(hits.size(), 2) << run.out.toStdString();
        std::sort(hits.begin(), hits.end(), [](const QJsonObject& a, const QJsonObject& b) {
            return a.value("ip").toString() < b.value("ip").toString();
        });
        EXPECT_EQ(hits[0].value("note").toString(), QStringLiteral("serial unknown until added"));
        EXPECT_EQ(hits[1].value("name").toString(), QStringLiteral("listed"));
    }
    // Without this, a stranger that was never contacted would pass the loop below with nothing
    // checked.
    ASSERT_FALSE(stranger.requests().empty());
    for (const RecordedRequest& request : stranger.requests()) {
        // The host is still asked, with an empty password: its refusal is enough to recognise a
        // terminal.
        EXPECT_EQ(request.target, "/getDeviceKey?pass=");
        EXPECT_EQ(request.body.find("secret"), std::string::npos);
    }
    // A set, because the number and order of requests do not matter, just that each round's
    // password arrived.
    std::set<std::string> sentToListed;
    for (const RecordedRequest& request : listed.requests())
        sentToListed.insert(request.target);
    EXPECT_TRUE(sentToListed.count("/getDeviceKey?pass=flag-secret"));
    EXPECT_TRUE(sentToListed.count("/getDeviceKey?pass=env-secret"));
}

// Addresses in one form only, and names and tags that a --devices selection can name.
TEST_F(FleetCtlTest, AddressesAndNamesThatCannotBeSelectedAreRefused)
{
    // Gives the cases below a name and a tag to collide with.
    add(QStringLiteral("gate"), QStringLiteral("127.0.12.68"), {"--tag", "lobby"});
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        {{"devices", "add", "--name", "x", "--ip", "127.1"}, 2, "e.g. 192.168.1.20"},
        {{"devices", "add", "--name", "x", "--ip", "10.1"}, 2, "e.g. 192.168.1.20"},
        {{"devices", "add", "--name", "x", "--ip", "127.0.0.011"}, 2, "e.g. 192.168.1.20"},
        {{"devices", "set", "gate", "--ip", "127.0.12.068"}, 2, "e.g. 192.168.1.20"},
        {{"--ip", "127.0.0.011", "openDoor"}, 2, "e.g. 192.168.1.20"},
        {{"devices", "scan", "127.0.0.011/32"}, 2, "e.g. 192.168.1.20"},
        {{"devices", "add", "--name", "all", "--ip", "127.0.12.69"}, 1, "\"all\""},
        {{"devices", "add", "--name", "a,b", "--ip", "127.0.12.69"}, 1, "comma"},
        {{"devices", "add", "--name", "lobby", "--ip", "127.0.12.69"}, 1, "tag"},
        {{"devices", "add", "--name", "x", "--ip", "127.0.12.69", "--tag", "gate"}, 1, "name of a device"},
        {{"devices", "set", "gate", "--name", "ALL"}, 1, "\"all\""},
    };
    for (const Case& c : cases) {
        const ProgramRun run = ctl(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments.join(' ').toStdString() << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.says)) << c.arguments.join(' ').toStdString() << ": " << run.err.toStdString();
    }
    const QList<QJsonObject> devices = jsonLines(ctl({"devices", "list"}).out);
    // The one device with its first address shows that no refused command left a trace, the two
    // "set" rows included.
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices[0].value("ip").toString(), QStringLiteral("127.0.12.68"));
}

TEST_F(FleetCtlTest, DevicesSetChangesWhatIsGivenAndTheKeyringFollowsARename)
{
    QProcessEnvironment env;
    ASSERT_NO_FATAL_FAILURE(keyringEnvironment(env, QStringLiteral("Miravel set test")));
    SimGroup sims;
    std::string error;
    ASSERT_TRUE(sims.start("127.0.12.71", "stored-pass", &error)) << error;
    // Added with the address .70, where no terminal runs; the set below moves it to .71, so the
    // later run can succeed only with the changed address.
    ASSERT_EQ(ctl({"devices", "add", "--name", "gate", "--ip", "127.0.12.70", "--tag", "west", "--note", "old"}, &env)
                  .exitCode,
              0);
    QProcessEnvironment withPass = env;
    // The password goes into a copy of the environment. env itself stays without one, so the run
    // further down depends on the keyring.
    withPass.insert(QStringLiteral("MIRAVEL_PASS"), QStringLiteral("stored-pass"));
    ASSERT_EQ(ctl({"devices", "set-password", "gate"}, &withPass).exitCode, 0);

    const ProgramRun set = ctl(
        {"devices", "set", "gate", "--name", "gate-2", "--ip", "127.0.12.71", "--tag", "east", "--tag", "lobby"}, &env);
    ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();
    const QList<QJsonObject> devices = jsonLines(ctl({"devices", "list"}, &env).out);
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices[0].value("name").toString(), QStringLiteral("gate-2"));
    EXPECT_EQ(devices[0].value("ip").toString(), QStringLiteral("127.0.12.71"));
    // Tags are replaced as a whole, not added to: "west" is gone.
    EXPECT_EQ(devices[0].value("tags").toArray(), (QJsonArray{"east", "lobby"}));
    EXPECT_EQ(devices[0].value("note").toString(), QStringLiteral("old"));  // not given, so kept
    // Opens the same service from the test process, to see the entries themselves rather than what
    // the program says about them.
    KeyringPasswordStore store(QStringLiteral("Miravel set test"));
    EXPECT_EQ(store.read(PasswordStore::passwordKey(QStringLiteral("gate-2"))).password, QStringLiteral("stored-pass"));
    // The rename moves the entry. One left under the old name would be picked up by a later device
    // called "gate".
    EXPECT_EQ(store.read(PasswordStore::passwordKey(QStringLiteral("gate"))).lookup, PasswordStore::Lookup::Missing);

    // The renamed device runs with its stored password, and the run fills in its serial.
    const QString plan = writePlan(R"({"steps":[{"op":"openDoor"},{"op":"getDeviceKey"}]})");
    const ProgramRun run = ctl({"fleet", "run", "--plan", plan, "--devices", "gate-2"}, &env);
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    // value(0) on an empty list gives an empty object, so a lost device shows as a wrong serial
    // and not as a crash.
    EXPECT_EQ(jsonLines(ctl({"devices", "list"}, &env).out).value(0).value("serial").toString(),
              QStringLiteral("SIM-71"));
    EXPECT_EQ(ctl({"devices", "set", "nobody", "--note", "x"}, &env).exitCode, 1);
}

// A plan is read whole before anything is sent, and the report file made before the first terminal is reached.
TEST_F(FleetCtlTest, AFaultyPlanOrReportPathSendsNothing)
{
    ScriptedPeer terminal("127.0.12.72", 8090);
    // Accepts everything, so a request sent despite a faulty plan would go through and be
    // recorded.
    terminal.setDefaultReply(ScriptedReply{200, "OK", "{\"success\":true,\"data\":\"x\"}"});
    add(QStringLiteral("t"), QStringLiteral("127.0.12.72"));
    QDir(m_dir.path()).mkpath(QStringLiteral("plans"));
    QFile outside(m_dir.filePath(QStringLiteral("outside.jpg")));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    // Exists and is readable on purpose: the plan that names it must fail because of where the
    // file lies, not because it is absent.
    outside.write("not for the terminal");
    outside.close();
    QFile big(m_dir.filePath(QStringLiteral("plans/big.jpg")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // 409600 bytes, enough to go over the photo size limit that the "big.json" case expects to be
    // named.
    big.write(QByteArray(400 * 1024, 'x'));
    big.close();
    QFile small(m_dir.filePath(QStringLiteral("plans/logo.jpg")));
    ASSERT_TRUE(small.open(QIODevice::WriteOnly));
    small.write("logo");
    small.close();
    // Puts the plans beside the pictures, because file names in a plan are resolved from the
    // plan's own folder: "logo.jpg" is found there, while "../outside.jpg" leads out of it.
    const auto planFile = [&](const char* name, const QByteArray& text) {
        const QString path = m_dir.filePath(QStringLiteral("plans/") + QLatin1String(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    };
    struct Case {
        QString plan;
        QString report;
        const char* says;
    };
    const QString good = planFile("good.json", R"({"steps":[{"op":"openDoor"}]})");
    // In six of the rows the plan is at fault; the last has a good plan and a report path in a
    // folder that does not exist. "typo.json" has its error in the second step, so a program that
    // checked step by step would already have opened the door. An empty "says" matches any message
    // and leaves the exit code as the check.
    const Case cases[] = {
        {planFile("typo.json", R"({"steps":[{"op":"openDoor"},{"op":"setConfig","arg":{"companyName":"x"}}]})"),
         {},
         "step 2: unknown key \"arg\""},
        {planFile("param.json", R"({"steps":[{"op":"setConfig","args":{"companyNam":"x"}}]})"), {}, "companyNam"},
        {planFile("ip.json", R"({"steps":[{"op":"setNetInfo","args":{"isDHCPMod":2,"ip":"10.1"}}]})"),
         {},
         "e.g. 192.168.1.20"},
        {planFile("outside.json", R"({"steps":[{"op":"changeLogo","files":{"imgBase64":"../outside.jpg"}}]})"),
         {},
         "outside the plan's folder"},
        {planFile("dir.json", R"({"steps":[{"op":"changeLogo","files":{"imgBase64":"."}}]})"), {}, ""},
        {planFile("big.json", R"({"steps":[{"op":"changeLogo","files":{"imgBase64":"big.jpg"}}]})"),
         {},
         "photo size limit"},
        {good, m_dir.filePath(QStringLiteral("no-such-folder/report.csv")), "report.csv"},
    };
    for (const Case& c : cases) {
        QStringList arguments{"--pass", "p", "fleet", "run", "--plan", c.plan};
        if (!c.report.isEmpty())
            arguments << "--report" << c.report;
        const ProgramRun run = ctl(arguments);
        EXPECT_EQ(run.exitCode, 2) << c.plan.toStdString() << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.says)) << c.plan.toStdString() << ": " << run.err.toStdString();
    }
    // Asked once after the loop, which covers all the cases, as the peer keeps the requests of
    // every run.
    EXPECT_TRUE(terminal.requests().empty());
    // A picture inside the plan's folder within the limit goes out as before.
    const ProgramRun run =
        ctl({"--pass", "p", "fleet", "run", "--plan",
             planFile("logo.json", R"({"steps":[{"op":"changeLogo","files":{"imgBase64":"logo.jpg"}}]})")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The serial is unknown, so one getDeviceKey goes first.
    ASSERT_EQ(terminal.requests().size(), 2u);
    EXPECT_NE(terminal.requests()[0].target.find("getDeviceKey"), std::string::npos);
    // The search leaves out the closing "==", so it does not depend on how the request body
    // escapes the equals sign.
    EXPECT_NE(terminal.requests()[1].body.find("bG9nbw"), std::string::npos);  // "logo" in Base64
}

// --retry-failed reads each terminal's keyring entry anew: the password stored after the refusal is sent.
TEST_F(FleetCtlTest, RetryFailedTakesThePasswordStoredSinceTheRun)
{
    QProcessEnvironment env;
    ASSERT_NO_FATAL_FAILURE(keyringEnvironment(env, QStringLiteral("Miravel retry test")));
    SimGroup sims;
    std::string error;
    // The terminal has the later password from the start; the first one stored is simply wrong.
    ASSERT_TRUE(sims.start("127.0.12.73", "later-pass", &error)) << error;
    ASSERT_EQ(ctl({"devices", "add", "--name", "k", "--ip", "127.0.12.73"}, &env).exitCode, 0);
    QProcessEnvironment withPass = env;
    withPass.insert(QStringLiteral("MIRAVEL_PASS"), QStringLiteral("first-guess"));
    ASSERT_EQ(ctl({"devices", "set-password", "k"}, &withPass).exitCode, 0);
    const QString plan = writePlan(R"({"steps":[{"op":"openDoor"},{"op":"getDeviceKey"}]})");
    const QString report = m_dir.filePath(QStringLiteral("refused.jsonl"));
    ProgramRun run = ctl({"fleet", "run", "--plan", plan, "--report", report}, &env);
    // The failure is needed: --retry-failed takes from this report which terminals to run again,
    // and without a failed row the retry would have nothing to do.
    ASSERT_EQ(run.exitCode, 1) << run.out.toStdString();
    withPass.insert(QStringLiteral("MIRAVEL_PASS"), QStringLiteral("later-pass"));
    ASSERT_EQ(ctl({"devices", "set-password", "k"}, &withPass).exitCode, 0);
    // Neither --pass nor MIRAVEL_PASS is given here, so the new password can have come from
    // nowhere but the keyring.
    run = ctl({"fleet", "run", "--plan", plan, "--retry-failed", report}, &env);
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(jsonLines(run.out).value(0).value("outcome").toString(), QStringLiteral("ok"));
}

TEST_F(FleetCtlTest, RunReportsEachTerminalAndRetriesOnlyTheFailed)
{
    SimGroup sims;
    std::string error;
    ASSERT_TRUE(sims.start("127.0.12.80", "run-pass", &error)) << error;
    // The run below uses "run-pass", so this terminal answers but refuses.
    ASSERT_TRUE(sims.start("127.0.12.81", "other-pass", &error)) << error;
    add(QStringLiteral("good"), QStringLiteral("127.0.12.80"), {"--tag", "site"});
    add(QStringLiteral("wrong"), QStringLiteral("127.0.12.81"), {"--tag", "site"});
    // No simulator is started at .95, which gives the connection failure. "elsewhere" lacks the
    // tag and must not appear in the results.
    add(QStringLiteral("gone"), QStringLiteral("127.0.12.95"), {"--tag", "site"});
    add(QStringLiteral("elsewhere"), QStringLiteral("127.0.12.94"));
    const QString plan = writePlan(R"({"steps":[{"op":"getDeviceKey"},
        {"op":"setBigScreenInfo","args":{"info":"欢迎"}},{"op":"openDoor"}]})");
    const QString report = m_dir.filePath(QStringLiteral("first.jsonl"));

    ProgramRun run = ctl({"--pass", "run-pass", "fleet", "run", "--plan", plan, "--devices", "site", "--parallel", "2",
                          "--report", report});
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    QList<QJsonObject> lines = jsonLines(run.out);
    // Standard output has one line per selected terminal, whereas the report has one row per step.
    ASSERT_EQ(lines.size(), 3) << run.out.toStdString();
    // With two terminals running in parallel the lines come in no fixed order, so they are looked
    // up by name.
    std::map<QString, QJsonObject> byName;
    for (const QJsonObject& line : lines)
        byName[line.value("terminal").toString()] = line;
    EXPECT_EQ(byName["good"].value("outcome").toString(), QStringLiteral("ok"));
    EXPECT_EQ(byName["good"].value("serial").toString(), QStringLiteral("SIM-80"));
    EXPECT_EQ(byName["wrong"].value("outcome").toString(), QStringLiteral("failed"));
    EXPECT_EQ(byName["wrong"].value("failedStep").toString(), QStringLiteral("1:getDeviceKey"));
    EXPECT_TRUE(byName["wrong"].value("rltMsg").toString().contains("wrong password"));
    EXPECT_EQ(byName["gone"].value("outcome").toString(), QStringLiteral("failed"));
    // Progress goes to standard error, which keeps standard output readable as JSON lines. A
    // terminal that cannot be reached is tried again before its step counts as failed.
    EXPECT_TRUE(run.err.contains("gone 1:getDeviceKey retrying")) << run.err.toStdString();

    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QJsonObject> rows = jsonLines(file.readAll());
    // Three terminals times three steps: steps that were not reached after a failure have a row
    // too.
    ASSERT_EQ(rows.size(), 9);
    for (const QJsonObject& row : rows)
        for (const char* key : {"terminal", "serial", "step", "outcome", "rltMsg", "durationMs"})
            EXPECT_TRUE(row.contains(QLatin1String(key))) << key;

    // The inventory remembers the last result.
    for (const QJsonObject& device : jsonLines(ctl({"devices", "list"}).out)) {
        if (device.value("name").toString() == QLatin1String("wrong")) {
            // In words, never the reply's JSON.
            const QString lastResult = device.value("lastResult").toString();
            EXPECT_TRUE(
                lastResult.startsWith(QLatin1String("failed 1:getDeviceKey: getDeviceKey refused: wrong password")))
                << lastResult.toStdString();
            EXPECT_FALSE(lastResult.contains(QLatin1Char('{'))) << lastResult.toStdString();
        }
    }

    // With the right password for it, the retry touches only what failed.
    const QString retryReport = m_dir.filePath(QStringLiteral("retry.csv"));
    // "gone" is left out by --devices, since it would fail again and turn the exit code to 1. Of
    // the two selected, "good" succeeded in the report and is passed over, and "wrong" runs again
    // with the password it accepts.
    run = ctl({"--pass", "other-pass", "fleet", "run", "--plan", plan, "--devices", "good,wrong", "--retry-failed",
               report, "--report", retryReport});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    byName.clear();
    for (const QJsonObject& line : jsonLines(run.out))
        byName[line.value("terminal").toString()] = line;
    EXPECT_EQ(byName["good"].value("outcome").toString(), QStringLiteral("skipped"));
    EXPECT_EQ(byName["wrong"].value("outcome").toString(), QStringLiteral("ok"));
    // at(1) is the second terminal started, the one at .81. The text from the plan's second step
    // has now arrived there, so the retry ran the whole plan and not just the step that had
    // failed.
    EXPECT_TRUE(QJsonDocument(sims.at(1).state().settingsSnapshot()).toJson().contains("\xe6\xac\xa2\xe8\xbf\x8e"));
    QFile csv(retryReport);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // The file name decides the format: the .jsonl report above held JSON lines, this .csv one
    // starts with a header row.
    EXPECT_TRUE(csv.readAll().startsWith("terminal,ip,serial,step,outcome,rltMsg,durationMs,attempts"));
}

TEST_F(FleetCtlTest, InterruptCancelsTheRunAndStillReports)
{
    ScriptedPeer silent("127.0.12.91", 8090);
    ScriptedReply never;
    // The connection is accepted and the request recorded, but no reply follows, so the program is
    // held in the middle of its first request.
    never.neverAnswer = true;
    silent.setDefaultReply(never);
    add(QStringLiteral("silent"), QStringLiteral("127.0.12.91"));
    const QString plan = writePlan(R"({"steps":[{"op":"openDoor"},{"op":"SetTime"}]})");
    const QString report = m_dir.filePath(QStringLiteral("cancelled.jsonl"));
    QProcessEnvironment env = m_env;
    env.insert(QStringLiteral("MIRAVEL_FLEET_READ_TIMEOUT_MS"), QStringLiteral("0"));  // only the cancel ends it
    QProcess ctlProcess;
    ctlProcess.setProcessEnvironment(env);
    ctlProcess.start(QString::fromUtf8(MIRAVELCTL_PATH),
                     {"--pass", "x", "fleet", "run", "--plan", plan, "--report", report});
    // The signal must not be sent earlier: before a request is under way there would be no step to
    // cancel, and the program might not yet handle SIGINT.
    ASSERT_EQ(silent.waitForRequests(1), 1u);
    ::kill(static_cast<pid_t>(ctlProcess.processId()), SIGINT);
    ASSERT_TRUE(ctlProcess.waitForFinished(30000));
    // An unhandled SIGINT would end the process as a crash in Qt's terms; a normal exit shows that
    // the program caught it and finished its own way.
    EXPECT_EQ(ctlProcess.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(ctlProcess.exitCode(), 1);
    const QList<QJsonObject> lines = jsonLines(ctlProcess.readAllStandardOutput());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].value("outcome").toString(), QStringLiteral("cancelled"));
    QString error;
    // Read back through JobReport, the reader's own code, so the file is shown to be complete
    // enough to serve as a report after the interrupt.
    const std::optional<JobReport> written = JobReport::read(report, &error);
    ASSERT_TRUE(written) << error.toStdString();
    ASSERT_EQ(written->steps.size(), 2);
    // The step that was under way counts as cancelled and the one never begun as not run, so the
    // two remain distinguishable in the report.
    EXPECT_EQ(written->steps[0].outcome, StepOutcome::Cancelled);
    EXPECT_EQ(written->steps[1].outcome, StepOutcome::NotRun);
}

// A single getDeviceKey fills the device list's serial of that exact address and port, and says when it
// replaces a different one; a refusal or another port leaves the list as it was.
TEST_F(FleetCtlTest, GetDeviceKeyKeepsTheSerialOfThatTerminal)
{
    SimGroup sims;
    std::string error;
    ASSERT_TRUE(sims.start("127.0.12.76", "key-pass", &error)) << error;
    // serialAfter is what the list must hold at the end, and said tells whether the program must
    // announce a replaced serial.
    struct Case {
        const char* stored;
        const char* port;
        const char* password;
        const char* serialAfter;
        bool said;
    };
    // An empty serial is filled silently, a different one is replaced with a message, and an equal
    // one needs none. In the fourth case the device is listed at port 8091 while the key is read
    // from the default 8090, so it is not the same terminal. In the fifth the refusal brings no
    // serial, and OLD-1 stays.
    const Case cases[] = {
        {"", "8090", "key-pass", "SIM-76", false},       {"OLD-1", "8090", "key-pass", "SIM-76", true},
        {"SIM-76", "8090", "key-pass", "SIM-76", false}, {"", "8091", "key-pass", "", false},
        {"OLD-1", "8090", "wrong-pass", "OLD-1", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string trace = std::string(c.stored) + " port " + c.port + " " + c.password;
        // A fresh data directory per case, data-key-1 onwards, lets every case add "door" anew; in
        // a shared one the second add would be refused as a duplicate.
        m_env.insert(QStringLiteral("MIRAVEL_DATA_DIR"), m_dir.filePath(QStringLiteral("data-key-%1").arg(++n)));
        QStringList extra{"--port", c.port};
        // An empty string means that --serial is not given at all.
        if (*c.stored)
            extra << "--serial" << c.stored;
        add(QStringLiteral("door"), QStringLiteral("127.0.12.76"), extra);
        const ProgramRun read = ctl({"--ip", "127.0.12.76", "--pass", c.password, "getDeviceKey"});
        EXPECT_EQ(read.exitCode, QLatin1String(c.password) == QLatin1String("key-pass") ? 0 : 1) << trace;
        // Compared with said in both directions, so a message where nothing was replaced fails as
        // well.
        EXPECT_EQ(read.err.contains("it is now SIM-76"), c.said) << trace << read.err.toStdString();
        if (c.said) {
            EXPECT_TRUE(read.err.contains("was OLD-1")) << read.err.toStdString();
        }
        const QList<QJsonObject> devices = jsonLines(ctl({"devices", "list"}).out);
        ASSERT_EQ(devices.size(), 1) << trace;
        EXPECT_EQ(devices[0].value("serial").toString(), QLatin1String(c.serialAfter)) << trace;
    }
    // Without a device list, the operation makes none.
    m_env.insert(QStringLiteral("MIRAVEL_DATA_DIR"), m_dir.filePath(QStringLiteral("data-key-none")));
    EXPECT_EQ(ctl({"--ip", "127.0.12.76", "--pass", "key-pass", "getDeviceKey"}).exitCode, 0);
    // The file would be created by merely opening the list for writing; a single read from a
    // terminal must not start one.
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("data-key-none/fleet.db"))));
}

TEST_F(FleetCtlTest, UsageErrorsExitTwo)
{
    // With a device present, the commands below cannot fail just because the list is empty.
    add(QStringLiteral("a"), QStringLiteral("127.0.12.90"));
    const QString bad = writePlan(R"({"steps":[{"op":"noSuchOperation"}]})");
    const QString wrongKind = m_dir.filePath(QStringLiteral("kind.json"));
    QFile kind(wrongKind);
    ASSERT_TRUE(kind.open(QIODevice::WriteOnly));
    // The operation exists but the value is a word it does not accept, in contrast to the unknown
    // operation in the other plan.
    kind.write(R"({"steps":[{"op":"setScreenOrt","args":{"orientation":"sideways"}}]})");
    kind.close();
    // They cover a missing plan option, faulty or absent files, a selection that names nobody, a
    // parallel count of zero and an unknown subcommand. Each must end with 2 before any terminal
    // is tried.
    const QList<QStringList> cases{
        {"fleet", "run"},
        {"fleet", "run", "--plan", bad},
        {"fleet", "run", "--plan", wrongKind},
        {"fleet", "run", "--plan", m_dir.filePath("missing.json")},
        {"fleet", "run", "--plan", bad, "--devices", "nobody"},
        {"fleet", "time-sync", "--parallel", "0"},
        {"fleet", "time-sync", "--retry-failed", m_dir.filePath("missing.jsonl")},
        {"fleet", "sideways"},
    };
    for (const QStringList& arguments : cases) {
        const ProgramRun run = ctl(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments.join(' ').toStdString() << ": " << run.err.toStdString();
        // No result line may appear, because a script reading the output would take it for a
        // terminal that was run.
        EXPECT_TRUE(run.out.isEmpty());
    }
}

TEST_F(FleetCtlTest, TimeSyncAndCallbacksAtThisPc)
{
    SimGroup sims;
    std::string error;
    ASSERT_TRUE(sims.start("127.0.12.85", "p", &error)) << error;
    ASSERT_TRUE(sims.start("127.0.12.84", "p", &error)) << error;
    // The serial is given up front so that it agrees with the deviceKey of the heartbeat written
    // below.
    add(QStringLiteral("t"), QStringLiteral("127.0.12.85"), {"--serial", "SIM-85"});
    add(QStringLiteral("unheard"), QStringLiteral("127.0.12.84"));
    // The journal heard a heartbeat from "t" whose clock ran 5 s ahead of this PC's.
    {
        EventJournal journal;
        QString journalError;
        ASSERT_TRUE(journal.open(m_dir.filePath(QStringLiteral("data/events.db")), &journalError))
            << journalError.toStdString();
        EventRecord heartbeat;
        heartbeat.receivedUtcMs = QDateTime::currentMSecsSinceEpoch();
        heartbeat.kind = QStringLiteral("heartbeat");
        heartbeat.peer = QStringLiteral("127.0.12.85");
        heartbeat.deviceKey = QStringLiteral("SIM-85");
        // Built with DateTimeToUnixMs, the conversion for terminal clocks, from the moment of
        // receipt. Adding 5000 ms makes the difference between the two times exactly 5000,
        // whatever the time zone of the PC.
        heartbeat.deviceTime = QString::number(
            DateTimeToUnixMs(QDateTime::fromMSecsSinceEpoch(heartbeat.receivedUtcMs, Qt::LocalTime)) + 5000);
        ASSERT_TRUE(journal.append(heartbeat, &journalError)) << journalError.toStdString();
    }
    ProgramRun run = ctl({"--pass", "p", "fleet", "time-sync"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    std::map<QString, QJsonObject> byName;
    for (const QJsonObject& line : jsonLines(run.out))
        byName[line.value("terminal").toString()] = line;
    EXPECT_EQ(byName["t"].value("clockOffsetMs").toInteger(), 5000) << run.out.toStdString();
    // With no heartbeat in the journal the field is absent. A value of 0 would claim that the
    // clock was compared and found right.
    EXPECT_FALSE(byName["unheard"].contains("clockOffsetMs"));
    EXPECT_EQ(byName["unheard"].value("outcome").toString(), QStringLiteral("ok"));
    // No listener serves 9977 here: refused, then sent when forced, and said to be unverified.
    run = ctl({"--pass", "p", "fleet", "callbacks", "--listener-port", "9977"});
    EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
    run = ctl({"--pass", "p", "fleet", "callbacks", "--listener-port", "9977", "--force"});
    // The terminals took the addresses, yet the exit code is 1, so that a script does not mistake
    // unverified callbacks for working ones.
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("\"callbacks\":\"unserved\"")) << run.out.toStdString();
    const QByteArray settings = QJsonDocument(sims.at(0).state().settingsSnapshot()).toJson(QJsonDocument::Compact);
    // The terminal on loopback sees this PC as 127.0.0.1.
    EXPECT_TRUE(settings.contains("http://127.0.0.1:9977/attendance")) << settings.toStdString();
    EXPECT_TRUE(settings.contains("http://127.0.0.1:9977/heartbeat"));
    EXPECT_TRUE(settings.contains("http://127.0.0.1:9977/imgreg"));

    // A listener bound to one address is the only place the terminals can reach it.
    QProcessEnvironment bound = m_env;
    // Goes into a copy, so the setting is confined to the one call below.
    bound.insert(QStringLiteral("MIRAVEL_LISTENER_HOST"), QStringLiteral("127.0.12.83"));
    run = ctl({"--pass", "p", "fleet", "callbacks", "--force"}, &bound);
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    for (size_t i = 0; i < 2; ++i) {
        const QJsonObject got = sims.at(i).state().settingsSnapshot();
        EXPECT_EQ(got.value("identifyCallBack").toString(), QStringLiteral("http://127.0.12.83:9901/attendance"));
        EXPECT_EQ(got.value("heartBeat").toString(), QStringLiteral("http://127.0.12.83:9901/heartbeat"));
        EXPECT_EQ(got.value("imgRegCallBack").toString(), QStringLiteral("http://127.0.12.83:9901/imgreg"));
    }
}

TEST_F(FleetCtlTest, NewPasswordReachesTheKeyringOnlyWhereTheTerminalTookIt)
{
    QProcessEnvironment env;
    ASSERT_NO_FATAL_FAILURE(keyringEnvironment(env, QStringLiteral("Miravel ctl test")));

    SimGroup sims;
    std::string error;
    ASSERT_TRUE(sims.start("127.0.12.86", "old-pass", &error)) << error;
    // The keyring will hold "old-pass" for this device, which the terminal does not accept, so its
    // password change must fail.
    ASSERT_TRUE(sims.start("127.0.12.87", "not-what-we-think", &error)) << error;
    // add() uses m_env, and set-password below uses the keyring's environment. Both see the same
    // device list because keyringEnvironment copies the data directory.
    add(QStringLiteral("takes"), QStringLiteral("127.0.12.86"));
    add(QStringLiteral("refuses"), QStringLiteral("127.0.12.87"));
    QProcessEnvironment withPass = env;
    withPass.insert(QStringLiteral("MIRAVEL_PASS"), QStringLiteral("old-pass"));
    for (const char* name : {"takes", "refuses"})
        ASSERT_EQ(ctl({"devices", "set-password", name}, &withPass).exitCode, 0);

    // Starts from env and not from withPass, so the old password that authorises the change comes
    // from each device's keyring entry.
    QProcessEnvironment withNew = env;
    withNew.insert(QStringLiteral("MIRAVEL_NEW_PASS"), QStringLiteral("new-pass"));
    const ProgramRun run = ctl({"fleet", "new-password"}, &withNew);
    // One terminal refused, which is enough for exit code 1 although the other one was changed.
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    std::map<QString, QJsonObject> byName;
    for (const QJsonObject& line : jsonLines(run.out))
        byName[line.value("terminal").toString()] = line;
    EXPECT_EQ(byName["takes"].value("keyring").toString(), QStringLiteral("updated"));
    // The field is absent where the entry was left alone.
    EXPECT_FALSE(byName["refuses"].contains("keyring"));

    KeyringPasswordStore store(QStringLiteral("Miravel ctl test"));
    EXPECT_EQ(store.read(PasswordStore::passwordKey(QStringLiteral("takes"))).password, QStringLiteral("new-pass"));
    // Overwriting this entry would lose the stored password for a terminal that never took the new
    // one.
    EXPECT_EQ(store.read(PasswordStore::passwordKey(QStringLiteral("refuses"))).password, QStringLiteral("old-pass"));
    // Asks the terminal itself, so the keyring and the device are known to agree and not just the
    // program's report.
    EXPECT_TRUE(sims.at(0).state().passwordMatches(QStringLiteral("new-pass")));

    // The stored password is what the next run uses.
    const QString plan = writePlan(R"({"steps":[{"op":"openDoor"}]})");
    // env has no password, so success here means that the updated entry was read and accepted.
    const ProgramRun next = ctl({"fleet", "run", "--plan", plan, "--devices", "takes"}, &env);
    EXPECT_EQ(next.exitCode, 0) << next.out.toStdString();
    // Removing the device takes its password out of the keyring.
    EXPECT_EQ(ctl({"devices", "remove", "takes"}, &env).exitCode, 0);
    // A leftover entry would be used for the next device added under the same name.
    EXPECT_EQ(store.read(PasswordStore::passwordKey(QStringLiteral("takes"))).lookup, PasswordStore::Lookup::Missing);
}

}  // namespace

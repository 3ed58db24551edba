/*
 * Drives the miravelctl program as a child process against simulated terminals and a real listener
 * process, and checks exit codes, JSON lines, stored results and written reports. A test first
 * builds its site with setUpSite, which starts the simulators and registers them through the
 * program itself, then runs commands with ctl and reads their output with byTerminal and results.
 * The child processes and the test's own stores meet in one temporary data directory. Heartbeats
 * and recognitions go from simulator to listener to events.db, so helpers poll that journal. Order
 * matters: a recognition counts as proof only if it came after the callbacks were last set.
 */
#include "fleet/CallbackCheck.h"
#include "history/AcceptanceStore.h"
#include "intake/EventJournal.h"
#include "roster/RosterStore.h"
#include "sim/SimLog.h"
#include "sim/SimTerminal.h"
#include "sim/TerminalState.h"
#include "tests/support/ProgramRun.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <map>

namespace {

// A site on 127.0.22.x with a listener journaling on 127.0.0.1:9962, set up as an installer does it through
// miravelctl: devices added, callbacks pointed at the listener, heartbeats every second.
constexpr int kListenerPort = 9962;
// The password the commands pass with --pass. A terminal whose own password differs, such as
// "locked", is still set up with its own one and then refuses the check.
const char* const kSitePassword = "site-pass";

// Rows are written as positional initialisers, so the order of the fields matters; a row may leave
// out the last one, which then defaults to sending heartbeats. A row without a password is still
// added to the device list, which is how a missing terminal is modelled.
struct SiteTerminal {
    const char* name;
    // The tests give every terminal a loopback address of its own, because setUpSite sets no port
    // and the simulators therefore share one port number.
    const char* ip;
    const char* password;  // the terminal's own; nullptr: nothing at that address
    // With nullptr the device is added without --serial, which leaves room for the check to store
    // the serial it reads.
    const char* storedSerial;  // what the device list holds
    bool callbacksHere;  // the callbacks point at this PC's listener (else at a port nobody serves)
    bool heartbeats = true;  // the terminal sends heartbeats (every second)
};

// Each test gets a fresh directory, and so its own device list, roster, journal and acceptance
// store, plus its own listener process. The listener port is fixed, so two of these tests can't
// run at the same time on one machine.
class AcceptanceCtlTest : public ::testing::Test {
protected:
    // The listener has to be up before any site is built, because setting callbacks is verified by
    // a heartbeat that comes through it. A failed ASSERT here keeps the test body from running,
    // while TearDown still runs.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_data = m_dir.filePath(QStringLiteral("data"));
        QDir().mkpath(m_data);
        // Set in the test process as well as in m_env, because the tests open stores themselves
        // through AcceptanceStore::defaultPath and RosterStore::openDefault and must reach the
        // same data as the child processes.
        qputenv("MIRAVEL_DATA_DIR", m_data.toUtf8());
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("MIRAVEL_DATA_DIR"), m_data);
        // Names a file that is not created in the fresh directory, so that settings on the
        // developer's machine don't change the results.
        m_env.insert(QStringLiteral("MIRAVEL_SETTINGS"), m_dir.filePath(QStringLiteral("none.ini")));
        m_env.insert(QStringLiteral("MIRAVEL_LISTENER_HOST"), QStringLiteral("127.0.0.1"));
        m_env.insert(QStringLiteral("MIRAVEL_LISTENER_PORT"), QString::number(kListenerPort));
        // One attempt without a pause keeps a missing terminal from slowing down each command that
        // tries it.
        m_env.insert(QStringLiteral("MIRAVEL_FLEET_RETRY_ATTEMPTS"), QStringLiteral("1"));
        m_env.insert(QStringLiteral("MIRAVEL_FLEET_RETRY_BACKOFF_MS"), QStringLiteral("0"));
        // The report test looks for this very figure: the missing terminal is described there as
        // not answering within 1000 ms. Change both together.
        m_env.insert(QStringLiteral("MIRAVEL_FLEET_CONNECT_TIMEOUT_MS"), QStringLiteral("1000"));
        // With a heartbeat every 1000 ms, 3000 ms leaves room for about three of them, while a
        // terminal that sends none still ends the wait soon.
        m_env.insert(QStringLiteral("MIRAVEL_CALLBACK_VERIFY_MS"), QStringLiteral("3000"));
        // A password left in the developer's shell would otherwise reach the children and could
        // hide a command that was given none.
        m_env.remove(QStringLiteral("MIRAVEL_PASS"));

        m_listener.setProcessEnvironment(m_env);
        m_listener.start(QStringLiteral(MIRAVELCTL_PATH),
                         {"listen", "--host", "127.0.0.1", "--port", QString::number(kListenerPort), "--journal",
                          m_data + QStringLiteral("/events.db")});
        ASSERT_TRUE(m_listener.waitForStarted());
        // A started process need not be listening yet; its first output is taken as the sign that
        // it is. Without this wait the first callbacks could be judged against a port that isn't
        // open.
        ASSERT_TRUE(m_listener.waitForReadyRead(10000)) << "the listener did not start";
    }
    void TearDown() override
    {
        // The simulators stop first, so that they no longer send to a listener that is going away.
        // It also matters for the counters: the log callbacks write to m_requests, which is
        // declared last and therefore destroyed before the simulators.
        for (auto& [name, sim] : m_sims)
            sim->stop();
        m_listener.terminate();
        m_listener.waitForFinished(5000);
    }

    // Blocks until the command has ended and returns its exit code and both outputs. Tests that
    // must act while a command is still running start their own QProcess with m_env instead.
    ProgramRun ctl(const QStringList& arguments)
    {
        return runProgram(QStringLiteral(MIRAVELCTL_PATH), arguments, m_env, QString(), 120000);
    }

    // Goes through the rows in order: start the simulator, add the device, set its callbacks. It
    // finishes by waiting for heartbeats, so a test begins with a site that is already reporting.
    // It returns void because the ASSERT macros need that.
    void setUpSite(const std::vector<SiteTerminal>& site)
    {
        for (const SiteTerminal& terminal : site) {
            if (terminal.password) {
                SimOptions options;
                options.host = terminal.ip;
                options.password = terminal.password;
                // The serial is derived from the name, "good" giving "SER-good". The journal
                // lookups and the expected serials in the tests rely on this same rule, so it
                // can't be changed here alone.
                options.deviceKey = std::string("SER-") + terminal.name;
                options.heartbeatInterval = std::chrono::milliseconds(terminal.heartbeats ? 1000 : 0);
                // A copy, because the callback below lives as long as the fixture, while the row
                // it comes from is often part of a temporary list that is gone once this method
                // returns.
                const std::string name = terminal.name;
                auto log = std::make_unique<SimLog>([this, name](const std::string& line) {
                    // rfind with position 0 can match only at the start, so this is a prefix test:
                    // lines beginning with "HTTP " are counted as requests, other log lines are
                    // not.
                    if (line.rfind("HTTP ", 0) == 0)
                        ++m_requests[name];
                });
                // The simulator gets a plain pointer to the log. Moving the unique_ptr into m_logs
                // below doesn't move the SimLog itself, so the pointer stays valid.
                auto sim = std::make_unique<SimTerminal>(options, log.get());
                std::string error;
                ASSERT_TRUE(sim->start(&error)) << error;
                m_logs.push_back(std::move(log));
                m_sims[terminal.name] = std::move(sim);
            }
            // The device is added even when nothing runs at its address; the check must report
            // such a terminal, not skip it.
            QStringList add{"devices", "add", "--name", terminal.name, "--ip", terminal.ip};
            if (terminal.storedSerial)
                add << "--serial" << terminal.storedSerial;
            ASSERT_EQ(ctl(add).exitCode, 0);
            // Callbacks can't be sent to a terminal that isn't there, so a "gone" row ends here.
            if (!terminal.password)
                continue;
            // The terminal's own password is used, so that even "locked" gets its callbacks. Port
            // 9 needs --force, since a port without a listener is refused before anything is sent.
            const ProgramRun set = terminal.callbacksHere
                ? ctl({"--pass", terminal.password, "fleet", "callbacks", "--devices", terminal.name})
                : ctl({"--pass", terminal.password, "fleet", "callbacks", "--devices", terminal.name, "--listener-port",
                       "9", "--force"});
            // Callbacks sent anyway to a port nobody serves, or a terminal whose heartbeats never come, are not
            // verified.
            ASSERT_EQ(set.exitCode, terminal.callbacksHere && terminal.heartbeats ? 0 : 1)
                << set.out.toStdString() << set.err.toStdString();
        }
        // Each terminal pointed here has been heard since its callbacks were set.
        for (const SiteTerminal& terminal : site) {
            // The time is taken now, so a heartbeat journaled earlier doesn't count and the wait
            // lasts until the next one, about a second. Rows that can't deliver one are left out,
            // as they would use up the whole wait.
            if (terminal.password && terminal.callbacksHere && terminal.heartbeats) {
                ASSERT_TRUE(heartbeatAfter(std::string("SER-") + terminal.name, QDateTime::currentMSecsSinceEpoch()))
                    << terminal.name;
            }
        }
    }

    // A test recognition at the terminal, once the listener has journaled it.
    bool recognitionArrives(const std::string& terminal)
    {
        // Taken before the recognition is triggered; taken afterwards, it could lie later than the
        // event and the query would miss it.
        const qint64 since = QDateTime::currentMSecsSinceEpoch();
        m_sims.at(terminal)->recognize(QStringLiteral("10001"));
        return eventAfter("attendance", "SER-" + terminal, since);
    }

    bool heartbeatAfter(const std::string& deviceKey, qint64 sinceUtcMs)
    {
        return eventAfter("heartbeat", deviceKey, sinceUtcMs);
    }

    // Opens the journal the listener process is writing and asks it again until an event of this
    // kind and device shows up. It returns false both when the journal can't be opened and when
    // the time runs out, so callers can't tell the two apart.
    bool eventAfter(const char* kind, const std::string& deviceKey, qint64 sinceUtcMs)
    {
        EventJournal journal;
        QString error;
        if (!journal.open(m_data + QStringLiteral("/events.db"), &error))
            return false;
        EventFilter filter;
        filter.kind = QString::fromLatin1(kind);
        filter.deviceKey = QString::fromStdString(deviceKey);
        filter.sinceUtcMs = sinceUtcMs;
        // 200 rounds with a 50 ms pause give about 10 seconds, well above the one-second heartbeat
        // interval.
        for (int i = 0; i < 200; ++i) {
            if (!journal.query(filter).empty())
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    // The program prints one JSON object per line. A line that isn't JSON gives an empty object
    // and lands under the empty name, and a second line for the same terminal replaces the first.
    // Comparing the size of the map with the site therefore reveals missing and stray lines.
    static std::map<QString, QJsonObject> byTerminal(const QByteArray& out)
    {
        std::map<QString, QJsonObject> lines;
        for (const QByteArray& line : out.split('\n'))
            if (!line.trimmed().isEmpty()) {
                const QJsonObject object = QJsonDocument::fromJson(line).object();
                lines[object.value("terminal").toString()] = object;
            }
        return lines;
    }
    // Each check's "ok" as text: "true", "false" or "null".
    static std::map<std::string, std::string> results(const QJsonObject& line)
    {
        std::map<std::string, std::string> checks;
        for (const QJsonValue& value : line.value("checks").toArray()) {
            // A missing "ok" is undefined rather than null in Qt's JSON, so it comes out as
            // "false", not as "null".
            const QJsonValue ok = value.toObject().value("ok");
            checks[value.toObject().value("check").toString().toStdString()] = ok.isNull() ? "null"
                : ok.toBool()                                                              ? "true"
                                                                                           : "false";
        }
        return checks;
    }
    // Returns the first entry with that name, or an empty object when there is none; reading
    // "hint" or "detail" from that gives an empty string.
    static QJsonObject check(const QJsonObject& line, const QString& name)
    {
        for (const QJsonValue& value : line.value("checks").toArray())
            if (value.toObject().value("check").toString() == name)
                return value.toObject();
        return {};
    }

    // Declared first and so destroyed last, which keeps the directory in place until the processes
    // and simulators declared after it are gone.
    QTemporaryDir m_dir;
    QString m_data;
    QProcessEnvironment m_env;
    QProcess m_listener;
    // Declared before m_sims so that the logs outlive the simulators that hold plain pointers to
    // them.
    std::vector<std::unique_ptr<SimLog>> m_logs;
    std::map<std::string, std::unique_ptr<SimTerminal>> m_sims;
    // Requests seen per terminal, counted from the log lines. The counters are atomic, so a
    // callback on another thread can count while the test reads.
    std::map<std::string, std::atomic<int>> m_requests;
};

// One healthy terminal and four with one fault each are checked in a single run, to show that a
// fault fails its own check and leaves unrelated ones alone. Checks that depend on the failed one
// become "null", not "false".
TEST_F(AcceptanceCtlTest, EachFaultFailsItsOwnCheck)
{
    const std::vector<SiteTerminal> site = {
        {"good", "127.0.22.10", kSitePassword, nullptr, true},
        {"locked", "127.0.22.11", "another-pass", nullptr, true},
        {"gone", "127.0.22.12", nullptr, nullptr, true},
        {"swapped", "127.0.22.13", kSitePassword, "SER-someone-else", true},
        {"elsewhere", "127.0.22.14", kSitePassword, nullptr, false},
    };
    setUpSite(site);
    // Setting up the site already sent requests to this terminal with its right password. The
    // count starts again here so that it covers the check alone.
    m_requests["locked"] = 0;

    const ProgramRun run = ctl({"--pass", kSitePassword, "fleet", "check", "--no-roster", "--report",
                                m_dir.filePath(QStringLiteral("check.csv"))});
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    const std::map<QString, QJsonObject> lines = byTerminal(run.out);
    // The lookups with at() below throw on a missing terminal, so the number of lines is settled
    // first.
    ASSERT_EQ(lines.size(), site.size()) << run.out.toStdString();

    // What fails for each terminal, and what is not judged; every other check passes.
    const std::map<QString, std::map<std::string, std::string>> expected = {
        {"good", {{"events", "null"}}},
        {"locked", {{"password", "false"}, {"serial", "null"}, {"roster", "null"}, {"events", "null"}}},
        {"gone",
         {{"reachable", "false"},
          {"terminal", "null"},
          {"password", "null"},
          {"serial", "null"},
          {"roster", "null"},
          {"callbacks", "false"},
          {"clock", "null"},
          {"events", "null"}}},
        {"swapped", {{"serial", "false"}, {"events", "null"}}},
        {"elsewhere", {{"callbacks", "false"}, {"clock", "null"}, {"events", "null"}}},
    };
    // The expected map starts with all nine checks "true" and the listed faults overwrite some.
    // For "swapped" that leaves seven "true", serial "false" and events "null"; for "gone" eight
    // are overwritten and only photos stays "true". Comparing whole maps also catches a check that
    // is added or dropped.
    for (const auto& [terminal, faults] : expected) {
        const QJsonObject& line = lines.at(terminal);
        std::map<std::string, std::string> want;
        for (const char* name :
             {"reachable", "terminal", "password", "serial", "clock", "callbacks", "events", "roster", "photos"})
            want[name] = "true";
        for (const auto& [name, ok] : faults)
            want[name] = ok;
        EXPECT_EQ(results(line), want) << terminal.toStdString() << ": " << run.out.toStdString();
        // A check not judged is no proof: the good terminal without a recognition is incomplete, not passed.
        EXPECT_EQ(line.value("passed").toBool(), false) << terminal.toStdString();
        // One "false" makes a terminal failed, while "null" alone makes it incomplete. "good" has
        // just events as "null", and the other four each have at least one "false".
        EXPECT_EQ(line.value("result").toString(), terminal == "good" ? "incomplete" : "failed")
            << terminal.toStdString();
        EXPECT_EQ(line.value("noRoster").toBool(), true);
        EXPECT_EQ(line.value("ip").toString().isEmpty(), false);
        EXPECT_GT(line.value("checkedAt").toDouble(), 0);
    }
    // The refused terminal got the one login and nothing after it.
    EXPECT_EQ(m_requests["locked"], 1);
    EXPECT_TRUE(check(lines.at("locked"), "password").value("hint").toString().contains("lock"));
    // Port 9 is the one setUpSite forced for this row, so the detail must quote the address
    // actually read from the terminal.
    EXPECT_TRUE(check(lines.at("elsewhere"), "callbacks").value("detail").toString().contains(":9/heartbeat"));
    // The detail has to name the serial the terminal reported, not just the stored one, or an
    // installer couldn't tell which device is standing there.
    EXPECT_TRUE(check(lines.at("swapped"), "serial").value("detail").toString().contains("SER-swapped"));
    EXPECT_FALSE(check(lines.at("good"), "events").value("hint").toString().isEmpty());

    // The serial read is stored where none was, and a wrong one is left for the installer to judge.
    const ProgramRun list = ctl({"devices", "list"});
    EXPECT_TRUE(list.out.contains("\"serial\":\"SER-good\"")) << list.out.toStdString();
    EXPECT_TRUE(list.out.contains("\"serial\":\"SER-someone-else\"")) << list.out.toStdString();

    // Every check is kept with its time, and the report file has a row per check.
    AcceptanceStore store;
    QString error;
    ASSERT_TRUE(store.open(AcceptanceStore::defaultPath(), &error)) << error.toStdString();
    const std::optional<TerminalAcceptance> kept = store.newest(QStringLiteral("swapped"));
    ASSERT_TRUE(kept);
    // JSON numbers are doubles, which hold milliseconds since 1970 exactly, so the printed and the
    // stored time can be compared for equality.
    EXPECT_EQ(kept->checkedAtUtcMs, qint64(lines.at("swapped").value("checkedAt").toDouble()));
    ASSERT_EQ(kept->checks.size(), 9);
    EXPECT_EQ(kept->find(QStringLiteral("serial"))->ok, std::optional<bool>(false));
    QFile csv(m_dir.filePath(QStringLiteral("check.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // A header plus nine checks for each of five terminals gives 1 + 45 = 46 line ends, the last
    // row's included.
    EXPECT_EQ(csv.readAll().count("\r\n"), 1 + 9 * 5);
}

// The command has to be caught in the middle of its wait, so it runs as a QProcess of its own
// rather than through ctl, which returns only at the end.
TEST_F(AcceptanceCtlTest, ATestRecognitionDuringTheWaitPassesEvents)
{
    setUpSite({{"good", "127.0.22.20", kSitePassword, nullptr, true}});
    // A recognition before the callbacks were set proves nothing; one now, during the wait, does.
    QProcess check;
    check.setProcessEnvironment(m_env);
    // waitForReadyRead watches the current read channel. The notice about the wait goes to
    // standard error, so without this line the loop below would watch the wrong stream.
    check.setReadChannel(QProcess::StandardError);
    check.start(QStringLiteral(MIRAVELCTL_PATH),
                {"--pass", kSitePassword, "fleet", "check", "--no-roster", "--wait-event", "60"});
    ASSERT_TRUE(check.waitForStarted());
    QByteArray err;
    // Output can arrive in pieces, so it is collected until the notice is complete enough to
    // recognise. The loop also ends when the process exits or stays silent for 60 seconds, and the
    // assertion below then shows what did arrive.
    while (!err.contains("waiting up to") && check.waitForReadyRead(60000))
        err += check.readAllStandardError();
    ASSERT_TRUE(err.contains("waiting up to 60 s for a test recognition on: good")) << err.toStdString();
    // Triggered only after the notice was seen, so the recognition falls inside the wait.
    m_sims.at("good")->recognize(QStringLiteral("10001"));
    ASSERT_TRUE(check.waitForFinished(60000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardError().toStdString();
    // QProcess buffers both streams, so standard output can still be read whole although the read
    // channel was set to standard error.
    const QByteArray out = check.readAllStandardOutput();
    ASSERT_EQ(byTerminal(out).count("good"), 1u) << out.toStdString();
    const QJsonObject line = byTerminal(out).at("good");
    EXPECT_EQ(line.value("passed").toBool(), true);
    EXPECT_EQ(line.value("result").toString(), "passed");
    // With --no-roster the roster and photos checks count as "true" too, so no check may be left
    // "null" here.
    for (const auto& [name, ok] : results(line))
        EXPECT_EQ(ok, "true") << name;
}

// SIGTERM during the wait ends the check at once; the terminals already checked are kept and reported.
TEST_F(AcceptanceCtlTest, ASignalDuringTheWaitKeepsTheCheckedTerminals)
{
    setUpSite({{"good", "127.0.22.60", kSitePassword, nullptr, true}, {"gone", "127.0.22.61", nullptr, nullptr, true}});
    const QString reportPath = m_dir.filePath(QStringLiteral("check.csv"));
    QProcess check;
    check.setProcessEnvironment(m_env);
    check.setReadChannel(QProcess::StandardError);
    // An hour of waiting is far beyond the 60 seconds allowed below, so the process can finish in
    // time only because the signal cut the wait short.
    check.start(QStringLiteral(MIRAVELCTL_PATH),
                {"--pass", kSitePassword, "fleet", "check", "--wait-event", "3600", "--report", reportPath});
    ASSERT_TRUE(check.waitForStarted());
    QByteArray err;
    while (!err.contains("waiting up to") && check.waitForReadyRead(60000))
        err += check.readAllStandardError();
    // The unreachable terminal isn't waited for, so the notice names "good" first and directly
    // after "on: ".
    ASSERT_TRUE(err.contains("for a test recognition on: good")) << err.toStdString();
    ::kill(static_cast<pid_t>(check.processId()), SIGTERM);
    ASSERT_TRUE(check.waitForFinished(60000));
    // A process killed by SIGTERM would be reported as CrashExit; NormalExit shows that the
    // program handled the signal and finished its work.
    EXPECT_EQ(check.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(check.exitCode(), 1);
    const std::map<QString, QJsonObject> lines = byTerminal(check.readAllStandardOutput());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(results(lines.at("good")).at("password"), "true");
    EXPECT_EQ(results(lines.at("gone")).at("reachable"), "false");

    AcceptanceStore store;
    QString error;
    ASSERT_TRUE(store.open(AcceptanceStore::defaultPath(), &error)) << error.toStdString();
    for (const char* terminal : {"good", "gone"}) {
        const std::optional<TerminalAcceptance> kept = store.newest(QString::fromLatin1(terminal));
        ASSERT_TRUE(kept) << terminal;
        EXPECT_EQ(kept->checks.size(), 9) << terminal;
    }
    EXPECT_EQ(store.newest(QStringLiteral("good"))->find(QStringLiteral("reachable"))->ok, std::optional<bool>(true));
    QFile csv(reportPath);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QByteArray rows = csv.readAll();
    // A header and nine rows for each of two terminals, 1 + 18 = 19.
    EXPECT_EQ(rows.count("\r\n"), 1 + 9 * 2);
    EXPECT_TRUE(rows.contains("good,127.0.22.60")) << rows.toStdString();
}

// Roster and photos are shown to fail independently: first a person missing on the terminal fails
// the roster alone, then, after a sync, a rejected photo fails the photos alone.
TEST_F(AcceptanceCtlTest, RosterDriftAndRejectedPhotosFail)
{
    setUpSite({{"good", "127.0.22.30", kSitePassword, nullptr, true}});
    {
        // The store lives in its own block so that it is closed before the command below opens the
        // same data from another process.
        QString error;
        std::unique_ptr<RosterStore> roster = RosterStore::openDefault(&error);
        ASSERT_TRUE(roster) << error.toStdString();
        RosterPerson newcomer;
        newcomer.id = QStringLiteral("P1");
        newcomer.name = QStringLiteral("张三");
        // Marked as passed so that the photos check has nothing to object to and the first run
        // fails for the roster alone.
        newcomer.checkState = CheckState::Ok;
        ASSERT_TRUE(roster->save({newcomer}, &error)) << error.toStdString();
    }
    ProgramRun run = ctl({"--pass", kSitePassword, "fleet", "check"});
    EXPECT_EQ(run.exitCode, 1);
    QJsonObject line = byTerminal(run.out).at("good");
    EXPECT_EQ(results(line).at("roster"), "false") << run.out.toStdString();
    EXPECT_TRUE(check(line, "roster").value("detail").toString().startsWith("1 to create")) << run.out.toStdString();
    EXPECT_EQ(results(line).at("photos"), "true");

    // Synced, the roster plans no change; a photo the checks rejected still fails the photos.
    ASSERT_EQ(ctl({"--pass", kSitePassword, "roster", "sync"}).exitCode, 0);
    {
        QString error;
        std::unique_ptr<RosterStore> roster = RosterStore::openDefault(&error);
        ASSERT_TRUE(roster);
        // The stored person is read back and edited, so the fields not touched here keep their
        // values and nothing but the photo's verdict changes.
        std::optional<RosterPerson> person = roster->person(QStringLiteral("P1"));
        ASSERT_TRUE(person);
        person->checkState = CheckState::Rejected;
        person->checkNotes = {RosterNote{RosterNote::NoFace, {}}};
        ASSERT_TRUE(roster->save({*person}, &error)) << error.toStdString();
    }
    run = ctl({"--pass", kSitePassword, "fleet", "check"});
    line = byTerminal(run.out).at("good");
    // No sync follows the edit, yet the roster still matches: a changed photo verdict alone is not
    // a difference to the terminal.
    EXPECT_EQ(results(line).at("roster"), "true") << run.out.toStdString();
    EXPECT_EQ(results(line).at("photos"), "false");
    EXPECT_TRUE(check(line, "photos").value("detail").toString().contains("P1"));
}

// Proof or nothing: without a recognition since the callbacks were set the terminal is incomplete (exit 1), an
// empty roster is not judged, and only a recognition and a site declared without enrolment pass it.
TEST_F(AcceptanceCtlTest, OnlyProofPasses)
{
    // The four checks below build on one another, each changing one thing: no proof yet, a
    // recognition, the declaration, and callbacks set anew. Their order can't be changed.
    setUpSite({{"good", "127.0.22.70", kSitePassword, nullptr, true}});
    ProgramRun run = ctl({"--pass", kSitePassword, "fleet", "check"});
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    QJsonObject line = byTerminal(run.out).at("good");
    EXPECT_EQ(line.value("result").toString(), "incomplete") << run.out.toStdString();
    EXPECT_FALSE(line.value("passed").toBool());
    EXPECT_EQ(results(line).at("events"), "null");
    // The fresh data directory holds no persons, so both checks have nothing to compare. Their
    // hint must name the option that resolves this.
    for (const char* name : {"roster", "photos"}) {
        EXPECT_EQ(results(line).at(name), "null") << name;
        EXPECT_EQ(check(line, QString::fromLatin1(name)).value("detail").toString(),
                  "not judged: no roster to compare");
        EXPECT_TRUE(check(line, QString::fromLatin1(name)).value("hint").toString().contains("--no-roster"));
    }

    // A recognition arrives: events is proven, but the empty roster still proves nothing.
    ASSERT_TRUE(recognitionArrives("good"));
    run = ctl({"--pass", kSitePassword, "fleet", "check"});
    EXPECT_EQ(run.exitCode, 1);
    line = byTerminal(run.out).at("good");
    EXPECT_EQ(results(line).at("events"), "true") << run.out.toStdString();
    EXPECT_EQ(line.value("result").toString(), "incomplete");

    // Declared as a site without enrolment, it passes, and the declaration is kept with the result.
    run = ctl({"--pass", kSitePassword, "fleet", "check", "--no-roster"});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    line = byTerminal(run.out).at("good");
    EXPECT_EQ(line.value("result").toString(), "passed");
    EXPECT_EQ(results(line).at("roster"), "true");
    EXPECT_EQ(check(line, "photos").value("detail").toString(), "the site is declared as one without enrolment");
    AcceptanceStore store;
    QString error;
    ASSERT_TRUE(store.open(AcceptanceStore::defaultPath(), &error)) << error.toStdString();
    std::optional<TerminalAcceptance> kept = store.newest(QStringLiteral("good"));
    ASSERT_TRUE(kept);
    // The declaration is stored with the result, so that a later reader can tell a pass without a
    // roster from one with a compared roster.
    EXPECT_TRUE(kept->noRoster);
    EXPECT_EQ(kept->result(), TerminalAcceptance::Result::Passed);

    // The callbacks set again: the recognition from before proves nothing about the new way.
    ASSERT_EQ(ctl({"--pass", kSitePassword, "fleet", "callbacks"}).exitCode, 0);
    run = ctl({"--pass", kSitePassword, "fleet", "check", "--no-roster"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(results(byTerminal(run.out).at("good")).at("events"), "null") << run.out.toStdString();
}

// Callback URLs are compared with the listener that will receive them: a port nothing serves is refused before
// anything is sent, a served one is verified by the heartbeat that comes through it, and a terminal whose
// heartbeats never arrive is said to be set but not verified.
TEST_F(AcceptanceCtlTest, CallbacksAreCheckedEndToEnd)
{
    setUpSite({{"good", "127.0.22.80", kSitePassword, nullptr, true},
               {"mute", "127.0.22.81", kSitePassword, nullptr, true, false}});
    // Read from the simulator itself, not from the program's output. The same value after the
    // refused command proves that nothing was sent.
    const QString before = m_sims.at("good")->state().settingsSnapshot().value("heartBeat").toString();
    ASSERT_EQ(before, QStringLiteral("http://127.0.0.1:%1/heartbeat").arg(kListenerPort));

    ProgramRun run = ctl({"--pass", kSitePassword, "fleet", "callbacks", "--listener-port", "9963"});
    // Exit code 2 marks a command refused before it did anything, unlike 1, which reports work
    // done with a bad result. Standard output stays empty for the same reason.
    EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("good: http://127.0.0.1:9963/heartbeat: no Miravel listener answers on that port"))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("--force"));
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_EQ(m_sims.at("good")->state().settingsSnapshot().value("heartBeat").toString(), before);

    // Taken before the command starts. The setup already produced heartbeats, and a heartbeatAt no
    // earlier than this shows that a new one was used as proof.
    const qint64 sentAt = QDateTime::currentMSecsSinceEpoch();
    run = ctl({"--pass", kSitePassword, "fleet", "callbacks"});
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    std::map<QString, QJsonObject> lines = byTerminal(run.out);
    // "outcome" tells whether the settings were sent and "callbacks" whether they were seen to
    // work. The mute terminal below gets "ok" for the first and "unverified" for the second, which
    // is why the run exits with 1.
    EXPECT_EQ(lines.at("good").value("outcome").toString(), "ok");
    EXPECT_EQ(lines.at("good").value("callbacks").toString(), "verified") << run.out.toStdString();
    EXPECT_GE(qint64(lines.at("good").value("heartbeatAt").toDouble()), sentAt);
    // Every step was sent to the mute terminal, yet nothing proves its callbacks work.
    EXPECT_EQ(lines.at("mute").value("outcome").toString(), "ok");
    EXPECT_EQ(lines.at("mute").value("callbacks").toString(), "unverified");
    EXPECT_TRUE(lines.at("mute")
                    .value("callbacksNote")
                    .toString()
                    .startsWith(QString::fromUtf8(
                        "set, but no heartbeat arrived through it — check the firewall and the address")));
    EXPECT_TRUE(run.err.contains("callbacks: 1 verified by a heartbeat, 1 set but no heartbeat arrived through them"))
        << run.err.toStdString();

    // Forced to a port nothing serves: sent, and said so without waiting for what cannot come.
    run =
        ctl({"--pass", kSitePassword, "fleet", "callbacks", "--devices", "good", "--listener-port", "9963", "--force"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(byTerminal(run.out).at("good").value("callbacks").toString(), "unserved") << run.out.toStdString();
    EXPECT_EQ(m_sims.at("good")->state().settingsSnapshot().value("heartBeat").toString(),
              QStringLiteral("http://127.0.0.1:9963/heartbeat"));
}

// Judges URLs directly through CallbackCheck instead of running the program, with the listener
// from SetUp as the one that answers.
TEST_F(AcceptanceCtlTest, CallbackUrlsAreComparedWithTheListenerThatReceivesThem)
{
    const QString port = QString::number(kListenerPort);
    struct Case {
        const char* op;
        QString url;
        CallbackFinding::Kind kind;
    };
    // The path is matched without regard to case and with the query ignored, so
    // "/ATTENDANCE?site=1" is served, but a trailing slash makes "/heartbeat/" a wrong path. Each
    // operation has a path of its own: "/heartbeat" is wrong for the image callback. An address
    // without a scheme, or with https, is not accepted as a URL.
    const Case cases[] = {
        {"setDeviceHeartBeat", "http://127.0.0.1:" + port + "/heartbeat", CallbackFinding::Kind::Served},
        {"setIdentifyCallBack", "http://127.0.0.1:" + port + "/ATTENDANCE?site=1", CallbackFinding::Kind::Served},
        {"setImgRegCallBack", "http://127.0.0.1:" + port + "/imgreg", CallbackFinding::Kind::Served},
        {"setImgRegCallBack", "http://127.0.0.1:" + port + "/heartbeat", CallbackFinding::Kind::WrongPath},
        {"setDeviceHeartBeat", "http://127.0.0.1:" + port + "/heartbeat/", CallbackFinding::Kind::WrongPath},
        {"setDeviceHeartBeat", "http://127.0.0.1:9901/heartbeat", CallbackFinding::Kind::NothingListens},
        // Something answers there, but it is no Miravel listener.
        {"setDeviceHeartBeat", "http://127.0.22.90:8090/heartbeat", CallbackFinding::Kind::NothingListens},
        {"setDeviceHeartBeat", "http://192.0.2.7:" + port + "/heartbeat", CallbackFinding::Kind::HostElsewhere},
        {"setDeviceHeartBeat", "https://127.0.0.1:" + port + "/heartbeat", CallbackFinding::Kind::NotAUrl},
        {"setDeviceHeartBeat", "127.0.0.1:" + port + "/heartbeat", CallbackFinding::Kind::NotAUrl},
    };
    // Has to run before the table is judged, because one case needs a simulator that answers on
    // port 8090.
    setUpSite({{"other", "127.0.22.90", kSitePassword, nullptr, true}});
    CallbackCheck check;
    for (const Case& c : cases)
        EXPECT_EQ(int(check.judge(QString::fromLatin1(c.op), c.url).kind), int(c.kind)) << c.url.toStdString();
    // The window's own listener, bound to one address, answers nowhere else.
    CallbackCheck window(kListenerPort, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(window.judge(QStringLiteral("setDeviceHeartBeat"), "http://127.0.0.1:" + port + "/heartbeat").served());
    EXPECT_EQ(window.judge(QStringLiteral("setDeviceHeartBeat"), "http://127.0.0.2:" + port + "/heartbeat").kind,
              CallbackFinding::Kind::HostElsewhere);
}

// Bad numbers, unknown devices, unknown options and a report path that can't be written all give
// exit code 2, so a script can tell them from a failed check. One registered device keeps the list
// from being empty.
TEST_F(AcceptanceCtlTest, UsageErrors)
{
    setUpSite({{"gone", "127.0.22.40", nullptr, nullptr, true}});
    for (const QStringList& arguments :
         {QStringList{"fleet", "check", "--parallel", "0"}, QStringList{"fleet", "check", "--wait-event", "x"},
          QStringList{"fleet", "check", "--devices", "nobody"}, QStringList{"fleet", "check", "--frobnicate"},
          QStringList{"fleet", "check", "--report", "/nonexistent/dir/r.csv"}})
        EXPECT_EQ(ctl(arguments).exitCode, 2) << arguments.join(' ').toStdString();
}

}  // namespace

namespace {

// Extracts the text with the external pdftotext program, where "-" sends it to standard output.
// The result is empty when the program is missing, takes longer than 60 seconds or fails, so
// callers that look for text should first know it isn't empty.
QString pdfText(const QString& path)
{
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    if (!pdftotext.waitForFinished(60000) || pdftotext.exitCode() != 0)
        return {};
    // The CJK face names some ideographs by their radical look-alikes; compatibility normalisation reads them
    // as the same characters. Break opportunities (zero-width spaces) are no text.
    return QString::fromUtf8(pdftotext.readAllStandardOutput())
        .normalized(QString::NormalizationForm_KC)
        .remove(QChar(0x200B));
}

}  // namespace

// One terminal passes and one is missing, so the totals can't be right by accident: the summary
// must read 1 of 2.
TEST_F(AcceptanceCtlTest, TheReportShowsTheNewestCheckAndTheSignOff)
{
    setUpSite({{"north-gate-terminal", "127.0.22.50", kSitePassword, nullptr, true},
               {"gone", "127.0.22.51", nullptr, nullptr, true}});
    // Has to come before the check, which is run without waiting for events and would otherwise
    // leave this terminal incomplete. The exit code 1 of the check is due to "gone" alone.
    ASSERT_TRUE(recognitionArrives("north-gate-terminal"));
    ASSERT_EQ(ctl({"--pass", kSitePassword, "fleet", "check", "--no-roster"}).exitCode, 1);

    const QStringList signOff{"--installer", QString::fromUtf8("李工"),
                              "--customer",  QString::fromUtf8("王经理"),
                              "--remarks",   QStringLiteral("Gate 2 handed over; spare cable in the cabinet")};
    const QString html = m_dir.filePath(QStringLiteral("report.html"));
    ProgramRun run = ctl(QStringList{"report", "--format", "html", "--out", html} + signOff);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(run.out).object().value("accepted").toInt(), 1) << run.out.toStdString();
    QFile file(html);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The page carries zero-width spaces as break opportunities inside long values; with them left
    // in, names and addresses would not be found as plain text.
    const QString text = QString::fromUtf8(file.readAll()).remove(QChar(0x200B));
    const qsizetype section = text.indexOf(QString::fromUtf8("<h2>验收检查</h2>"));
    ASSERT_GE(section, 0);
    // Cuts from this heading to the next one. The search starts at section + 1, since from section
    // it would find the same heading again and give an empty text.
    const QString acceptance = text.mid(section, text.indexOf(QStringLiteral("<h2>"), section + 1) - section);
    EXPECT_TRUE(acceptance.contains(QString::fromUtf8("1 / 2 台终端通过验收"))) << acceptance.toStdString();
    EXPECT_TRUE(acceptance.contains(QString::fromUtf8("north-gate-terminal 的验收检查")));
    EXPECT_TRUE(acceptance.contains(QString::fromUtf8("gone 的验收检查")));
    EXPECT_TRUE(acceptance.contains(QString::fromUtf8("127.0.22.51:8090 在 1000 ms 内无应答")))
        << acceptance.toStdString();
    EXPECT_TRUE(acceptance.contains(QString::fromUtf8("心跳经 http://127.0.0.1:9962/heartbeat 到达本机")));
    // Runs from the sign-off heading to the end of the page, so a name that appears earlier
    // doesn't satisfy the checks below.
    const QString signOffBlock = text.mid(text.indexOf(QString::fromUtf8("<h2>交接签字</h2>")));
    for (const QString& value : {QString::fromUtf8("李工"), QString::fromUtf8("王经理"),
                                 QStringLiteral("Gate 2 handed over; spare cable in the cabinet")})
        EXPECT_TRUE(signOffBlock.contains(value)) << value.toStdString();

    const QString pdf = m_dir.filePath(QStringLiteral("report.pdf"));
    run = ctl(QStringList{"report", "--format", "pdf", "--out", pdf} + signOff);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString pdfContent = pdfText(pdf);
    ASSERT_FALSE(pdfContent.isEmpty());
    EXPECT_TRUE(pdfContent.contains(QString::fromUtf8("1 / 2 台终端通过验收"))) << pdfContent.toStdString();
    for (const QString& value : {QString::fromUtf8("李工"), QString::fromUtf8("王经理"), QStringLiteral("交接签字")})
        EXPECT_TRUE(pdfContent.contains(value)) << value.toStdString();
    // Names, addresses and serials stand whole on one line of the PDF, long values wrapped at a separator.
    for (const QString& value :
         {QStringLiteral("north-gate-terminal"), QStringLiteral("SER-north-gate-terminal"),
          QStringLiteral("127.0.22.50"), QStringLiteral("127.0.22.51"), QStringLiteral("127.0.0.1")})
        EXPECT_TRUE(pdfContent.contains(value)) << value.toStdString() << "\n" << pdfContent.toStdString();
}

// A check holds only as long as what it judged: a roster synced after it (the persons changed on the terminal
// and in the roster) and a serial changed in the device list make it stale, in the HTML and the PDF, and the
// sign-off block says so before the signature lines.
TEST_F(AcceptanceCtlTest, ARosterSyncAfterTheCheckMakesItStaleInTheReport)
{
    setUpSite({{"gate", "127.0.22.95", kSitePassword, nullptr, true}});
    // The id is fixed, so a second call renames the same person instead of adding one. The store
    // is closed when the lambda returns, before the next command opens it.
    const auto savePerson = [](const char* name) {
        QString error;
        std::unique_ptr<RosterStore> roster = RosterStore::openDefault(&error);
        ASSERT_TRUE(roster) << error.toStdString();
        RosterPerson person;
        person.id = QStringLiteral("P1");
        person.name = QString::fromUtf8(name);
        person.checkState = CheckState::Ok;
        ASSERT_TRUE(roster->save({person}, &error)) << error.toStdString();
    };
    savePerson("张三");
    // The sync puts the person on the terminal, and the recognition below supplies the event. Both
    // must precede the check, which runs without --no-roster and has to pass in full.
    ASSERT_EQ(ctl({"--pass", kSitePassword, "roster", "sync"}).exitCode, 0);
    // Leaves a run with a switch in the report, which the isReboot assertions further down look
    // for.
    ASSERT_EQ(ctl({"--ip", "127.0.22.95", "--pass", kSitePassword, "setConfig", "--isReboot", "true"}).exitCode, 0);
    ASSERT_TRUE(recognitionArrives("gate"));
    ProgramRun run = ctl({"--pass", kSitePassword, "fleet", "check"});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString();

    const QString html = m_dir.filePath(QStringLiteral("report.html"));
    // Writes the report anew on each call and returns the text of the whole page, not a section of
    // it. EXPECT is used because ASSERT can't stand in a lambda that returns a value.
    const auto acceptanceSection = [&] {
        ProgramRun report = ctl({"report", "--format", "html", "--out", html});
        EXPECT_EQ(report.exitCode, 0) << report.err.toStdString();
        QFile file(html);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromUtf8(file.readAll()).remove(QChar(0x200B));
    };
    QString text = acceptanceSection();
    EXPECT_TRUE(text.contains(QString::fromUtf8("1 / 1 台终端通过验收")));
    // The word for "expired" may not appear anywhere on the page yet; otherwise finding it after
    // the changes would prove nothing.
    EXPECT_FALSE(text.contains(QString::fromUtf8("过期"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("不到一分钟前")));
    // A switch reads as the run preview shows it, not in its wire form.
    EXPECT_TRUE(text.contains(QStringLiteral("isReboot=true"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("isReboot=-1")));

    // The roster edited and synced after the check: the check no longer says what the terminal holds.
    savePerson("张三丰");
    ASSERT_EQ(ctl({"--pass", kSitePassword, "roster", "sync"}).exitCode, 0);
    // A second reason next to the changed roster. The stale count below is still 1, because it
    // counts terminals and not reasons.
    ASSERT_EQ(ctl({"devices", "set", "gate", "--serial", "SER-replaced"}).exitCode, 0);
    run = ctl({"report", "--format", "html", "--out", html});
    EXPECT_EQ(QJsonDocument::fromJson(run.out).object().value("stale").toInt(), 1) << run.out.toStdString();
    text = acceptanceSection();
    const qsizetype section = text.indexOf(QString::fromUtf8("<h2>验收检查</h2>"));
    const qsizetype signOff = text.indexOf(QString::fromUtf8("<h2>交接签字</h2>"));
    ASSERT_GE(section, 0);
    // Besides the order, this shows that the sign-off heading exists, since a failed search gives
    // -1. The cut below needs both.
    ASSERT_GT(signOff, section);
    const QString acceptance = text.mid(section, signOff - section);
    EXPECT_TRUE(acceptance.contains(QString::fromUtf8("通过，<b>过期——请重新检查</b>"))) << acceptance.toStdString();
    EXPECT_TRUE(acceptance.contains(QString::fromUtf8("检查之后又同步或修改了终端上的人员（")))
        << acceptance.toStdString();
    EXPECT_TRUE(acceptance.contains(QString::fromUtf8("检查之后人员名单有了变化")));
    EXPECT_TRUE(acceptance.contains(QString::fromUtf8("序列号已从 SER-gate 变为 SER-replaced")));
    const QString block = text.mid(signOff);
    const qsizetype warning = block.indexOf(QString::fromUtf8("注意：下列终端没有通过验收，或检查已过期"));
    ASSERT_GE(warning, 0) << block.toStdString();
    // The warning has to stand ahead of the signature line, so that whoever signs reads it first.
    EXPECT_LT(warning, block.indexOf(QString::fromUtf8("签名")));
    EXPECT_TRUE(block.contains(QString::fromUtf8("gate：通过，过期——请重新检查")));

    const QString pdf = m_dir.filePath(QStringLiteral("report.pdf"));
    ASSERT_EQ(ctl({"report", "--format", "pdf", "--out", pdf}).exitCode, 0);
    // Line breaks are removed because a narrow column may split the sentences looked for. The
    // other PDF test keeps them, as there an unbroken line is the very thing being checked.
    const QString pdfContent = pdfText(pdf).remove(QLatin1Char('\n'));
    EXPECT_TRUE(pdfContent.contains(QString::fromUtf8("过期——请重新检查"))) << pdfContent.toStdString();
    EXPECT_TRUE(pdfContent.contains(QString::fromUtf8("下列终端没有通过验收"))) << pdfContent.toStdString();
}

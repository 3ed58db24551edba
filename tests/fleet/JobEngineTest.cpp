/*
 * Runs plans through JobEngine against simulated terminals on loopback addresses, then checks the
 * report, the progress events and the exchanges that went out. The fixture starts four simulators
 * and lists five targets, one with a wrong password and one with no listener; tests pick from that
 * list by index, so its order matters. Retry tests hand the report of one run to the next through
 * the previous option. Where a terminal must stay silent, a scripted peer takes the place of a
 * simulator.
 */
#include "fleet/JobEngine.h"
#include "fleet/PlanTask.h"
#include "sim/TerminalState.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/SimGroup.h"

#include <QJsonDocument>

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace {

// Terminals of these tests: 127.0.12.16 to .31.
const std::string kPassword = "fleet-pass";

FleetTarget target(const QString& name, const QString& ip, const QString& password)
{
    FleetTarget t;
    t.name = name;
    t.ip = ip;
    t.password = password;
    return t;
}

Plan threeSteps()
{
    QString error;
    const std::optional<Plan> plan = Plan::fromJson(R"({"steps":[
        {"op":"getDeviceKey"},
        {"op":"setConfig","args":{"companyName":"东门","identifyScores":85,"isReboot":true}},
        {"op":"openDoor"}]})",
                                                    QString(), &error);
    // An EXPECT, as the fatal ASSERT macros need a function that returns void. If parsing fails,
    // the test is marked failed and goes on with an empty plan, since dereferencing an empty
    // optional would be undefined.
    EXPECT_TRUE(plan) << error.toStdString();
    return plan.value_or(Plan());
}

// Three attempts with a 1 ms pause keep the retry paths quick. Tests that need a silent terminal
// to hang or time out set their own read limit.
JobOptions quickOptions(int parallel)
{
    JobOptions options;
    options.parallel = parallel;
    options.retry.attempts = 3;
    options.retry.backoff = std::chrono::milliseconds(1);
    options.limits.connect = std::chrono::milliseconds(2000);
    options.limits.read = std::chrono::milliseconds(10000);
    return options;
}

QString settingsText(SimTerminal& sim)
{
    // Compact JSON keeps non-ASCII text as UTF-8 instead of escaping it, so callers can look for a
    // company name in the string. Object keys are written in sorted order, which lets two
    // snapshots be compared as text.
    return QString::fromUtf8(QJsonDocument(sim.state().settingsSnapshot()).toJson(QJsonDocument::Compact));
}

const TerminalSummary& summaryOf(const JobReport& report, const QString& name)
{
    for (const TerminalSummary& s : report.terminals)
        if (s.terminal == name)
            return s;
    // Static, so that the reference stays valid after a miss. ADD_FAILURE marks the test failed
    // but does not leave it, and the caller goes on with a default summary.
    static TerminalSummary none;
    ADD_FAILURE() << "no summary for " << name.toStdString();
    return none;
}

// Progress events, collected from the worker threads (the engine hands them over one at a time).
struct EventLog {
    std::vector<ProgressEvent> events;
    int running = 0;
    int maxRunning = 0;
    void operator()(const ProgressEvent& event)
    {
        events.push_back(event);
        // An index of 0 or more belongs to a step; what is left concerns a terminal as a whole and
        // drives the counters.
        if (event.stepIndex >= 0)
            return;
        // A terminal opens with Running, and any other state here counts as its end. With two busy
        // workers the count goes 1, 2, 1, 2, and maxRunning keeps the peak of 2.
        if (event.state == ProgressState::Running)
            maxRunning = std::max(maxRunning, ++running);
        else
            --running;
    }
};

class JobEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        // The start order fixes the index: at(0) is .16, at(1) is .17. An assertion that fails in
        // SetUp keeps the test body from running.
        for (const char* host : {"127.0.12.16", "127.0.12.17", "127.0.12.18", "127.0.12.19"})
            ASSERT_TRUE(m_sims.start(host, kPassword, &error)) << error;
        const QString right = QString::fromStdString(kPassword);
        // Tests pick by index: 0 t16, 1 wrong-pass, 2 t18, 3 gone, 4 t19. From 3 on this is not
        // the index in m_sims, where .19 is at(3).
        m_targets = {target(QStringLiteral("t16"), QStringLiteral("127.0.12.16"), right),
                     target(QStringLiteral("wrong-pass"), QStringLiteral("127.0.12.17"), QStringLiteral("nope")),
                     target(QStringLiteral("t18"), QStringLiteral("127.0.12.18"), right),
                     // Nothing listens there: every connection is refused.
                     target(QStringLiteral("gone"), QStringLiteral("127.0.12.31"), right),
                     target(QStringLiteral("t19"), QStringLiteral("127.0.12.19"), right)};
    }

    SimGroup m_sims;
    QList<FleetTarget> m_targets;
};

TEST_F(JobEngineTest, WrongPasswordAndUnreachableFailTheOthersSucceed)
{
    JobEngine engine(quickOptions(2));
    EventLog log;
    engine.setProgressSink(std::ref(log));
    // Two workers may report exchanges at the same moment, and inserting into the map needs the
    // lock. The checks read it without the lock because run has returned by then.
    std::mutex exchangesMutex;
    std::map<QString, int> exchangesByTarget;
    JobOptions options = quickOptions(2);
    options.observer = [&](const ExchangeRecord& record) {
        std::lock_guard<std::mutex> lock(exchangesMutex);
        ++exchangesByTarget[record.target];
    };
    JobEngine observed(options);
    // std::ref has the engine call this log itself; a plain copy would collect the events and
    // leave this one empty.
    observed.setProgressSink(std::ref(log));
    PlanTask task(threeSteps());
    const JobReport report = observed.run(m_targets, task);

    ASSERT_EQ(report.terminals.size(), 5);
    EXPECT_FALSE(report.allSucceeded());
    for (const QString& name : {QStringLiteral("t16"), QStringLiteral("t18"), QStringLiteral("t19")}) {
        const TerminalSummary& ok = summaryOf(report, name);
        EXPECT_EQ(ok.outcome, TerminalOutcome::Succeeded) << name.toStdString() << ok.message.toStdString();
        EXPECT_EQ(ok.stepsOk, 3);
        EXPECT_TRUE(ok.serial.startsWith(QStringLiteral("SIM-"))) << ok.serial.toStdString();
        EXPECT_GT(ok.answeredUtcMs, 0);
    }
    EXPECT_EQ(summaryOf(report, QStringLiteral("t18")).serial, QStringLiteral("SIM-18"));

    const TerminalSummary& refused = summaryOf(report, QStringLiteral("wrong-pass"));
    EXPECT_EQ(refused.outcome, TerminalOutcome::Failed);
    EXPECT_EQ(refused.failedStep, QStringLiteral("1:getDeviceKey"));
    EXPECT_TRUE(refused.message.contains(QStringLiteral("wrong password"))) << refused.message.toStdString();
    const QList<StepRecord> refusedRows = report.stepsOf(QStringLiteral("wrong-pass"));
    ASSERT_EQ(refusedRows.size(), 3);
    EXPECT_EQ(refusedRows[0].outcome, StepOutcome::Refused);
    EXPECT_EQ(refusedRows[0].attempts, 1);  // a refusal is never sent again
    EXPECT_EQ(refusedRows[1].outcome, StepOutcome::NotRun);
    EXPECT_EQ(refusedRows[2].outcome, StepOutcome::NotRun);

    const TerminalSummary& gone = summaryOf(report, QStringLiteral("gone"));
    EXPECT_EQ(gone.outcome, TerminalOutcome::Failed);
    EXPECT_EQ(gone.answeredUtcMs, 0);
    const QList<StepRecord> goneRows = report.stepsOf(QStringLiteral("gone"));
    ASSERT_EQ(goneRows.size(), 3);
    EXPECT_EQ(goneRows[0].outcome, StepOutcome::Transport);
    EXPECT_EQ(goneRows[0].attempts, 3);  // transport faults are retried
    EXPECT_EQ(goneRows[1].outcome, StepOutcome::NotRun);

    // The settings really reached the terminals that succeeded.
    EXPECT_TRUE(settingsText(m_sims.at(0)).contains(QString::fromUtf8("东门")));
    EXPECT_FALSE(settingsText(m_sims.at(1)).contains(QString::fromUtf8("东门")));

    // Progress: never more than two terminals at once, every terminal started and finished, the last event
    // counts all five done; the observer heard every exchange, retries of the unreachable one included.
    EXPECT_LE(log.maxRunning, 2);
    EXPECT_GE(log.maxRunning, 1);
    EXPECT_EQ(log.running, 0);
    ASSERT_FALSE(log.events.empty());
    EXPECT_EQ(log.events.back().terminalsDone, 5);
    EXPECT_EQ(log.events.back().terminalsTotal, 5);
    // Three attempts make two retries: the first attempt is not reported as Retrying.
    const auto retries = std::count_if(log.events.begin(), log.events.end(), [](const ProgressEvent& e) {
        return e.state == ProgressState::Retrying && e.terminal == QStringLiteral("gone");
    });
    EXPECT_EQ(retries, 2);
    // One exchange per step makes 3 for t16; the refused password ends .17 after 1; .31 counts its
    // 3 attempts at the first step, though no connection was made.
    EXPECT_EQ(exchangesByTarget[QStringLiteral("127.0.12.16")], 3);
    EXPECT_EQ(exchangesByTarget[QStringLiteral("127.0.12.17")], 1);
    EXPECT_EQ(exchangesByTarget[QStringLiteral("127.0.12.31")], 3);
}

TEST_F(JobEngineTest, ContinueGoesOnAfterAFailedStep)
{
    QString error;
    const std::optional<Plan> plan = Plan::fromJson(R"({"steps":[
        {"op":"personUpdate","args":{"id":"nobody","name":"x"}},
        {"op":"openDoor"},
        {"op":"personUpdate","args":{"id":"nobody","name":"y"}}]})",
                                                    QString(), &error);
    ASSERT_TRUE(plan) << error.toStdString();
    JobEngine engine(quickOptions(4));
    // The second argument lets the plan go on after a refused step. Without it the rows after the
    // first would be NotRun, as in the test above.
    PlanTask task(*plan, true);
    const JobReport report = engine.run({m_targets[0]}, task);
    const QList<StepRecord> rows = report.stepsOf(QStringLiteral("t16"));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].outcome, StepOutcome::Refused);
    EXPECT_EQ(rows[1].outcome, StepOutcome::Ok);
    EXPECT_EQ(rows[2].outcome, StepOutcome::Refused);
}

// Terminals lock an account after a few wrong passwords: one refusal of the password, even with --continue,
// and nothing more is sent to that terminal in the run.
TEST_F(JobEngineTest, ARefusedPasswordIsNeverSentAgainInTheRun)
{
    JobOptions options = quickOptions(4);
    std::mutex exchangesMutex;
    int exchanges = 0;
    options.observer = [&](const ExchangeRecord&) {
        std::lock_guard<std::mutex> lock(exchangesMutex);
        ++exchanges;
    };
    JobEngine engine(options);
    PlanTask task(threeSteps(), true);
    const JobReport report = engine.run({m_targets[1]}, task);
    // Three steps with three attempts allowed, yet a single exchange: neither a retry nor the next
    // step may send the password once more.
    EXPECT_EQ(exchanges, 1);
    const QList<StepRecord> rows = report.stepsOf(QStringLiteral("wrong-pass"));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].outcome, StepOutcome::Refused);
    EXPECT_EQ(rows[0].attempts, 1);
    EXPECT_TRUE(rows[0].message.contains(QStringLiteral("wrong password")));  // the terminal's own reply
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(rows[i].outcome, StepOutcome::NotRun);
        EXPECT_TRUE(rows[i].message.startsWith(QStringLiteral("not attempted: the terminal refused the password")));
        EXPECT_TRUE(rows[i].message.contains(QStringLiteral("lock an account after repeated wrong passwords")));
    }
    EXPECT_TRUE(summaryOf(report, QStringLiteral("wrong-pass"))
                    .extra.value(QLatin1String("passwordRefused"))
                    .toString()
                    .contains(QStringLiteral("lock an account")));
}

TEST_F(JobEngineTest, RetryFailedRunsOnlyWhatFailedOrNeverRan)
{
    PlanTask task(threeSteps());
    JobEngine first(quickOptions(4));
    const JobReport firstReport = first.run(m_targets, task);
    ASSERT_FALSE(firstReport.allSucceeded());

    // The report goes through a file, as with --retry-failed, in both forms.
    QTemporaryDir dir;
    for (const QString& name : {QStringLiteral("report.csv"), QStringLiteral("report.jsonl")}) {
        QString error;
        ASSERT_TRUE(firstReport.write(dir.filePath(name), &error)) << error.toStdString();
        const std::optional<JobReport> read = JobReport::read(dir.filePath(name), &error);
        ASSERT_TRUE(read) << error.toStdString();
        // Comparing the JSON lines checks the fields they carry in one go, and shows that the CSV
        // form loses none of them.
        EXPECT_EQ(read->toJsonLines(), firstReport.toJsonLines()) << name.toStdString();
    }
    QString error;
    const std::optional<JobReport> previous = JobReport::read(dir.filePath(QStringLiteral("report.csv")), &error);
    ASSERT_TRUE(previous);

    // The password is put right; the unreachable one stays away. t16's door step failed last time, too.
    QList<FleetTarget> targets = m_targets;
    targets[1].password = QString::fromStdString(kPassword);
    // Just the step row is changed, on a copy; t16's summary still says Succeeded. That its door
    // step runs again shows that the choice is made from the step rows.
    JobReport edited = *previous;
    for (StepRecord& row : edited.steps)
        if (row.terminal == QStringLiteral("t16") && row.step == QStringLiteral("3:openDoor"))
            row.outcome = StepOutcome::Refused;

    const QString settingsBefore = settingsText(m_sims.at(0));
    JobOptions options = quickOptions(4);
    // The options hold a pointer, so the earlier report must stay alive until the run has ended.
    options.previous = &edited;
    std::mutex mutex;
    QStringList sent;
    options.observer = [&](const ExchangeRecord& record) {
        std::lock_guard<std::mutex> lock(mutex);
        sent << record.target + QLatin1Char(' ') + record.op;
    };
    JobEngine retry(options);
    const JobReport report = retry.run(targets, task);

    EXPECT_EQ(summaryOf(report, QStringLiteral("t18")).outcome, TerminalOutcome::Skipped);
    EXPECT_EQ(summaryOf(report, QStringLiteral("t19")).outcome, TerminalOutcome::Skipped);
    EXPECT_EQ(summaryOf(report, QStringLiteral("wrong-pass")).outcome, TerminalOutcome::Succeeded);
    EXPECT_EQ(summaryOf(report, QStringLiteral("gone")).outcome, TerminalOutcome::Failed);
    const TerminalSummary& t16 = summaryOf(report, QStringLiteral("t16"));
    // Skipped rows do not spoil the outcome: two skipped and one done make the terminal Succeeded,
    // while Skipped is for a terminal with no step left to run.
    EXPECT_EQ(t16.outcome, TerminalOutcome::Succeeded);
    const QList<StepRecord> t16Rows = report.stepsOf(QStringLiteral("t16"));
    ASSERT_EQ(t16Rows.size(), 3);
    EXPECT_EQ(t16Rows[0].outcome, StepOutcome::Skipped);
    EXPECT_EQ(t16Rows[1].outcome, StepOutcome::Skipped);
    EXPECT_EQ(t16Rows[2].outcome, StepOutcome::Ok);
    EXPECT_EQ(settingsText(m_sims.at(0)), settingsBefore);

    // Seven exchanges in all: one step for t16, three for the terminal with the corrected
    // password, and three attempts at the first step of the unreachable one.
    QStringList expected{QStringLiteral("127.0.12.16 openDoor"), QStringLiteral("127.0.12.17 getDeviceKey"),
                         QStringLiteral("127.0.12.17 setConfig"), QStringLiteral("127.0.12.17 openDoor")};
    for (int i = 0; i < 3; ++i)
        expected << QStringLiteral("127.0.12.31 getDeviceKey");
    // Workers finish in no fixed order, so both lists are sorted before the comparison.
    sent.sort();
    expected.sort();
    EXPECT_EQ(sent, expected);

    // A retry of the retry has only the unreachable terminal left.
    JobOptions again = quickOptions(4);
    // This report mixes Ok and Skipped rows, and both must count as done; otherwise t16 would run
    // its first two steps again.
    again.previous = &report;
    JobEngine third(again);
    const JobReport last = third.run(targets, task);
    for (const TerminalSummary& s : last.terminals)
        EXPECT_EQ(s.outcome, s.terminal == QStringLiteral("gone") ? TerminalOutcome::Failed : TerminalOutcome::Skipped)
            << s.terminal.toStdString();
}

TEST_F(JobEngineTest, CancelInTheMiddleEndsTheRunningRequestAndStartsNothingNew)
{
    // A terminal that takes requests and never answers holds the first worker until the cancel.
    ScriptedPeer silent("127.0.12.30", 8090);
    ScriptedReply never;
    never.neverAnswer = true;
    silent.setDefaultReply(never);
    QList<FleetTarget> targets{target(QStringLiteral("silent"), QStringLiteral("127.0.12.30"), QStringLiteral("x"))};
    targets << m_targets[0] << m_targets[2] << m_targets[4];

    // With one worker and the silent terminal first in the list, the other three are still waiting
    // when the cancel comes.
    JobOptions options = quickOptions(1);
    options.limits.read = std::chrono::milliseconds(0);  // no read limit: only the cancel can end it
    JobEngine engine(options);
    PlanTask task(threeSteps());
    JobReport report;
    std::thread runner([&] { report = engine.run(targets, task); });
    // Waiting for the first request makes sure that the cancel meets a step in flight; an earlier
    // one could end the run before anything was sent.
    ASSERT_EQ(silent.waitForRequests(1), 1u);
    engine.cancel();
    // The other thread writes the report, so nothing may read it before the join.
    runner.join();

    EXPECT_TRUE(report.cancelled);
    EXPECT_FALSE(report.allSucceeded());
    ASSERT_EQ(report.terminals.size(), 4);
    EXPECT_EQ(summaryOf(report, QStringLiteral("silent")).outcome, TerminalOutcome::Cancelled);
    const QList<StepRecord> rows = report.stepsOf(QStringLiteral("silent"));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].outcome, StepOutcome::Cancelled);
    EXPECT_EQ(rows[0].attempts, 1);  // no retry after a cancel
    // The step in flight is Cancelled and the one behind it NotRun. Terminals that were never
    // begun are Cancelled as a whole.
    EXPECT_EQ(rows[1].outcome, StepOutcome::NotRun);
    for (const QString& name : {QStringLiteral("t16"), QStringLiteral("t18"), QStringLiteral("t19")})
        EXPECT_EQ(summaryOf(report, name).outcome, TerminalOutcome::Cancelled) << name.toStdString();
    EXPECT_EQ(silent.requests().size(), 1u);
    silent.stop();

    // What was cancelled counts as not done: a retry runs it all.
    JobOptions retryOptions = quickOptions(4);
    retryOptions.previous = &report;
    targets.removeFirst();
    JobEngine retry(retryOptions);
    const JobReport again = retry.run(targets, task);
    EXPECT_TRUE(again.allSucceeded());
}

// A terminal that stops answering costs the fault limit's steps (each with its retries), not every step's.
TEST_F(JobEngineTest, ATerminalThatStopsAnsweringIsGivenUpAfterTheFaultLimit)
{
    ScriptedPeer silent("127.0.12.29", 8090);
    ScriptedReply never;
    never.neverAnswer = true;
    silent.setDefaultReply(never);
    QString error;
    const std::optional<Plan> plan = Plan::fromJson(
        R"({"steps":[{"op":"openDoor"},{"op":"openDoor"},{"op":"openDoor"},{"op":"openDoor"},{"op":"openDoor"}]})",
        QString(), &error);
    ASSERT_TRUE(plan) << error.toStdString();
    JobOptions options = quickOptions(1);
    // Two steps with two attempts of 200 ms each are given up after about 0.8 seconds; all five
    // steps would take about 2.
    options.retry.attempts = 2;
    options.faultLimit = 2;
    options.limits.read = std::chrono::milliseconds(200);
    JobEngine engine(options);
    // Going on after failures is allowed, so it is the fault limit that ends the run after the
    // second step.
    PlanTask task(*plan, true);
    FleetTarget frozen = target(QStringLiteral("frozen"), QStringLiteral("127.0.12.29"), QStringLiteral("x"));
    const JobReport report = engine.run({frozen}, task);
    EXPECT_EQ(silent.requests().size(), 4u);  // two steps, two attempts each
    const QList<StepRecord> rows = report.stepsOf(QStringLiteral("frozen"));
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[0].outcome, StepOutcome::Transport);
    EXPECT_EQ(rows[1].outcome, StepOutcome::Transport);
    for (int i = 2; i < 5; ++i) {
        EXPECT_EQ(rows[i].outcome, StepOutcome::NotRun);
        EXPECT_EQ(rows[i].message, QStringLiteral("not attempted: the terminal stopped answering"));
    }
    silent.stop();

    // Retry-failed picks the given-up steps up once the terminal answers again.
    JobOptions retryOptions = quickOptions(1);
    retryOptions.previous = &report;
    JobEngine retry(retryOptions);
    // The name stays the same while the address moves to a running simulator, which plays the
    // terminal that answers again. Its rows were Transport or NotRun, so all five steps are sent.
    frozen.ip = QStringLiteral("127.0.12.16");
    frozen.password = QString::fromStdString(kPassword);
    const JobReport again = retry.run({frozen}, task);
    EXPECT_TRUE(again.allSucceeded());
    EXPECT_EQ(summaryOf(again, QStringLiteral("frozen")).stepsOk, 5);
}

TEST_F(JobEngineTest, ManyWorkersShareOnePlanSafely)
{
    // Sixteen workers read one plan at once; every terminal gets every step intact.
    QList<FleetTarget> targets;
    for (int i = 0; i < 32; ++i) {
        // The expression gives index 0 or 2, so 16 targets share each simulator; i = 5 takes index
        // 2, which is t18.
        FleetTarget t = m_targets[(i % 2) * 2];  // t16 and t18
        // Rows are told apart by terminal name, so copies of one target need names of their own,
        // w0 to w31.
        t.name = QStringLiteral("w%1").arg(i);
        targets << t;
    }
    JobEngine engine(quickOptions(16));
    PlanTask task(threeSteps());
    const JobReport report = engine.run(targets, task);
    ASSERT_EQ(report.steps.size(), 96);
    for (const StepRecord& row : report.steps)
        EXPECT_EQ(row.outcome, StepOutcome::Ok) << row.terminal.toStdString() << " " << row.step.toStdString();
    EXPECT_TRUE(report.allSucceeded());
}

TEST_F(JobEngineTest, ATerminalWithoutItsPasswordFailsWithoutContact)
{
    FleetTarget locked = m_targets[0];
    // The target still holds the right password, so the failure can come only from this error.
    locked.passwordError = QStringLiteral("keyring: locked");
    JobEngine engine(quickOptions(2));
    PlanTask task(threeSteps());
    const JobReport report = engine.run({locked}, task);
    ASSERT_EQ(report.terminals.size(), 1);
    EXPECT_EQ(report.terminals[0].outcome, TerminalOutcome::Failed);
    EXPECT_EQ(report.terminals[0].message, QStringLiteral("keyring: locked"));
}

}  // namespace

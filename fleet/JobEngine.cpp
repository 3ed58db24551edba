/*
 * Runs one task against many terminals on a pool of workers and gathers the rows and summaries
 * into a report. run() submits one runOne() per target; each makes a Context and, where the
 * terminal is to be contacted, a client, and the task sends its steps through that Context, which
 * retries, records and reports them. The workers share the cancel flag, the set of running
 * clients, the done count and the report. m_mutex guards the last three, and m_callbackMutex lets
 * one callback run at a time. Where both locks are needed, m_callbackMutex is taken first.
 */
#include "fleet/JobEngine.h"

#include "base/AppSettings.h"
#include "base/WorkerPool.h"
#include "client/FaceClient.h"
#include "fleet/JournalHealth.h"
#include "fleet/TerminalTask.h"

#include <QDateTime>
#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>

namespace {

qint64 nowUtcMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

ProgressState stateOf(StepOutcome outcome)
{
    switch (outcome) {
    case StepOutcome::Ok:
        return ProgressState::Succeeded;
    case StepOutcome::Cancelled:
        return ProgressState::Cancelled;
    case StepOutcome::Skipped:
        return ProgressState::Skipped;
    case StepOutcome::NotRun:
        return ProgressState::NotRun;
    // Outcomes without a case of their own, such as Refused, Transport and Usage, show as failed.
    default:
        return ProgressState::Failed;
    }
}

}  // namespace

CallOutcome TaskContext::runCall(const QString& step, const OperationCall& call)
{
    // `call` can be captured by reference because the step has finished, retries included, when
    // runOperationStep() returns.
    const CallOutcome result =
        runOperationStep(step, call.op, [&call](TFaceClient& client) { return runOperationCall(client, call); });
    // Whatever the task, a device key the terminal gave is its serial, for the report and the device list.
    if (result.ok && call.op == QLatin1String("getDeviceKey"))
        if (const QString serial = result.outText(QStringLiteral("reData")); !serial.isEmpty())
            setSerial(serial);
    return result;
}

// The settings are taken as they stand; the JobEngine constructor raises a parallel count below 1.
JobOptions JobOptions::fromSettings()
{
    JobOptions options;
    options.parallel = AppSettings::integer(QStringLiteral("fleet_parallel"));
    options.retry = RetryPolicy::fromSettings();
    options.faultLimit = AppSettings::integer(QStringLiteral("fleet_fault_limit"));
    options.limits.connect =
        std::chrono::milliseconds(AppSettings::integer(QStringLiteral("fleet_connect_timeout_ms")));
    options.limits.read = std::chrono::milliseconds(AppSettings::integer(QStringLiteral("fleet_read_timeout_ms")));
    return options;
}

// One terminal's side of the run: its client, its rows and its counters. Lives on the worker thread.
class JobEngine::Context final : public TaskContext {
public:
    Context(JobEngine& engine, int index, const FleetTarget& target, int stepCount)
        : m_engine(engine)
        , m_index(index)
        , m_target(target)
        , m_stepCount(stepCount)
    {
        // Starts from the serial in the device list, so rows carry one even if the terminal does
        // not answer.
        m_serial = target.serial;
    }

    // The client is not owned. It is set only when runOne() contacts the terminal; on its other
    // paths client() would follow a null pointer.
    void attach(TFaceClient* client) { m_client = client; }

    TFaceClient& client() override { return *m_client; }
    const FleetTarget& target() const override { return m_target; }
    bool cancelled() const override { return m_engine.m_cancel.cancelled(); }

    CallOutcome runOperationStep(const QString& step, const QString& operation,
                                 const std::function<CallOutcome(TFaceClient&)>& attempt) override
    {
        // Asked before the stop reason, so after a cancel the remaining steps of a terminal
        // already given up count as cancelled, not as not run.
        if (cancelled()) {
            markStep(step, StepOutcome::Cancelled, QStringLiteral("cancelled"));
            return CallOutcome::unanswered(QStringLiteral("Cancelled"));
        }
        if (!m_stopReason.isEmpty()) {
            // Given up: the step is reported, never sent.
            markStep(step, StepOutcome::NotRun, m_stopReason);
            return CallOutcome::unanswered(m_stopReason);
        }
        // One number serves all attempts of a step, so a listener can match a retry to its first
        // report. markStep() draws from the same counter, which keeps the numbers in the order of
        // the rows.
        const int stepIndex = m_nextStep++;
        report(stepIndex, step, ProgressState::Running, 1, QString());
        const auto started = std::chrono::steady_clock::now();
        const RetryPolicy& policy = m_engine.m_options.retry;
        CallOutcome result;
        int attempts = 0;
        for (;;) {
            ++attempts;
            result = attempt(*m_client);
            // Only a missing reply is worth another try. A refusal is an answer: it moves the
            // answer time and ends the loop, since the same request would meet the same refusal.
            const bool transport = !result.ok && result.noReply();
            if (!transport && !result.unsent())
                m_answeredUtcMs = nowUtcMs();
            if (result.ok || !transport || attempts >= policy.attempts || cancelled())
                break;
            report(stepIndex, step, ProgressState::Retrying, attempts + 1, result.rltMsgText());
            // Waits before the next attempt, not after the last. With 3 attempts allowed there are
            // at most two waits, before the second and the third. A wait that returns false ends
            // the loop with the result of the last attempt.
            if (!m_engine.m_cancel.sleepFor(policy.waitBefore(attempts + 1)))
                break;
        }
        StepOutcome outcome = StepOutcome::Ok;
        // The report keeps the step's rltMsg text as the client gave it.
        QString message = result.rltMsgText();
        if (result.ok) {
            // Ok
        } else if (result.unsent()) {
            outcome = StepOutcome::Usage;
            message = *result.usageError;
        } else if (result.noReply()) {
            // cancel() breaks off a request under way, which then looks like a missing reply, so
            // the flag decides which of the two it was.
            outcome = cancelled() ? StepOutcome::Cancelled : StepOutcome::Transport;
        } else {
            outcome = StepOutcome::Refused;
        }
        // Called once per step, after its retries: a step that failed three times adds one to the
        // faults in a row, not three.
        noteEnd(result);
        // Covers all attempts and the waits between them.
        const qint64 durationMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        const StepSaid said = StepSaid::of(result, operation);
        addRow(step, outcome, message, durationMs, attempts, said);
        report(stepIndex, step, stateOf(outcome), attempts, message, said);
        return result;
    }

    // Records a step that was not sent, with no attempts and no duration. A task that marks a step
    // NotRun without a message gets the reason the terminal was given up.
    void markStep(const QString& step, StepOutcome outcome, const QString& message) override
    {
        const int stepIndex = m_nextStep++;
        const QString text = outcome == StepOutcome::NotRun && message.isEmpty() ? m_stopReason : message;
        addRow(step, outcome, text, 0, 0);
        report(stepIndex, step, stateOf(outcome), 0, text);
    }

    void fail(const QString& message) override
    {
        // The step name is empty, so summary() lets the row fail the terminal without counting it
        // as a step.
        addRow(QString(), StepOutcome::Failed, message, 0, 0);
        if (m_failureMessage.isEmpty())
            m_failureMessage = message;
    }

    bool doneBefore(const QString& step) const override
    {
        const JobReport* previous = m_engine.m_options.previous;
        return previous && previous->stepDoneFor(m_target.name, step);
    }

    void setSerial(const QString& serial) override { noteSerial(serial, QStringLiteral("getDeviceKey")); }

    // A serial the terminal gave (`source`: "heartbeat", "getDeviceKey"). The result line says where an
    // unknown one came from ("serialFrom") and which one a different serial replaced ("serialWas").
    void noteSerial(const QString& given, const QString& source)
    {
        const QString serial = given.trimmed();
        if (serial.isEmpty())
            return;
        // The first source stays: once a heartbeat has filled m_serial, a later getDeviceKey does
        // not change "serialFrom". If the list has A1 and the terminal gives B2, "serialWas"
        // becomes A1.
        if (m_target.serial.isEmpty() && m_serial.isEmpty())
            setExtra(QStringLiteral("serialFrom"), source);
        else if (!m_target.serial.isEmpty() && serial != m_target.serial)
            setExtra(QStringLiteral("serialWas"), m_target.serial);
        m_serial = serial;
        // Rows added before the serial was known, or under the old one, are brought into line, so
        // all rows of the terminal carry the same serial.
        for (StepRecord& row : m_rows)
            row.serial = serial;
    }

    // Before the task: the serial the heartbeats from this address carry, else (still unknown, and the task
    // does not read it first) one getDeviceKey. Only a password refusal becomes a row, since it ends the
    // terminal's run; any other miss leaves the serial unknown ("serialUnread") and the task goes on.
    void fillSerial(const QString& fromHeartbeat, bool taskReadsIt)
    {
        if (!fromHeartbeat.isEmpty())
            noteSerial(fromHeartbeat, QStringLiteral("heartbeat"));
        // m_serial also holds the serial from the device list, so a terminal whose serial is known
        // is not asked.
        if (!m_serial.isEmpty() || taskReadsIt || cancelled())
            return;
        const QString step = QStringLiteral("0:getDeviceKey");
        const auto started = std::chrono::steady_clock::now();
        // Sent directly and not through runCall(), so a successful question leaves no row and no
        // progress event, and a missing reply is not tried again.
        const CallOutcome result = runOperationCall(*m_client, OperationCall{QStringLiteral("getDeviceKey"), {}});
        if (!result.noReply() && !result.unsent())
            m_answeredUtcMs = nowUtcMs();
        if (result.ok) {
            noteSerial(result.outText(QStringLiteral("reData")), QStringLiteral("getDeviceKey"));
            return;
        }
        // A missing reply counts toward the fault limit. With a limit of 1, this one miss already
        // keeps the task's steps from being sent.
        noteEnd(result);
        if (!result.passwordRefused()) {
            setExtra(QStringLiteral("serialUnread"), result.words());
            return;
        }
        const qint64 durationMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        const StepSaid said = StepSaid::of(result, QStringLiteral("getDeviceKey"));
        // The number is drawn only here, so a question that leaves no row does not shift the
        // numbers of the task's steps.
        const int stepIndex = m_nextStep++;
        addRow(step, StepOutcome::Refused, result.rltMsgText(), durationMs, 1, said);
        report(stepIndex, step, ProgressState::Failed, 1, result.rltMsgText(), said);
    }
    void setExtra(const QString& key, const QJsonValue& value) override { m_extra.insert(key, value); }

    void reportTerminal(ProgressState state, const QString& message, const StepSaid& said = {})
    {
        // Step index -1 marks an event about the terminal as a whole.
        report(-1, QString(), state, 1, message, said);
    }

    // Derives the terminal's outcome from its rows alone, so a task has to record each failure as
    // a row for it to count.
    TerminalSummary summary(qint64 durationMs) const
    {
        TerminalSummary s;
        s.terminal = m_target.name;
        s.ip = m_target.ip;
        s.serial = m_serial;
        s.durationMs = durationMs;
        s.answeredUtcMs = m_answeredUtcMs;
        s.extra = m_extra;
        s.stepsTotal = 0;
        bool anyCancelled = false;
        // Starts false without rows. A task that recorded nothing then ends as succeeded, because
        // all_of is true for an empty list.
        bool allSkipped = !m_rows.isEmpty();
        for (const StepRecord& row : m_rows) {
            if (!row.step.isEmpty())
                ++s.stepsTotal;
            if (stepDone(row.outcome)) {
                if (!row.step.isEmpty())
                    ++s.stepsOk;
            } else if (s.failedStep.isEmpty() && s.message.isEmpty() && row.outcome != StepOutcome::NotRun) {
                // The first row that went wrong supplies the step and the text. NotRun rows are
                // passed over, as they follow from an earlier failure and would hide its cause.
                s.failedStep = row.step;
                s.message = row.message;
                s.said = row.said;
            }
            anyCancelled = anyCancelled || row.outcome == StepOutcome::Cancelled;
            allSkipped = allSkipped && row.outcome == StepOutcome::Skipped;
        }
        const bool allDone =
            std::all_of(m_rows.begin(), m_rows.end(), [](const StepRecord& r) { return stepDone(r.outcome); });
        // Cancelled comes before failed: one cancelled row decides the outcome even if another
        // step failed on its own.
        if (anyCancelled)
            s.outcome = TerminalOutcome::Cancelled;
        else if (!allDone)
            s.outcome = TerminalOutcome::Failed;
        else if (allSkipped)
            s.outcome = TerminalOutcome::Skipped;
        else
            s.outcome = TerminalOutcome::Succeeded;
        return s;
    }

    const QList<StepRecord>& rows() const { return m_rows; }

private:
    // Counts transport faults in a row and stops the terminal after the limit, or at once when it refused the
    // password; the rest of its work is then reported "not attempted".
    void noteEnd(const CallOutcome& result)
    {
        // After a cancel a missing reply says nothing about the terminal, so it is not counted.
        if (!result.ok && result.noReply() && !cancelled()) {
            const int limit = m_engine.m_options.faultLimit;
            // With a limit of 2, two steps in a row without a reply give the terminal up, while a
            // reply between them starts the count again. A limit of 0 or less turns this off.
            if (limit > 0 && ++m_faultsInRow >= limit)
                m_stopReason = QStringLiteral("not attempted: the terminal stopped answering");
            return;
        }
        // A call that was not sent neither adds to the count nor clears it, since the terminal had
        // no part in it.
        if (result.unsent())
            return;
        // Any reply clears the count, a refusal included, because it shows the terminal can be
        // reached.
        m_faultsInRow = 0;
        if (result.passwordRefused()) {
            m_stopReason = QStringLiteral("not attempted: the terminal refused the password, and terminals lock an "
                                          "account after repeated wrong passwords");
            setExtra(QStringLiteral("passwordRefused"),
                     QStringLiteral("the terminal refused the password; it is not sent again "
                                    "in this run, since terminals lock an account after "
                                    "repeated wrong passwords"));
        }
    }

    void addRow(const QString& step, StepOutcome outcome, const QString& message, qint64 durationMs, int attempts,
                const StepSaid& said = {})
    {
        m_rows << StepRecord{m_target.name, m_target.ip, m_serial, step, outcome, message, durationMs, attempts, said};
    }

    void report(int stepIndex, const QString& step, ProgressState state, int attempt, const QString& message,
                const StepSaid& said = {})
    {
        ProgressEvent event;
        event.terminalIndex = m_index;
        event.terminal = m_target.name;
        event.stepIndex = stepIndex;
        event.stepCount = m_stepCount;
        event.step = step;
        event.state = state;
        event.attempt = attempt;
        event.message = message;
        event.said = said;
        m_engine.emitEvent(std::move(event));
    }

    JobEngine& m_engine;
    int m_index;
    FleetTarget m_target;
    int m_stepCount;
    TFaceClient* m_client = nullptr;
    int m_nextStep = 0;
    QString m_serial;
    QString m_failureMessage;
    int m_faultsInRow = 0;
    QString m_stopReason;  // set once the terminal is given up
    qint64 m_answeredUtcMs = 0;
    QJsonObject m_extra;
    QList<StepRecord> m_rows;
};

JobEngine::JobEngine(JobOptions options)
    : m_options(std::move(options))
{
    // A setting of 0 or less still runs, one terminal at a time.
    m_options.parallel = std::max(1, m_options.parallel);
}

JobEngine::~JobEngine() = default;

void JobEngine::emitEvent(ProgressEvent event)
{
    if (!m_sink)
        return;
    // The count is read while the sink is held, so the counts that reach the sink never go down and the
    // last event counts every terminal, whichever worker gets there first.
    std::lock_guard<std::mutex> sinkLock(m_callbackMutex);
    {
        // Held only to copy the two counts. It is free again when the sink is called, so the sink
        // may call cancel(), which takes this lock.
        std::lock_guard<std::mutex> lock(m_mutex);
        event.terminalsTotal = m_total;
        event.terminalsDone = m_done;
    }
    m_sink(event);
}

void JobEngine::cancel()
{
    // The flag is set before the clients are told, so a worker whose request is broken off finds
    // it set and does not retry.
    m_cancel.cancel();
    cancelRunningClients();
}

void JobEngine::cancelRunningClients()
{
    // Keeps the pointers valid during the loop: runOne() takes its client out under the same lock
    // before destroying it.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (TFaceClient* client : m_running)
        client->cancelRunningRequest();
}

// Blocks until the workers are done, which lets them use `targets` and `task` by reference. All
// workers share the one task, so its methods must bear calls from several threads at once. The
// cancel flag is not cleared here: a cancel made before the run still holds.
JobReport JobEngine::run(const QList<FleetTarget>& targets, TerminalTask& task)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = 0;
        m_total = static_cast<int>(targets.size());
        m_report = JobReport();
    }
    // Filled before the first worker starts and only read after that, so it needs no lock.
    m_heartbeatSerials.clear();
    if (m_options.readSerials) {
        if (m_options.heartbeatSerials) {
            m_heartbeatSerials = m_options.heartbeatSerials();
        } else {
            QString error;  // no journal, or one that cannot be read: the serials are asked for
            m_heartbeatSerials = JournalHealth::serialsByAddress(JournalHealth::read(&error));
        }
    }
    // The engine's own cancel decides what a terminal not yet started reports, so every item runs.
    WorkerPool<TerminalSummary> pool(m_options.parallel);
    for (int index = 0; index < targets.size(); ++index)
        pool.submit([this, &targets, &task, index](std::stop_token) { return runOne(index, targets[index], task); });
    // A cancel can land between a worker's check and the start of its next request, where the client
    // forgets it: while workers run after a cancel, the running clients are told again and again.
    while (!pool.waitFor(std::chrono::milliseconds(100)))
        if (m_cancel.cancelled())
            cancelRunningClients();
    QList<TerminalSummary> summaries;
    pool.deliverAll([&summaries](TerminalSummary&& summary) { summaries << std::move(summary); });

    std::lock_guard<std::mutex> lock(m_mutex);
    // Takes the steps that runOne() added; the summaries come separately, through the pool.
    JobReport report = std::move(m_report);
    report.terminals << summaries;
    report.cancelled = m_cancel.cancelled();
    return report;
}

// Takes one terminal from start to summary on a worker thread. Each path leaves rows in the
// Context, and the common end below turns them into the outcome, the report and the last event.
TerminalSummary JobEngine::runOne(int index, const FleetTarget& target, TerminalTask& task)
{
    const auto started = std::chrono::steady_clock::now();
    Context context(*this, index, target, task.stepCount(target));
    const JobReport* previous = m_options.previous;
    ProgressState endState = ProgressState::Succeeded;

    // Asked before the cancel flag, so a terminal finished earlier is carried over as skipped even
    // when this run is cancelled, and its work is not lost to the next retry.
    if (previous && previous->terminalDone(target.name)) {
        // Nothing left from the earlier run: carried over as skipped, so a retry of this run skips it too.
        for (const StepRecord& row : previous->stepsOf(target.name))
            context.markStep(row.step, StepOutcome::Skipped, QStringLiteral("done in the earlier run"));
    } else if (m_cancel.cancelled()) {
        // The empty step name makes the terminal cancelled without adding to its step count.
        context.markStep(QString(), StepOutcome::Cancelled, QStringLiteral("cancelled before it started"));
    } else if (!target.passwordError.isEmpty()) {
        context.reportTerminal(ProgressState::Running, QString());
        context.fail(target.passwordError);
    } else {
        context.reportTerminal(ProgressState::Running, QString());
        auto client = std::make_unique<TFaceClient>();
        client->setHttpLimits(m_options.limits);
        if (m_options.observer)
            client->setExchangeObserver([this](const ExchangeRecord& record) {
                // The same lock as for the progress sink, so the observer does not run at the same
                // time as the sink or for two workers at once.
                std::lock_guard<std::mutex> lock(m_callbackMutex);
                m_options.observer(record);
            });
        client->bind(target.ip, target.password, target.port);
        context.attach(client.get());
        {
            // Registered before the first request, so that a cancel can reach it.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_running.insert(client.get());
        }
        // Exceptions end here, so the client is still taken out of m_running and the other
        // terminals go on. Rows recorded before the exception stay in the report.
        try {
            if (m_options.readSerials)
                context.fillSerial(m_heartbeatSerials.value(target.ip), task.readsSerialFirst(target));
            task.run(context);
        } catch (const std::exception& e) {
            context.fail(QStringLiteral("the task stopped: %1").arg(QString::fromLocal8Bit(e.what())));
        } catch (...) {
            context.fail(QStringLiteral("the task stopped on an unexpected error"));
        }
        // The client is destroyed at the end of this block. A pointer left in m_running would be
        // used by the next cancel after its object is gone.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running.erase(client.get());
    }

    const qint64 durationMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    const TerminalSummary summary = context.summary(durationMs);
    switch (summary.outcome) {
    case TerminalOutcome::Succeeded:
        endState = ProgressState::Succeeded;
        break;
    case TerminalOutcome::Failed:
        endState = ProgressState::Failed;
        break;
    case TerminalOutcome::Cancelled:
        endState = ProgressState::Cancelled;
        break;
    case TerminalOutcome::Skipped:
        endState = ProgressState::Skipped;
        break;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Added in one go, so a terminal's rows stay together while the terminals stand in the
        // order they finished. The count rises under the same lock and before the last event, so
        // that event already includes this terminal.
        m_report.steps << context.rows();
        ++m_done;
    }
    context.reportTerminal(endState, summary.message, summary.said);
    return summary;
}

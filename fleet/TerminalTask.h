#pragma once

#include "client/OperationCall.h"
#include "fleet/JobReport.h"

#include <QJsonValue>
#include <QString>
#include <functional>

class TFaceClient;
class TaskContext;
struct FleetTarget;

// What a run does on one terminal: a plan, a time sync, a roster sync. The engine calls run() on a worker
// thread with a client bound to the terminal, once per terminal and for several terminals at once, so a
// task keeps no per-terminal state in itself (or guards it).
class TerminalTask {
public:
    virtual ~TerminalTask() = default;
    // Steps it will report for this terminal, for progress bars; 0 when not known beforehand.
    virtual int stepCount(const FleetTarget& target) const = 0;
    virtual void run(TaskContext& context) = 0;
    // True when its first exchange with the terminal reads the serial anyway (getDeviceKey), so that a run
    // that fills unknown serials need not ask for it before.
    virtual bool readsSerialFirst(const FleetTarget&) const { return false; }
};

// A task's view of its terminal during run(): the bound client, the step runner that reports each step and
// retries transport faults with backoff, and the cancel request.
class TaskContext {
public:
    virtual ~TaskContext() = default;

    virtual TFaceClient& client() = 0;
    virtual const FleetTarget& target() const = 0;
    virtual bool cancelled() const = 0;

    // Runs one step: reports it, calls `attempt` again after a transport fault (waiting the retry policy's
    // backoff, never after a refusal, not at all once cancelled), records its row and reports its end.
    // `step` names it in the report ("3:setConfig"); give each step of a terminal its own name.
    CallOutcome runStep(const QString& step, const std::function<CallOutcome(TFaceClient&)>& attempt)
    {
        return runOperationStep(step, QString(), attempt);
    }
    // The same, naming the operation the step runs, so that a refusal can say which operation was refused.
    virtual CallOutcome runOperationStep(const QString& step, const QString& operation,
                                         const std::function<CallOutcome(TFaceClient&)>& attempt) = 0;
    // The same for one catalog operation; a getDeviceKey that succeeds sets the terminal's serial.
    CallOutcome runCall(const QString& step, const OperationCall& call);

    // Records a step that does not run: NotRun after a failure, Skipped when done before, Cancelled.
    virtual void markStep(const QString& step, StepOutcome outcome, const QString& message) = 0;
    // A failure of the terminal outside its steps (a password that cannot be read, a file that is missing).
    virtual void fail(const QString& message) = 0;

    // True when the run this one retries did the step on this terminal already.
    virtual bool doneBefore(const QString& step) const = 0;

    // The terminal's serial as a step read it; goes into the report and the inventory.
    virtual void setSerial(const QString& serial) = 0;
    // An extra member of the terminal's result line ("clockOffsetMs", "keyring").
    virtual void setExtra(const QString& key, const QJsonValue& value) = 0;
};

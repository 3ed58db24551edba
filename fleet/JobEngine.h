#pragma once

#include "client/ExchangeRecord.h"
#include "client/HttpTransport.h"
#include "fleet/CancelFlag.h"
#include "fleet/FleetTarget.h"
#include "fleet/JobReport.h"
#include "fleet/ProgressEvent.h"
#include "fleet/RetryPolicy.h"

#include <QHash>
#include <QList>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

class TerminalTask;
class TFaceClient;

struct JobOptions {
    int parallel = 8;  // terminals worked on at once
    RetryPolicy retry;
    // Steps in a row that end in a transport fault (after their retries) before a terminal is given up for
    // the rest of the run; 0 never gives up.
    int faultLimit = 2;
    HttpLimits limits;  // of every client the run creates
    // Told about every exchange of every client of the run (the engine calls it one at a time).
    ExchangeObserver observer;
    // The run this one retries: terminals with nothing left to do there are skipped, and tasks ask it which
    // steps to skip (TaskContext::doneBefore).
    const JobReport* previous = nullptr;
    // Fill a terminal's unknown serial before its task runs: from the heartbeat its address sends to this PC
    // now (`heartbeatSerials`, the event journal's when unset), else with one getDeviceKey (not for a task
    // that reads it first anyway). A heartbeat with another serial than the known one replaces it; the
    // result line then says "serialWas".
    bool readSerials = false;
    std::function<QHash<QString, QString>()> heartbeatSerials;  // serial by address, read once per run

    // Parallelism from "fleet_parallel", the fault limit from "fleet_fault_limit", retries from the retry settings,
    // limits from "fleet_connect_timeout_ms" and "fleet_read_timeout_ms" (the client's own defaults otherwise).
    static JobOptions fromSettings();
};

// Runs a task on many terminals: a bounded number at once, one TFaceClient per running terminal, live
// progress through the sink, a report at the end. Owns no widget; run() blocks the calling thread, so a
// window calls it from a worker and cancels from the GUI thread.
class JobEngine {
public:
    explicit JobEngine(JobOptions options = JobOptions::fromSettings());
    ~JobEngine();
    JobEngine(const JobEngine&) = delete;
    JobEngine& operator=(const JobEngine&) = delete;

    // Called from the worker threads, one event at a time; set before run().
    void setProgressSink(std::function<void(const ProgressEvent&)> sink) { m_sink = std::move(sink); }

    JobReport run(const QList<FleetTarget>& targets, TerminalTask& task);

    // From any thread at any moment: running requests end at once, nothing new starts, the report says
    // which steps were cancelled and which never ran.
    void cancel();
    bool cancelled() const { return m_cancel.cancelled(); }

    const JobOptions& options() const { return m_options; }

private:
    class Context;
    friend class Context;

    TerminalSummary runOne(int index, const FleetTarget& target, TerminalTask& task);
    void emitEvent(ProgressEvent event);
    void cancelRunningClients();

    JobOptions m_options;
    std::function<void(const ProgressEvent&)> m_sink;
    CancelFlag m_cancel;

    std::mutex m_callbackMutex;  // the sink and the observer are called one at a time
    std::mutex m_mutex;  // guards everything below
    int m_done = 0;
    int m_total = 0;
    std::set<TFaceClient*> m_running;
    QHash<QString, QString> m_heartbeatSerials;  // read at the start of a run that reads serials
    JobReport m_report;  // its steps as the terminals end; the summaries come in the targets' order
};

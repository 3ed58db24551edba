#pragma once

#include "fleet/FleetTarget.h"
#include "fleet/JobEngine.h"
#include "fleet/JobReport.h"
#include "fleet/ProgressEvent.h"

#include <QList>
#include <QObject>
#include <memory>
#include <thread>

class TerminalTask;

// One engine run off the GUI thread: progress and the end come back as signals on the GUI thread, so the
// window never waits on a terminal. Destroying it cancels the run and waits for its workers.
class FleetRun : public QObject {
    Q_OBJECT
public:
    explicit FleetRun(QObject* parent = nullptr);
    ~FleetRun() override;

    // False, doing nothing, while a run is going. `options.previous` is ignored: give `previous` instead.
    bool start(QList<FleetTarget> targets, std::shared_ptr<TerminalTask> task, JobOptions options,
               std::optional<JobReport> previous = std::nullopt);
    void cancel();
    bool isRunning() const { return m_running; }
    // Cancels a running run and waits for its end; its report, which then never comes as `finished`.
    std::optional<JobReport> cancelAndWait();

Q_SIGNALS:
    void progress(const ProgressEvent& event);
    void finished(const JobReport& report);

private:
    void join();

    std::unique_ptr<JobEngine> m_engine;
    std::shared_ptr<TerminalTask> m_task;
    std::optional<JobReport> m_previous;
    std::thread m_thread;
    std::optional<JobReport> m_final;  // written by the run's thread before it ends
    bool m_running = false;
};

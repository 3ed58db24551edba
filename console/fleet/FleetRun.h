#pragma once

#include "console/widgets/BackgroundRunner.h"
#include "fleet/FleetTarget.h"
#include "fleet/JobEngine.h"
#include "fleet/JobReport.h"
#include "fleet/ProgressEvent.h"

#include <QList>
#include <QObject>
#include <memory>
#include <optional>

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
    // From the run's threads (a task's own sinks): runs `step` on the GUI thread, before `finished`.
    void post(std::function<void()> step) { m_runner.post(std::move(step)); }
    bool isRunning() const { return m_running; }
    // Cancels a running run and waits for its end; its report, which then never comes as `finished`.
    std::optional<JobReport> cancelAndWait();

Q_SIGNALS:
    void progress(const ProgressEvent& event);
    void finished(const JobReport& report);

private:
    std::shared_ptr<JobEngine> m_engine;
    std::shared_ptr<std::optional<JobReport>> m_previous;  // read by the engine while it runs
    std::shared_ptr<std::optional<JobReport>> m_final;  // written by the run before it returns
    bool m_running = false;
    BackgroundRunner m_runner;  // last: the run ends before the engine and the reports it uses
};

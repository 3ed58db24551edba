/*
 * Runs a JobEngine through a BackgroundRunner and relays its progress and report as signals.
 * start() builds a fresh engine and fresh report holders for each run, and the run's closures
 * share ownership of them. cancelAndWait() takes the report directly, which is why the end step
 * must recognise a run whose report is already gone.
 */
#include "console/fleet/FleetRun.h"

#include "fleet/TerminalTask.h"

FleetRun::FleetRun(QObject* parent)
    : QObject(parent)
{
}

FleetRun::~FleetRun() = default;

bool FleetRun::start(QList<FleetTarget> targets, std::shared_ptr<TerminalTask> task, JobOptions options,
                     std::optional<JobReport> previous)
{
    if (m_running)
        return false;
    m_runner.wait();  // a run taken by cancelAndWait() may still be on its way out
    m_previous = std::make_shared<std::optional<JobReport>>(std::move(previous));
    // Points into the shared holder, which the work closure also keeps alive while the engine
    // runs.
    options.previous = *m_previous ? &**m_previous : nullptr;
    m_engine = std::make_shared<JobEngine>(std::move(options));
    m_final = std::make_shared<std::optional<JobReport>>();
    BackgroundRunner* runner = &m_runner;
    m_engine->setProgressSink(
        [this, runner](const ProgressEvent& event) { runner->post([this, event] { Q_EMIT progress(event); }); });
    m_running = true;
    m_runner.run(
        [engine = m_engine, task = std::move(task), previous = m_previous, final = m_final,
         targets = std::move(targets)](std::stop_token stop) {
            const std::stop_callback cancel(stop, [engine] { engine->cancel(); });
            *final = engine->run(targets, *task);
        },
        [this, final = m_final] {
            if (!m_running || final != m_final)
                return;  // cancelAndWait() took the report already
            // Cleared before the signal, so a slot already sees isRunning() as false.
            m_running = false;
            Q_EMIT finished(**final);
        });
    return true;
}

std::optional<JobReport> FleetRun::cancelAndWait()
{
    if (!m_running)
        return std::nullopt;
    m_runner.cancel();
    m_runner.wait();
    m_running = false;
    return *m_final;
}

void FleetRun::cancel()
{
    if (m_running)
        m_runner.cancel();
}

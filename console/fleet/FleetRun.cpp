#include "console/fleet/FleetRun.h"

#include "fleet/TerminalTask.h"

#include <QPointer>

FleetRun::FleetRun(QObject* parent)
    : QObject(parent)
{
}

FleetRun::~FleetRun()
{
    cancel();
    join();
}

void FleetRun::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool FleetRun::start(QList<FleetTarget> targets, std::shared_ptr<TerminalTask> task, JobOptions options,
                     std::optional<JobReport> previous)
{
    if (m_running)
        return false;
    join();
    m_previous = std::move(previous);
    options.previous = m_previous ? &*m_previous : nullptr;
    m_engine = std::make_unique<JobEngine>(std::move(options));
    m_task = std::move(task);
    QPointer<FleetRun> self(this);
    m_engine->setProgressSink([this, self](const ProgressEvent& event) {
        QMetaObject::invokeMethod(
            this,
            [self, event] {
                if (self)
                    Q_EMIT self->progress(event);
            },
            Qt::QueuedConnection);
    });
    m_running = true;
    m_final.reset();
    m_thread = std::thread([this, self, targets = std::move(targets)] {
        m_final = m_engine->run(targets, *m_task);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (!self || !self->m_running)
                    return;  // cancelAndWait() took the report already
                self->m_running = false;
                self->join();
                Q_EMIT self->finished(*self->m_final);
            },
            Qt::QueuedConnection);
    });
    return true;
}

std::optional<JobReport> FleetRun::cancelAndWait()
{
    if (!m_running)
        return std::nullopt;
    m_engine->cancel();
    join();
    m_running = false;
    return m_final;
}

void FleetRun::cancel()
{
    if (m_engine && m_running)
        m_engine->cancel();
}

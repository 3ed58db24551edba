#include "console/widgets/BackgroundRunner.h"

#include <QPointer>
#include <QThreadPool>

namespace {

// A parallel runner's pieces wait on terminals, often for long (a scan, a run, a request without a limit):
// each gets a thread rather than a place in a queue behind the others.
constexpr int kParallelThreads = 1024;

}  // namespace

BackgroundRunner::BackgroundRunner(Order order, QObject* parent)
    : QObject(parent)
    , m_pool(new QThreadPool(this))
{
    m_pool->setMaxThreadCount(order == Order::Serial ? 1 : kParallelThreads);
}

BackgroundRunner::~BackgroundRunner()
{
    shutdown();
}

void BackgroundRunner::shutdown()
{
    m_shutDown = true;
    m_pool->clear();  // before the stop, which would let the next queued piece start
    cancel();
    wait();
    // Steps and ends already posted for this runner are not run.
    m_pieces.clear();
}

BackgroundRunner::PieceList::iterator BackgroundRunner::begin()
{
    return m_pieces.insert(m_pieces.end(), std::make_shared<Piece>());
}

void BackgroundRunner::start(std::function<void()> body)
{
    if (!m_shutDown)
        m_pool->start(std::move(body));
}

void BackgroundRunner::deliver(PieceList::iterator piece, std::function<void()> done)
{
    QMetaObject::invokeMethod(
        this,
        [this, piece, done = std::move(done)] {
            if (m_shutDown)
                return;
            m_pieces.erase(piece);
            const QPointer<BackgroundRunner> self(this);
            done();
            // `done` may have closed the window that holds the runner.
            if (self && m_pieces.empty())
                Q_EMIT idle();
        },
        Qt::QueuedConnection);
}

void BackgroundRunner::post(std::function<void()> step)
{
    QMetaObject::invokeMethod(
        this,
        [this, step = std::move(step)] {
            if (!m_shutDown)
                step();
        },
        Qt::QueuedConnection);
}

void BackgroundRunner::cancel()
{
    // A copy: a stop callback may give the runner new work.
    const PieceList pieces = m_pieces;
    for (const std::shared_ptr<Piece>& piece : pieces)
        piece->stop.request_stop();
}

void BackgroundRunner::wait()
{
    m_pool->waitForDone();
}

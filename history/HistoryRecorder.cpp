/*
 * Carries exchanges from the threads that make them to one writer thread that owns the
 * HistoryStore. Observers and record() build or take a HistoryEntry and push it onto a queue in
 * State; run() swaps the whole queue out and appends it as one batch. State's mutex guards the
 * queue and flags but is not held during disk work. Observers share ownership of State, so they
 * stay callable after the recorder ends, when push() drops what it gets.
 */
#include "history/HistoryRecorder.h"

#include "history/HistoryStore.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Rows waiting beyond this mean the disk is stuck; newer ones are dropped rather than held without end.
constexpr size_t kQueueLimit = 10000;

}  // namespace

struct HistoryRecorder::State {
    QString path;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::vector<HistoryEntry> queue;
    bool writing = false;
    bool stopping = false;
    bool stopped = false;  // the writer has ended
    bool failureTold = false;
    std::function<void(const QString&)> failureHook;
    std::thread writer;

    void push(HistoryEntry entry);

    // A copy of the hook is called with the mutex released, so a slow hook holds up no push(). On
    // the writer thread it must not call flush(): writing is still true there and would never
    // clear.
    void fail(const QString& reason)
    {
        std::function<void(const QString&)> hook;
        {
            std::lock_guard lock(mutex);
            if (failureTold)
                return;
            failureTold = true;
            hook = failureHook;
        }
        if (hook)
            hook(reason);
    }

    void run()
    {
        HistoryStore store;
        bool opened = false;
        bool unusable = false;
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !queue.empty(); });
            if (queue.empty() && stopping) {
                stopped = true;
                break;
            }
            std::vector<HistoryEntry> batch;
            batch.swap(queue);
            // Set under the same lock that empties the queue, so flush() never sees an empty queue
            // while its rows are still unwritten.
            writing = true;
            lock.unlock();
            // The store is opened at the first batch, so a run without exchanges touches no file.
            // A failed open is not tried again: later batches are taken and dropped, and idle is
            // still notified so that flush() returns.
            if (!opened && !unusable) {
                QString error;
                opened = store.open(path, &error);
                if (opened)
                    store.pruneByRetention(std::nullopt, nullptr);
                else {
                    unusable = true;
                    fail(error);
                }
            }
            QString error;
            if (opened && !store.appendAll(batch, &error))
                fail(error);
            lock.lock();
            writing = false;
            idle.notify_all();
        }
    }
};

HistoryRecorder::HistoryRecorder(QString path)
    : m_state(std::make_shared<State>())
{
    m_state->path = std::move(path);
    m_state->writer = std::thread([state = m_state.get()] { state->run(); });
}

HistoryRecorder::~HistoryRecorder()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->wake.notify_all();
    // run() leaves its loop only once the queue is empty, so joining waits for the queued rows.
    // The writer uses State through a plain pointer and must end before m_state is released.
    m_state->writer.join();
    std::lock_guard lock(m_state->mutex);
    m_state->failureHook = {};
}

namespace {

HistoryEntry entryOf(const QString& source, const ExchangeRecord& exchange)
{
    HistoryEntry entry;
    const CallOutcome& outcome = exchange.outcome;
    entry.timeUtcMs = outcome.startedUtcMs;
    entry.source = source;
    entry.ip = exchange.target;
    entry.op = exchange.op;
    entry.args = exchange.args;
    entry.outcome = outcome.ok;
    entry.transportFault = !outcome.ok && outcome.noReply();
    entry.message = outcome.rltMsgText();
    entry.messageUtf8 = outcome.rltMsgUtf8();
    entry.durationMs = outcome.durationMs;
    entry.absent = HistoryStore::isLookup(entry.op) && outcome.absent();
    return entry;
}

}  // namespace

void HistoryRecorder::State::push(HistoryEntry entry)
{
    // Masking and cutting happen once, on the writer thread: the exchange that told us goes on at once.
    bool full = false;
    {
        std::lock_guard lock(mutex);
        if (stopped)
            return;  // the recorder is gone: nobody is left to tell
        // Only rows still waiting count, not the batch being written: with 10000 queued, the next
        // one is dropped.
        full = queue.size() >= kQueueLimit;
        if (!full)
            queue.push_back(std::move(entry));
    }
    if (full)
        fail(QStringLiteral("the history falls behind; exchanges are not being recorded"));
    else
        wake.notify_one();
}

ExchangeObserver HistoryRecorder::observer(const QString& source)
{
    // A client may outlive the recorder: the state it holds then only drops what it is told.
    return [state = m_state, source](const ExchangeRecord& exchange) { state->push(entryOf(source, exchange)); };
}

void HistoryRecorder::record(const QString& source, const ExchangeRecord& exchange)
{
    m_state->push(entryOf(source, exchange));
}

void HistoryRecorder::record(HistoryEntry entry)
{
    m_state->push(std::move(entry));
}

// Set the hook before exchanges are recorded: the first failure uses up the one telling, hook or
// no hook.
void HistoryRecorder::setFailureHook(std::function<void(const QString&)> hook)
{
    std::lock_guard lock(m_state->mutex);
    m_state->failureHook = std::move(hook);
}

void HistoryRecorder::flush()
{
    std::unique_lock lock(m_state->mutex);
    m_state->idle.wait(lock, [this] { return m_state->queue.empty() && !m_state->writing; });
}

QString HistoryRecorder::path() const
{
    return m_state->path;
}

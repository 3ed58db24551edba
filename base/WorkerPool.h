#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

// A small pool for parallel work. At most `limit` threads run the submitted items; each item is handed the
// pool's stop token; the results come back in the order the items were submitted, on the thread that asks for
// them (deliverReady, deliverAll), never on a worker.
//
// Once a stop is requested (requestStop(), the outer token given to the constructor, an item's exception
// reaching deliverAll, or the pool's end) no item that has not started runs, and it delivers no result; the
// running items end when they see the token. The destructor stops, waits for the running items and delivers
// nothing. The windows keep BackgroundRunner for their work off the GUI thread; this pool is for the work that
// one of those pieces, or a command, spreads over several threads (scans, runs, photo checks).
template <typename Result> class WorkerPool {
public:
    using Work = std::function<Result(std::stop_token)>;
    using Deliver = std::function<void(Result&&)>;

    explicit WorkerPool(int limit, std::stop_token outer = {})
        : m_limit(static_cast<size_t>(std::max(1, limit)))
    {
        if (outer.stop_possible())
            m_outer.emplace(outer, std::function<void()>([this] { requestStop(); }));
    }

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    ~WorkerPool()
    {
        m_outer.reset();
        requestStop();
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_wake.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }

    int limit() const { return static_cast<int>(m_limit); }
    std::stop_token stopToken() const { return m_stop.get_token(); }
    bool stopRequested() const
    {
        std::lock_guard lock(m_mutex);
        return m_stopping;
    }

    // Queues `work`. After a stop it is not run and delivers nothing.
    void submit(Work work)
    {
        std::lock_guard lock(m_mutex);
        const size_t index = m_delivered + m_slots.size();
        m_slots.emplace_back();
        if (m_stopping) {
            m_slots.back().state = State::Skipped;
            m_changed.notify_all();
            return;
        }
        ++m_unfinished;
        m_queue.emplace_back(index, std::move(work));
        // A waiting worker that was woken but has not taken its item yet still counts as waiting: a new thread
        // starts whenever the queue holds more items than there are workers waiting for them.
        if (m_queue.size() > m_idle && m_threads.size() < m_limit)
            m_threads.emplace_back([this] { serve(); });
        else
            m_wake.notify_one();
    }

    // No item that has not started runs; the running ones see the token.
    void requestStop()
    {
        {
            // The queue empties before the token fires, so no worker freed by it takes a queued item.
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            for (const auto& queued : m_queue) {
                slot(queued.first).state = State::Skipped;
                --m_unfinished;
            }
            m_queue.clear();
            m_changed.notify_all();
        }
        m_stop.request_stop();
    }

    // Items submitted and not yet started.
    size_t queued() const
    {
        std::lock_guard lock(m_mutex);
        return m_queue.size();
    }

    // Delivers, in submission order, the results that are ready with every earlier item ended, and returns
    // how many it delivered. An item's exception is rethrown here in its turn, after the results before it; it
    // stops the pool, and no later result is delivered.
    size_t deliverReady(const Deliver& deliver)
    {
        size_t delivered = 0;
        std::unique_lock lock(m_mutex);
        while (!m_slots.empty() && m_slots.front().state >= State::Done) {
            Slot front = std::move(m_slots.front());
            m_slots.pop_front();
            ++m_delivered;
            if (front.state == State::Skipped || m_failed)
                continue;
            if (front.state == State::Failed) {
                m_failed = true;
                lock.unlock();
                requestStop();
                std::rethrow_exception(front.error);
            }
            lock.unlock();
            deliver(std::move(*front.result));
            ++delivered;
            lock.lock();
        }
        return delivered;
    }

    // Waits for every item submitted so far and delivers their results in order (see deliverReady).
    void deliverAll(const Deliver& deliver)
    {
        for (;;) {
            deliverReady(deliver);
            std::unique_lock lock(m_mutex);
            if (m_slots.empty())
                return;
            m_changed.wait(lock, [this] { return m_slots.empty() || m_slots.front().state >= State::Done; });
        }
    }

    // Waits up to `limit` for every submitted item to end (run or skipped); true when none is left running.
    bool waitFor(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [this] { return m_unfinished == 0; });
    }

    // Runs work(item, token) for each of `items` on at most `limit` threads and hands the results to `deliver`
    // in the order of `items`, on this thread; returns when every item has ended. `stop` stops the pool.
    template <typename Items, typename Function>
    static void map(int limit, const Items& items, Function work, const Deliver& deliver, std::stop_token stop = {})
    {
        WorkerPool pool(limit, stop);
        for (const auto& item : items)
            pool.submit([&work, &item](std::stop_token token) { return work(item, token); });
        pool.deliverAll(deliver);
    }

private:
    enum class State { Queued, Running, Done, Failed, Skipped };  // from Done on, the item has ended

    struct Slot {
        State state = State::Queued;
        std::optional<Result> result;
        std::exception_ptr error;
    };

    Slot& slot(size_t index) { return m_slots[index - m_delivered]; }

    void serve()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            ++m_idle;
            m_wake.wait(lock, [this] { return !m_queue.empty() || m_closing; });
            --m_idle;
            if (m_queue.empty())
                return;
            auto [index, work] = std::move(m_queue.front());
            m_queue.pop_front();
            slot(index).state = State::Running;
            lock.unlock();
            std::optional<Result> result;
            std::exception_ptr error;
            try {
                result.emplace(work(m_stop.get_token()));
            } catch (...) {
                error = std::current_exception();
            }
            work = nullptr;  // what the item holds goes before the pool hears it ended
            lock.lock();
            Slot& ended = slot(index);
            ended.result = std::move(result);
            ended.error = error;
            ended.state = error ? State::Failed : State::Done;
            --m_unfinished;
            m_changed.notify_all();
        }
    }

    const size_t m_limit;
    std::stop_source m_stop;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;  // workers: an item is queued, or the pool closes
    std::condition_variable m_changed;  // askers: an item ended or was skipped
    std::deque<Slot> m_slots;  // from the first item not yet delivered
    size_t m_delivered = 0;  // items delivered or dropped: the index of m_slots.front()
    std::deque<std::pair<size_t, Work>> m_queue;
    size_t m_unfinished = 0;  // queued or running
    size_t m_idle = 0;
    bool m_closing = false;
    bool m_stopping = false;  // set before the token fires
    bool m_failed = false;  // an item's exception was delivered
    std::vector<std::thread> m_threads;
    std::optional<std::stop_callback<std::function<void()>>> m_outer;
};

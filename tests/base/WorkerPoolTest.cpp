/*
 * Checks the ordering, concurrency limit, stop, exception and lifetime rules of a pool that runs
 * submitted items on worker threads and hands their results to a callback. Most tests hold items
 * at a gate on a shared board, wait until a known number is running, then open the gate or stop
 * the pool. Thread interleavings are therefore forced by condition variables, not by sleeps, and a
 * pool that breaks a rule may show up as a hang instead of a failed expectation.
 */
#include "base/WorkerPool.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the items of one test tell each other and the test: how many started, run now and ended, the most that
// ran at once, and a gate the test opens.
struct Board {
    // Guards every field below; a test reads them without it only once no item can still change
    // them.
    std::mutex mutex;
    // The _any variant is needed because its wait can take a stop token.
    std::condition_variable_any changed;
    int started = 0;
    int running = 0;
    int ended = 0;
    int mostAtOnce = 0;
    bool open = false;
    std::set<std::thread::id> threads;

    void enter()
    {
        std::lock_guard lock(mutex);
        ++started;
        ++running;
        // With two items inside and a third entering, running becomes 3 and so does the maximum; a
        // later leave() lowers only running.
        mostAtOnce = std::max(mostAtOnce, running);
        threads.insert(std::this_thread::get_id());
        changed.notify_all();
    }
    void leave()
    {
        std::lock_guard lock(mutex);
        --running;
        ++ended;
        changed.notify_all();
    }
    // Until the test opens the gate or the pool stops; true when it was the gate.
    bool waitForGate(std::stop_token stop)
    {
        std::unique_lock lock(mutex);
        // A stop request wakes this wait without any notify. The result is the predicate's last
        // value, so an item stopped at a closed gate gets false.
        return changed.wait(lock, stop, [this] { return open; });
    }
    void openGate()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    void waitUntilRunning(int count)
    {
        std::unique_lock lock(mutex);
        // Waits for exactly this count and has no timeout. It is reliable only while the running
        // items are held at the gate; otherwise the count could pass by unseen.
        changed.wait(lock, [&] { return running == count; });
    }
};

}  // namespace

TEST(WorkerPool, resultsComeInSubmissionOrderWhateverOrderTheyEndIn)
{
    // Each item waits for the one after it to end, so they end last to first.
    constexpr int count = 6;
    // The limit equals the item count because all six must be running together: item 0 waits for
    // 1, and so on up to 5. With fewer workers the chain would never start to unwind.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<bool> ended(count + 1, false);
    // One slot past the last item, set in advance, so item 5 finds ended[6] true and ends first.
    ended[count] = true;
    std::vector<int> endOrder;
    std::vector<int> delivered;
    WorkerPool<int>::map(
        count, std::vector<int>{0, 1, 2, 3, 4, 5},
        [&](int item, std::stop_token) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return ended[item + 1]; });
            ended[item] = true;
            endOrder.push_back(item);
            // All waiters share one condition variable, each with its own predicate; waking just
            // one could pick an item whose turn has not come.
            changed.notify_all();
            return item * 10;
        },
        [&](int&& result) { delivered.push_back(result); });
    EXPECT_EQ(endOrder, (std::vector<int>{5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(delivered, (std::vector<int>{0, 10, 20, 30, 40, 50}));
}

TEST(WorkerPool, aLaterResultWaitsForTheEarlierOne)
{
    Board board;
    // Two workers, so the second item can end while the first is still held at the gate.
    WorkerPool<std::string> pool(2);
    pool.submit([&](std::stop_token stop) {
        board.enter();
        board.waitForGate(stop);
        board.leave();
        return std::string("first");
    });
    pool.submit([&](std::stop_token) {
        board.enter();
        board.leave();
        return std::string("second");
    });
    {
        std::unique_lock lock(board.mutex);
        // The second item counts itself as ended just before it returns, so its result may not
        // have reached the pool yet. The check below holds either way, as the first item is still
        // held.
        board.changed.wait(lock, [&] { return board.ended == 1; });
    }
    std::vector<std::string> delivered;
    const auto keep = [&](std::string&& text) { delivered.push_back(text); };
    EXPECT_EQ(pool.deliverReady(keep), 0u);  // the second has ended, the first has not
    board.openGate();
    pool.deliverAll(keep);
    EXPECT_EQ(delivered, (std::vector<std::string>{"first", "second"}));
}

TEST(WorkerPool, noMoreThanTheLimitRunAtOnce)
{
    Board board;
    WorkerPool<int> pool(3);
    // A first item leaves its worker waiting: the items after it still reach the limit, not that one worker.
    pool.submit([](std::stop_token) { return -1; });
    pool.deliverAll([](int&&) {});
    for (int i = 0; i < 12; ++i)
        pool.submit([&, i](std::stop_token stop) {
            board.enter();
            board.waitForGate(stop);
            board.leave();
            return i;
        });
    board.waitUntilRunning(3);
    // Twelve submitted less the three held at the gate.
    EXPECT_EQ(pool.queued(), 9u);
    board.openGate();
    std::vector<int> delivered;
    pool.deliverAll([&](int&& i) { delivered.push_back(i); });
    EXPECT_EQ(delivered.size(), 12u);
    EXPECT_EQ(board.mostAtOnce, 3);
    // Worker threads are reused: twelve items pass through enter() on no more than three distinct
    // threads.
    EXPECT_LE(board.threads.size(), 3u);
}

TEST(WorkerPool, aStopRunsNothingQueuedAndTheRunningItemsSeeIt)
{
    for (const bool outer : {false, true}) {
        SCOPED_TRACE(outer ? "the outer token" : "requestStop");
        // Declared before the pool, so it outlives the pool and the items that refer to it.
        Board board;
        std::stop_source source;
        WorkerPool<bool> pool(2, source.get_token());
        for (int i = 0; i < 6; ++i)
            pool.submit([&](std::stop_token stop) {
                board.enter();
                const bool gate = board.waitForGate(stop);
                board.leave();
                return gate;
            });
        // Both workers must be holding an item before the stop; the other four are then certain to
        // be still queued.
        board.waitUntilRunning(2);
        if (outer)
            source.request_stop();
        else
            pool.requestStop();
        EXPECT_TRUE(pool.stopRequested());
        std::vector<bool> delivered;
        pool.deliverAll([&](bool&& gate) { delivered.push_back(gate); });
        EXPECT_EQ(delivered, (std::vector<bool>{false, false}));  // both ended by the stop, not the gate
        EXPECT_EQ(board.started, 2);
        // Submitting after a stop is allowed, but the item is dropped: it neither runs nor
        // delivers, and deliverAll still returns.
        pool.submit([&](std::stop_token) {
            board.enter();
            return true;
        });
        pool.deliverAll([&](bool&&) { ADD_FAILURE() << "an item after the stop delivered"; });
        EXPECT_EQ(board.started, 2);
    }
}

TEST(WorkerPool, anItemsExceptionReachesTheCallerInItsTurnAndStopsThePool)
{
    WorkerPool<int> pool(1);
    for (int i = 0; i < 4; ++i)
        pool.submit([i](std::stop_token) {
            // Thrown on a worker but rethrown from deliverAll at the item's place in the order, so
            // the result of item 0 is delivered first.
            if (i == 1)
                throw std::runtime_error("item 1 failed");
            return i;
        });
    std::vector<int> delivered;
    try {
        pool.deliverAll([&](int&& i) { delivered.push_back(i); });
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "item 1 failed");
    }
    EXPECT_EQ(delivered, (std::vector<int>{0}));
    EXPECT_TRUE(pool.stopRequested());
    pool.deliverAll([&](int&& i) { delivered.push_back(i); });
    EXPECT_EQ(delivered, (std::vector<int>{0}));  // nothing after the failed item is delivered
}

TEST(WorkerPool, goingAwayMidWorkStopsTheRunningWaitsForThemAndRunsNoMore)
{
    Board board;
    // Each submitted closure holds its own copy of this pointer, which makes the use count a
    // measure of the closures still alive.
    auto held = std::make_shared<int>(7);
    {
        WorkerPool<int> pool(2);
        for (int i = 0; i < 5; ++i)
            pool.submit([&, held](std::stop_token stop) {
                board.enter();
                board.waitForGate(stop);
                board.leave();
                return *held;
            });
        // The gate is never opened, so the two running items can only end if the pool's destructor
        // requests a stop; just joining the threads would hang.
        board.waitUntilRunning(2);
    }
    EXPECT_EQ(board.started, 2);
    EXPECT_EQ(board.ended, 2);  // the destructor waited for both
    EXPECT_EQ(held.use_count(), 1);  // the queued items' captures went with the pool
}

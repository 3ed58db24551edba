/*
 * Runs BackgroundRunner on real threads and checks on which thread, in which order and whether at
 * all its results and posted steps arrive. Work runs away from the test's thread, while results
 * and steps come back through that thread's event loop, so the tests that expect one spin the loop
 * with a spy or a QTRY wait before they look at their locals. Semaphores and atomics touched by
 * both sides are held by shared_ptr and copied into the work. Where a test cancels, destroys or
 * shuts down, it first waits for a "started" semaphore, so that the work is known to be running.
 */
#include "console/widgets/BackgroundRunner.h"
#include "tests/support/QtTestWaits.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// Blocks the calling work until a stop is requested; true when it was.
bool waitForStop(std::stop_token stop)
{
    // Nobody notifies this condition variable and the predicate never holds, so the stop token
    // alone ends the wait. The _any variant is the one with a wait() that takes a token. A stop
    // requested beforehand returns at once.
    std::mutex mutex;
    std::condition_variable_any stopped;
    std::unique_lock lock(mutex);
    stopped.wait(lock, stop, [] { return false; });
    return stop.stop_requested();
}

}  // namespace

class BackgroundRunnerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void resultsComeOnTheGuiThreadAfterTheStepsInOrder();
    void parallelPiecesRunAtOnce();
    void serialPiecesRunOneAfterTheOtherInOrder();
    void cancelStopsTheWorkAndStillHandsBackItsResult();
    void destroyingWaitsForTheWorkAndDeliversNothing();
    void shutdownDropsPiecesThatHaveNotStarted();
};

void BackgroundRunnerTest::resultsComeOnTheGuiThreadAfterTheStepsInOrder()
{
    BackgroundRunner runner;
    // Appended to in callbacks on the test's thread, never in the work itself, so it needs no
    // lock.
    QStringList seen;
    QThread* doneOn = nullptr;
    QThread* workedOn = nullptr;
    runner.run(
        [&runner, &seen, &workedOn] {
            workedOn = QThread::currentThread();
            for (int i = 0; i < 3; ++i)
                runner.post([&seen, i] { seen << QStringLiteral("step %1").arg(i); });
            return 42;
        },
        [&](int result) {
            doneOn = QThread::currentThread();
            seen << QStringLiteral("done %1").arg(result);
        });
    // Holds even if the work has already returned: its result waits for the event loop, which has
    // not turned yet.
    QVERIFY(runner.isBusy());
    QSignalSpy idle(&runner, &BackgroundRunner::idle);
    QVERIFY(idle.wait());
    QCOMPARE(seen, QStringList({"step 0", "step 1", "step 2", "done 42"}));
    QCOMPARE(doneOn, QCoreApplication::instance()->thread());
    QVERIFY(workedOn != doneOn);
    QVERIFY(!runner.isBusy());
}

void BackgroundRunnerTest::parallelPiecesRunAtOnce()
{
    // The first piece can only end once the second has started: one after the other would never end.
    BackgroundRunner runner;
    // The wait below allows 70 s, longer than the 60 s of tryAcquire, so pieces run one by one
    // show up as a false result instead of a missing idle signal.
    auto secondStarted = std::make_shared<QSemaphore>();
    bool firstSawSecond = false;
    runner.run([secondStarted] { return secondStarted->tryAcquire(1, 60000); },
               [&](bool saw) { firstSawSecond = saw; });
    runner.run([secondStarted] { secondStarted->release(); });
    QSignalSpy idle(&runner, &BackgroundRunner::idle);
    QVERIFY(idle.wait(70000));
    QVERIFY(firstSawSecond);
}

void BackgroundRunnerTest::serialPiecesRunOneAfterTheOtherInOrder()
{
    BackgroundRunner runner(BackgroundRunner::Order::Serial);
    auto running = std::make_shared<std::atomic<int>>(0);
    QList<int> ends;
    int overlaps = 0;
    for (int i = 0; i < 20; ++i) {
        runner.run(
            [running] {
                // The count includes the piece itself: 1 when alone, 2 when another is between its
                // increment and decrement. The yield gives an overlap a chance to happen.
                const int atOnce = ++*running;
                QThread::yieldCurrentThread();
                --*running;
                return atOnce;
            },
            [&, i](int atOnce) {
                ends << i;
                overlaps += atOnce > 1 ? 1 : 0;
            });
    }
    QSignalSpy idle(&runner, &BackgroundRunner::idle);
    QVERIFY(idle.wait());
    QList<int> expected;
    for (int i = 0; i < 20; ++i)
        expected << i;
    QCOMPARE(ends, expected);
    QCOMPARE(overlaps, 0);
}

void BackgroundRunnerTest::cancelStopsTheWorkAndStillHandsBackItsResult()
{
    // The work ends only through its stop hook, as a run ends through engine->cancel().
    BackgroundRunner runner;
    auto started = std::make_shared<QSemaphore>();
    // Empty means no result was delivered, which a plain bool could not tell from a delivered
    // false.
    std::optional<bool> result;
    runner.run(
        [started](std::stop_token stop) {
            QSemaphore released;
            // Declared after the semaphore it releases, so it is unhooked before that is
            // destroyed. It is in place before "started" is released, and cancel() therefore meets
            // a registered hook.
            const std::stop_callback hook(stop, [&released] { released.release(); });
            started->release();
            return released.tryAcquire(1, 60000) && stop.stop_requested();
        },
        [&](bool stopped) { result = stopped; });
    QVERIFY(started->tryAcquire(1, 60000));
    runner.cancel();
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 60000);
    QVERIFY(*result);
}

void BackgroundRunnerTest::destroyingWaitsForTheWorkAndDeliversNothing()
{
    auto started = std::make_shared<QSemaphore>();
    auto returned = std::make_shared<std::atomic<bool>>(false);
    bool delivered = false;
    bool stepRan = false;
    {
        BackgroundRunner runner;
        runner.run(
            [&runner, &stepRan, started, returned](std::stop_token stop) {
                started->release();
                waitForStop(stop);
                // Posted while the runner's destructor is already waiting for this work; the step
                // must be dropped, not run later.
                runner.post([&stepRan] { stepRan = true; });
                *returned = true;
            },
            [&] { delivered = true; });
        QVERIFY(started->tryAcquire(1, 60000));
    }
    QVERIFY(*returned);
    // Gives a wrongly queued result or step its chance to run, without which the two checks below
    // would prove little.
    QCoreApplication::processEvents();
    QVERIFY(!delivered);
    QVERIFY(!stepRan);
}

void BackgroundRunnerTest::shutdownDropsPiecesThatHaveNotStarted()
{
    // Serial order keeps the second piece queued behind the first, which blocks until shutdown()
    // requests its stop.
    BackgroundRunner runner(BackgroundRunner::Order::Serial);
    auto started = std::make_shared<QSemaphore>();
    auto laterRan = std::make_shared<std::atomic<bool>>(false);
    runner.run([started](std::stop_token stop) {
        started->release();
        waitForStop(stop);
    });
    runner.run([laterRan] { *laterRan = true; });
    QVERIFY(started->tryAcquire(1, 60000));
    runner.shutdown();
    QVERIFY(!*laterRan);
    bool ran = false;
    // A piece handed over after the shutdown must not run either, and wait() must still return.
    runner.run([&ran] { ran = true; });
    runner.wait();
    QVERIFY(!ran);
}

QTEST_GUILESS_MAIN(BackgroundRunnerTest)
#include "BackgroundRunnerTest.moc"

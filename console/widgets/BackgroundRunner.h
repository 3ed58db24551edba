#pragma once

#include <QObject>
#include <functional>
#include <list>
#include <memory>
#include <stop_token>
#include <type_traits>
#include <utility>

class QThreadPool;

// The console's one way to run slow work (exchanges, store reads, runs, scans, reports) off the GUI thread.
//
// run(work, done) runs `work` on a thread of the runner and then `done(result)` on the thread the runner lives
// on (the GUI thread). `work` may take a std::stop_token: cancel() requests the stop of every piece queued or
// running, and a std::stop_callback registered inside `work` (engine->cancel(), a request's abort) is called
// right then. A cancelled piece still hands back what it got so far, as a cancelled run reports its end.
//
// Destroying the runner cancels, waits for the work to return and delivers nothing more, so a window that holds
// its runner as its last member may let its work read members: they outlive it. Work never touches widgets;
// post() brings a step (a progress line) to the GUI thread, in order, before the piece's `done`.
//
// Parallel runs every piece at once on threads of its own; Serial runs them one after the other, in the order
// given, on one thread (a session's exchanges with one terminal).
class BackgroundRunner : public QObject {
    Q_OBJECT
public:
    enum class Order { Parallel, Serial };

    explicit BackgroundRunner(Order order = Order::Parallel, QObject* parent = nullptr);
    ~BackgroundRunner() override;

    template <typename Work, typename Done> void run(Work work, Done done);
    template <typename Work> void run(Work work)
    {
        run(std::move(work), [](auto&&...) {});
    }

    // From inside work (or the GUI thread): runs `step` on the GUI thread unless the runner is gone by then.
    void post(std::function<void()> step);
    // Requests the stop of every piece queued or running; their results still come.
    void cancel();
    // Returns once every piece given so far has returned from its work; their `done` still comes through the
    // event loop. Never from inside work.
    void wait();
    // What the destructor does, for an owner whose members the work reads: cancels, drops the pieces that have
    // not started, waits for the others; no `done` or step comes after. The runner takes no more work.
    void shutdown();
    // True from run() until the piece's `done` has been called.
    bool isBusy() const { return !m_pieces.empty(); }
    int pending() const { return static_cast<int>(m_pieces.size()); }

Q_SIGNALS:
    // After the last pending piece's `done`.
    void idle();

private:
    struct Piece {
        std::stop_source stop;
    };
    using PieceList = std::list<std::shared_ptr<Piece>>;

    PieceList::iterator begin();
    void start(std::function<void()> body);
    void deliver(PieceList::iterator piece, std::function<void()> done);

    template <typename Work> static auto call(Work& work, std::stop_token token)
    {
        if constexpr (std::is_invocable_v<Work&, std::stop_token>)
            return work(std::move(token));
        else
            return work();
    }

    QThreadPool* m_pool;
    PieceList m_pieces;  // touched on the runner's thread only
    bool m_shutDown = false;  // touched on the runner's thread only
};

template <typename Work, typename Done> void BackgroundRunner::run(Work work, Done done)
{
    const PieceList::iterator piece = begin();
    const std::stop_token token = (*piece)->stop.get_token();
    // Shared so that the pool, which wants a copyable callable, never copies the work itself.
    auto state = std::make_shared<std::pair<Work, Done>>(std::move(work), std::move(done));
    start([this, piece, token, state] {
        using Result = decltype(call(state->first, token));
        if constexpr (std::is_void_v<Result>) {
            call(state->first, token);
            deliver(piece, [state] { state->second(); });
        } else {
            auto result = std::make_shared<Result>(call(state->first, token));
            deliver(piece, [state, result] { state->second(std::move(*result)); });
        }
    });
}

#pragma once

#include "intake/EventJournal.h"
#include "intake/ListenerLimits.h"
#include "intake/ListenerMetrics.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class DisplayHandOff;
class IntakeDisplay;
class ListenerConnection;
class PrometheusText;

// What one running listener shares with its connections: the I/O contexts (one per I/O thread, each
// connection lives on one of them), the limits, the display and journal, and the bookkeeping of idle
// connections and records waiting for the display. Connections hold it by reference; it outlives them,
// because they live in its contexts' handlers or in callbacks that also hold it.
struct ListenerCore : std::enable_shared_from_this<ListenerCore> {
    using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

    ListenerCore(IntakeDisplay& display, const ListenerLimits& limits)
        : display(display)
        , limits(limits)
    {
    }

    // Connections still in the contexts' handlers end here, while the rest of the core still stands.
    ~ListenerCore()
    {
        acceptor.reset();
        sweepers.clear();
        guards.clear();
        contexts.clear();
    }

    IntakeDisplay& display;
    const ListenerLimits limits;
    std::atomic<EventJournal*> journal{nullptr};  // may be switched while running
    std::function<void(const EventRecord&)> observer;
    std::function<void(const QString&)> faultReporter;
    ListenerMetrics metrics;
    std::function<void(PrometheusText&)> moreMetrics;  // what the host adds to /metrics (sinks, printing)

    std::vector<std::unique_ptr<boost::asio::io_context>> contexts;
    // One per context: the journal answers a whole group's records of that context with one post.
    std::vector<EventJournal::Runner> answerRunners;
    std::vector<WorkGuard> guards;
    std::unique_ptr<boost::asio::ip::tcp::acceptor> acceptor;
    size_t nextContext = 0;  // accept handler only
    std::atomic<bool> stopping{false};
    std::atomic<int> openConnections{0};
    std::atomic<bool> journalFaulted{false};

    // Connections waiting for a request, one list per context (oldest first) so that the I/O threads do not
    // contend for one lock; each connection's place in its list is guarded by the list's mutex.
    struct IdleEntry {
        std::weak_ptr<ListenerConnection> connection;
        std::chrono::steady_clock::time_point since;
    };
    struct IdleList {
        std::mutex mutex;
        std::list<IdleEntry> entries;
    };
    std::vector<std::unique_ptr<IdleList>> idleLists;

    // Every connection of a context, for the sweeper that closes those past their deadline: one timer per
    // context instead of one per operation.
    struct ConnectionList {
        std::mutex mutex;
        std::list<ListenerConnection*> connections;
    };
    std::vector<std::unique_ptr<ConnectionList>> connectionLists;
    std::vector<std::unique_ptr<boost::asio::steady_timer>> sweepers;

    std::mutex mutex;  // guards `waiting`
    std::map<DisplayHandOff*, std::shared_ptr<DisplayHandOff>> waiting;

    // A journal write failed (or the journal is not open): says why once, until a write succeeds again.
    void journalFailed(const QString& reason)
    {
        if (!journalFaulted.exchange(true) && faultReporter)
            faultReporter(reason);
    }
    void journalWorked()
    {
        // Read first: every answer calls this, and a store from each thread would bounce the line among them.
        if (journalFaulted.load(std::memory_order_relaxed))
            journalFaulted = false;
    }
    // A row's commit came back: counted (with its latency since `since`) and the fault state kept.
    void journalAnswered(bool committed, const QString& error, std::chrono::steady_clock::time_point since)
    {
        metrics.commit(committed, std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count());
        if (committed)
            journalWorked();
        else
            journalFailed(error);
    }
};

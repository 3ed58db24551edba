#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <QString>
#include <chrono>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "intake/ListenerCore.h"

class CallbackForm;
class EventJournal;
struct EventRecord;

// One connection of the callback listener, served on one I/O context without a thread of its own: waits
// for a request (keep-alive idle limit), reads it whole (request time, header and body limits), answers it
// with one write, and for a record waits — without blocking — until the journal has committed it and the
// display has shown it.
class ListenerConnection : public std::enable_shared_from_this<ListenerConnection> {
public:
    // `context` is the index of the I/O context the socket belongs to.
    ListenerConnection(ListenerCore& core, size_t context, boost::asio::ip::tcp::socket socket);
    ~ListenerConnection();
    ListenerConnection(const ListenerConnection&) = delete;
    ListenerConnection& operator=(const ListenerConnection&) = delete;

    // Starts serving; call on the connection's context.
    void start();
    // From any thread: closes the connection that has waited longest for a request, so that a newcomer can
    // have its place. False when none is idle.
    static bool closeOldestIdle(ListenerCore& core);
    boost::asio::any_io_executor executor() { return m_socket.get_executor(); }
    // On the connection's context, from the sweeper: closes the connection once its deadline has passed.
    void closeIfPastDeadline(std::chrono::steady_clock::time_point now);
    // Runs the sweeper of context `context` every `interval`, until the listener stops.
    static void sweepEvery(ListenerCore& core, size_t context, std::chrono::milliseconds interval);

private:
    enum class Step { Journal, Display };

    void awaitRequest();
    void readRequest();
    void readBody();
    void onRequest(boost::beast::error_code error);
    void handle();
    void attendance(const CallbackForm& form);
    void heartbeat(const CallbackForm& form);
    void imgreg(const CallbackForm& form);
    EventRecord eventOf(const char* kind, const CallbackForm& form) const;
    void observe(const EventRecord& event) const;
    void journalRejected(EventRecord event, const QString& reason);
    // This connection's context as the journal's runner for its answers.
    std::shared_ptr<const EventJournal::Runner> answerRunner() const;
    void journalQuietly(const EventRecord& event);
    void stepDone(Step step, bool ok);
    void metrics();

    // Keeps `event` and answers once it is committed (503 when it is not).
    void journalThenAnswer(EventJournal& journal, EventRecord event);
    void respond(int status, bool completed, const std::string& body = std::string(), bool close = false,
                 const char* contentType = "text/html");
    void onWritten(boost::beast::error_code error, bool close);
    void lingerAndClose();
    void drainAndClose(size_t budget);
    void setIdle(bool idle);
    // Runs `then(ok)` on this connection's context, keeping it and the listener alive until then.
    std::function<void(bool)> backOnContext(Step step);

    ListenerCore& m_core;
    void setDeadline(std::chrono::milliseconds limit) { m_deadline = std::chrono::steady_clock::now() + limit; }
    void clearDeadline() { m_deadline = std::chrono::steady_clock::time_point::max(); }

    boost::asio::ip::tcp::socket m_socket;
    std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::time_point::max();
    std::list<ListenerConnection*>::iterator m_listEntry;
    boost::beast::flat_buffer m_buffer;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> m_parser;
    std::string m_response;
    QString m_peer;
    int m_served = 0;
    bool m_keepAlive = true;
    bool m_http10 = false;
    bool m_waitingForRequest = false;
    ListenerMetrics::Route m_route = ListenerMetrics::Route::Other;
    size_t m_context;
    bool m_inIdleList = false;  // under the idle list's mutex
    std::list<ListenerCore::IdleEntry>::iterator m_idleEntry;

    // A record waiting for its journal commit and its display.
    int m_pendingSteps = 0;
    bool m_recordRefused = false;
    std::string m_keptBody;  // the answer once every step went through
};

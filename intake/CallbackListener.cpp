/*
 * Runs an event-driven TCP server with one thread per io_context, spreading accepted connections
 * over the contexts in turn. start() builds a shared ListenerCore, binds the acceptor to the first
 * context, queues the first accept and the deadline sweeps, and launches the threads last. Accept
 * handlers run on the first context's thread, pass each socket to a ListenerConnection and queue
 * the next accept. stop() depends on its order: flag, withdraw waiting records, stop contexts,
 * join threads, close the acceptor, drop the core.
 */
#include "intake/CallbackListener.h"

#include "intake/DisplayHandOff.h"
#include "intake/ListenerConnection.h"
#include "intake/ListenerCore.h"

#include <QCoreApplication>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

void acceptNext(const std::shared_ptr<ListenerCore>& core);

void admit(const std::shared_ptr<ListenerCore>& core, size_t context, tcp::socket socket)
{
    if (core->openConnections >= core->limits.maxConnections) {
        // Too many: the oldest idle connection gives way; with none idle the newcomer is turned away.
        if (!ListenerConnection::closeOldestIdle(*core)) {
            boost::system::error_code ignored;
            socket.close(ignored);
            return;
        }
    }
    // Counted here and not in start(), which runs later, so the next accept of the same burst
    // already sees this connection against the limit.
    ++core->openConnections;
    auto connection = std::make_shared<ListenerConnection>(*core, context, std::move(socket));
    asio::post(connection->executor(), [connection] { connection->start(); });
}

void acceptNext(const std::shared_ptr<ListenerCore>& core)
{
    // Contexts are used in turn: with three, connections go to 0, 1, 2, 0. nextContext needs no
    // lock, since start() calls this before any thread runs and later calls come from the
    // acceptor's context, which one thread runs.
    const size_t context = core->nextContext;
    asio::io_context& target = *core->contexts[context];
    core->nextContext = (context + 1) % core->contexts.size();
    // The accept handler holds the core weakly: the contexts (and with them this handler) belong to it.
    std::weak_ptr<ListenerCore> weak = core;
    core->acceptor->async_accept(target, [weak, context](boost::system::error_code error, tcp::socket socket) {
        const std::shared_ptr<ListenerCore> core = weak.lock();
        if (!core || core->stopping || error == asio::error::operation_aborted)
            return;
        if (error == asio::error::no_descriptors || error == asio::error::no_buffer_space) {
            // Out of file descriptors: try again shortly rather than spin.
            auto timer =
                std::make_shared<asio::steady_timer>(core->acceptor->get_executor(), std::chrono::milliseconds(10));
            // The handler owns the timer, because destroying a steady_timer cancels its wait and
            // the retry would come at once.
            timer->async_wait([weak, timer](boost::system::error_code) {
                if (const auto core = weak.lock(); core && !core->stopping)
                    acceptNext(core);
            });
            return;
        }
        if (!error)
            admit(core, context, std::move(socket));
        // A flood of connections is taken in one go rather than one reactor round each.
        for (int more = 0; more < 64 && !core->stopping; ++more) {
            const size_t next = core->nextContext;
            tcp::socket another(*core->contexts[next]);
            boost::system::error_code failure;
            core->acceptor->accept(another, failure);
            // An empty queue ends the burst here, as the acceptor is non-blocking. Any other
            // failure is left to the next async_accept, whose handler has the delay for exhausted
            // descriptors.
            if (failure)
                break;
            core->nextContext = (next + 1) % core->contexts.size();
            admit(core, next, std::move(another));
        }
        acceptNext(core);
    });
}

QString bindError(const QString& host, quint16 port, const QString& reason)
{
    return QCoreApplication::translate("CallbackListener", "无法绑定套接字 %1:%2。%3").arg(host).arg(port).arg(reason);
}

}  // namespace

CallbackListener::CallbackListener(IntakeDisplay& display)
    : m_display(display)
{
}

CallbackListener::~CallbackListener()
{
    // The threads must be joined before the members go: destroying a joinable std::thread
    // terminates the process.
    stop();
}

void CallbackListener::setJournal(EventJournal* journal)
{
    m_journal = journal;
    if (m_core)
        m_core->journal = journal;
}

void CallbackListener::setAddress(const QString& host, quint16 port)
{
    m_host = host;
    m_port = port;
}

// Everything is built in a local core, so a failed start leaves m_core null and may be tried
// again.
bool CallbackListener::start(QString* error)
{
    if (m_core)
        return true;
    auto core = std::make_shared<ListenerCore>(m_display, m_limits);
    core->journal = m_journal;
    core->observer = m_observer;
    core->faultReporter = m_faultReporter;
    core->moreMetrics = m_moreMetrics;
    const int threads = m_limits.effectiveIoThreads();
    for (int i = 0; i < threads; ++i) {
        // Index i means the same I/O thread in every vector filled here. The hint 1 tells Asio
        // that a single thread runs the context.
        core->contexts.push_back(std::make_unique<asio::io_context>(1));
        core->guards.push_back(asio::make_work_guard(*core->contexts.back()));
        core->idleLists.push_back(std::make_unique<ListenerCore::IdleList>());
        core->connectionLists.push_back(std::make_unique<ListenerCore::ConnectionList>());
        core->sweepers.push_back(std::make_unique<asio::steady_timer>(*core->contexts.back()));
        core->answerRunners.emplace_back(
            [io = core->contexts.back().get()](std::function<void()> answers) { asio::post(*io, std::move(answers)); });
    }

    boost::system::error_code failure;
    tcp::endpoint endpoint;
    // A literal address needs no lookup; anything else is resolved as a host name, and only the
    // first endpoint found is tried.
    const asio::ip::address address = asio::ip::make_address(m_host.toStdString(), failure);
    if (!failure) {
        endpoint = tcp::endpoint(address, m_port);
    } else {
        tcp::resolver resolver(*core->contexts.front());
        const auto found = resolver.resolve(m_host.toStdString(), std::to_string(m_port),
                                            tcp::resolver::passive | tcp::resolver::numeric_service, failure);
        if (failure || found.empty()) {
            if (error)
                *error = bindError(m_host, m_port, QString::fromLocal8Bit(failure.message()));
            return false;
        }
        endpoint = found.begin()->endpoint();
    }
    core->acceptor = std::make_unique<tcp::acceptor>(*core->contexts.front());
    auto& acceptor = *core->acceptor;
    // Each call returns its error code, which is false on success, so the first failure skips the
    // rest and stays in `failure`. reuse_address lets a restart bind while old connections linger
    // in TIME_WAIT.
    if (!acceptor.open(endpoint.protocol(), failure) &&
        !acceptor.set_option(tcp::acceptor::reuse_address(true), failure) && !acceptor.bind(endpoint, failure))
        acceptor.listen(asio::socket_base::max_listen_connections, failure);
    if (failure) {
        if (error)
            *error = bindError(m_host, m_port, QString::fromLocal8Bit(failure.message()));
        return false;
    }
    m_boundPort = acceptor.local_endpoint().port();
    acceptor.non_blocking(true, failure);  // the extra accepts after each completion must not wait

    acceptNext(core);
    // Deadlines are kept to a fraction of the shortest limit.
    const auto shortest = std::min({m_limits.keepAliveIdle, m_limits.requestTimeout, m_limits.writeTimeout});
    // A shortest limit of 1000 ms gives a sweep every 125 ms; 40 ms would give 5 and is raised to
    // 10, and 60 s would give 7500 and is cut to 250.
    const auto interval = std::clamp(shortest / 8, std::chrono::milliseconds(10), std::chrono::milliseconds(250));
    for (size_t i = 0; i < core->contexts.size(); ++i)
        ListenerConnection::sweepEvery(*core, i, interval);
    for (auto& context : core->contexts)
        m_threads.emplace_back([io = context.get()] { io->run(); });
    m_core = std::move(core);
    return true;
}

void CallbackListener::stop()
{
    if (!m_core)
        return;
    ListenerCore& core = *m_core;
    core.stopping = true;
    std::vector<std::shared_ptr<DisplayHandOff>> waiting;
    {
        // Copied under the mutex but withdrawn after its release, so this thread never calls
        // withdraw() with core.mutex held.
        std::lock_guard lock(core.mutex);
        for (const auto& entry : core.waiting)
            waiting.push_back(entry.second);
    }
    for (const auto& handOff : waiting)
        handOff->withdraw();
    for (auto& guard : core.guards)
        guard.reset();
    for (auto& context : core.contexts)
        context->stop();
    // stop() must not be called on an I/O thread, which would be joining itself here.
    for (std::thread& thread : m_threads)
        thread.join();
    m_threads.clear();
    // An acceptor is not thread-safe, so it is closed only once no I/O thread can use it.
    boost::system::error_code ignored;
    core.acceptor->close(ignored);
    // Dropping the contexts closes every connection still in them. Callbacks still out (a journal commit
    // in flight) keep the rest alive until they return; none of them answers any more.
    m_core.reset();
}

quint16 CallbackListener::port() const
{
    return m_core ? m_boundPort : m_port;
}

int CallbackListener::waitingRecords() const
{
    if (!m_core)
        return 0;
    std::lock_guard lock(m_core->mutex);
    return static_cast<int>(m_core->waiting.size());
}

int CallbackListener::openConnections() const
{
    return m_core ? m_core->openConnections.load() : 0;
}

bool CallbackListener::isHeartbeatLine(const QString& text)
{
    // Cutting the translated format at %1 leaves its fixed start, "心跳：" when untranslated. A
    // translation that begins with %1 leaves nothing to compare, and no line counts as a
    // heartbeat.
    const QString format = QCoreApplication::translate("CallbackListener", "心跳：%1 %2 %3 %4 %5");
    const QString prefix = format.left(format.indexOf(QLatin1String("%1")));
    return !prefix.isEmpty() && text.startsWith(prefix);
}

QString CallbackListener::startLine(const QDateTime& now, quint16 port)
{
    return now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) +
        QCoreApplication::translate("CallbackListener", " http服务已开启，端口%1").arg(port);
}

/*
 * Serves HTTP callbacks as a chain of asynchronous steps on one I/O context: wait for bytes, read
 * header and body, handle, write the reply, wait again. The pending socket handlers hold a
 * shared_ptr to the connection, so it ends when a step returns without starting another. Time
 * limits are a single deadline field that a sweeper per context compares with the clock.
 * Attendance, and imgreg when there is a journal, start their work and return; the reply is
 * written once the outstanding steps have reported to stepDone. A heartbeat is answered at once,
 * whatever its journal write brings.
 */
#include "intake/ListenerConnection.h"

#include "base/DateTimeText.h"
#include "client/TimeStamps.h"
#include "intake/CallbackForm.h"
#include "intake/DisplayHandOff.h"
#include "intake/EventJournal.h"
#include "intake/IntakeDisplay.h"
#include "intake/ListenerCore.h"
#include "intake/ProcessMetrics.h"
#include "intake/PrometheusText.h"

#include <QCoreApplication>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>

#include <QDateTime>
#include <algorithm>
#include <ctime>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// A status missing here gets an empty reason phrase, so a new status passed to respond needs its
// own case.
const char* reasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return "";
    }
}

// The Date header's text, made once a second per I/O thread.
const std::string& httpDateNow()
{
    // The names are spelled out because HTTP wants them in English, while strftime would follow
    // the locale.
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Being thread_local, the cache needs no lock; -1 makes the first call format the text. The
    // returned reference holds until the same thread calls again in a later second, and respond
    // copies it at once.
    thread_local std::time_t second = -1;
    thread_local std::string text;
    const std::time_t now = std::time(nullptr);
    if (now != second) {
        std::tm utc{};
        gmtime_r(&now, &utc);
        // A date such as "Sun, 06 Nov 1994 08:49:37 GMT" takes 29 characters and the final zero.
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday], utc.tm_mday,
                      kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
        text = buffer;
        second = now;
    }
    return text;
}

QString timeText(qint64 ms)
{
    return standardDateTimeText(UnixMsToDateTime(ms));
}

// Empty text, "12.5" or a number beyond 64 bits gives nullopt; a negative number passes.
std::optional<qint64> integerField(const CallbackForm& form, const char* name)
{
    bool ok = false;
    const qint64 value = form.value(QString::fromLatin1(name)).toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// The range is that of int, so 3000000000 is refused here although integerField would take it.
std::optional<int> countField(const CallbackForm& form, const char* name)
{
    bool ok = false;
    const int value = form.value(QString::fromLatin1(name)).toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Compares categories, not codes: bad_version merely gives access to the category. End of stream
// and the size limits belong to it too, so onRequest has to sort those out itself.
bool isHttpParseError(const beast::error_code& error)
{
    return error.category() == http::make_error_code(http::error::bad_version).category();
}

// Holds the listener and a connection for a callback that comes from another thread; the connection is
// released first, while the listener's contexts still exist.
struct Kept {
    std::shared_ptr<ListenerCore> core;
    std::shared_ptr<ListenerConnection> connection;
    // The connection's destructor locks lists inside the core and lowers its counter, so the core
    // must still be held when it runs.
    ~Kept() { connection.reset(); }
};

}  // namespace

// openConnections must already include this connection: the destructor lowers it and nothing here
// raises it.
ListenerConnection::ListenerConnection(ListenerCore& core, size_t context, asio::ip::tcp::socket socket)
    : m_core(core)
    , m_socket(std::move(socket))
    , m_context(context)
{
    beast::error_code error;
    // The error overload keeps a peer that has already left from throwing; m_peer then stays
    // empty.
    const auto remote = m_socket.remote_endpoint(error);
    if (!error)
        m_peer = QString::fromStdString(remote.address().to_string());
    // Each reply goes out in one write; without this a kept connection waits for a delayed ACK.
    m_socket.set_option(asio::ip::tcp::no_delay(true), error);
    // The list holds a plain pointer, which the destructor removes under the same mutex. A
    // std::list iterator stays valid while other connections come and go, so that removal needs no
    // search.
    ListenerCore::ConnectionList& list = *m_core.connectionLists[m_context];
    std::lock_guard lock(list.mutex);
    m_listEntry = list.connections.insert(list.connections.end(), this);
}

ListenerConnection::~ListenerConnection()
{
    // Removes an idle entry left behind when a waiting read was destroyed without running. This is
    // possible in a destructor because setIdle calls weak_from_this only when entering the list.
    setIdle(false);
    {
        ListenerCore::ConnectionList& list = *m_core.connectionLists[m_context];
        std::lock_guard lock(list.mutex);
        list.connections.erase(m_listEntry);
    }
    --m_core.openConnections;
}

void ListenerConnection::closeIfPastDeadline(std::chrono::steady_clock::time_point now)
{
    if (now < m_deadline)
        return;
    // Without this the next sweep would find the same deadline passed and close the socket again.
    clearDeadline();
    beast::error_code ignored;
    m_socket.close(ignored);  // the operation under way ends with an error, and the connection with it
}

// A one-shot timer that arms itself again after each sweep. Deadlines are therefore kept only to
// within an interval: with a limit of 5 s and a sweep each second, a connection closes roughly
// between 5 and 6 s.
void ListenerConnection::sweepEvery(ListenerCore& core, size_t context, std::chrono::milliseconds interval)
{
    asio::steady_timer& timer = *core.sweepers[context];
    timer.expires_after(interval);
    // The core is captured by reference because it owns the context that stores this handler; a
    // shared_ptr here would keep the core alive through itself.
    timer.async_wait([&core, context, interval](beast::error_code error) {
        if (error || core.stopping)
            return;
        const auto now = std::chrono::steady_clock::now();
        {
            ListenerCore::ConnectionList& list = *core.connectionLists[context];
            std::lock_guard lock(list.mutex);
            // Closing a socket queues its aborted handlers instead of running them here. Otherwise
            // a connection could be destroyed inside the loop, and its destructor would lock this
            // same mutex and change the list being walked.
            for (ListenerConnection* connection : list.connections)
                connection->closeIfPastDeadline(now);
        }
        sweepEvery(core, context, interval);
    });
}

void ListenerConnection::start()
{
    awaitRequest();
}

void ListenerConnection::setIdle(bool idle)
{
    ListenerCore::IdleList& list = *m_core.idleLists[m_context];
    std::lock_guard lock(list.mutex);
    // Makes repeated calls harmless. It also covers an entry that closeOldestIdle has already
    // taken out: m_idleEntry is then no longer valid and must not be erased.
    if (idle == m_inIdleList)
        return;
    if (idle)
        m_idleEntry = list.entries.insert(list.entries.end(), {weak_from_this(), std::chrono::steady_clock::now()});
    else
        list.entries.erase(m_idleEntry);
    m_inIdleList = idle;
}

bool ListenerConnection::closeOldestIdle(ListenerCore& core)
{
    std::shared_ptr<ListenerConnection> oldest;
    while (!oldest) {
        // The list whose first entry has waited longest; entries of connections already gone are dropped.
        ListenerCore::IdleList* chosen = nullptr;
        std::chrono::steady_clock::time_point since;
        for (const auto& list : core.idleLists) {
            std::lock_guard lock(list->mutex);
            // Entries are appended as connections become idle, so comparing the front of each list
            // is enough. With fronts waiting since second 5 and second 2, the latter list is
            // chosen.
            if (!list->entries.empty() && (!chosen || list->entries.front().since < since)) {
                chosen = list.get();
                since = list->entries.front().since;
            }
        }
        if (!chosen)
            return false;
        // The scan held one lock at a time, so the chosen list may have changed since. If it is
        // now empty the search starts over; if its front is another entry, that one is taken.
        std::lock_guard lock(chosen->mutex);
        if (chosen->entries.empty())
            continue;
        oldest = chosen->entries.front().connection.lock();
        // Cleared under the list's mutex together with the removal, so that the connection's own
        // setIdle(false) does not erase the entry a second time.
        if (oldest)
            oldest->m_inIdleList = false;
        chosen->entries.pop_front();
    }
    // The socket may be touched only on its own context, hence the post. A request can arrive
    // before the handler runs, so the waiting flag is tested again there and a busy connection is
    // left alone.
    asio::post(oldest->m_socket.get_executor(), [oldest] {
        if (oldest->m_waitingForRequest) {
            beast::error_code ignored;
            oldest->m_socket.close(ignored);
        }
    });
    return true;
}

void ListenerConnection::awaitRequest()
{
    // Starting no new operation lets the last handler's reference go, which ends the connection.
    if (m_core.stopping)
        return;
    if (m_buffer.size() > 0) {  // the next request came with the last one
        readRequest();
        return;
    }
    // The buffer is empty at this point, so shrinking loses no data. It keeps an idle connection
    // from holding the memory of an earlier large request; up to 16 KiB is left in place for
    // reuse.
    if (m_buffer.capacity() > 16 * 1024)
        m_buffer.shrink_to_fit();
    m_waitingForRequest = true;
    setIdle(true);
    setDeadline(m_core.limits.keepAliveIdle);
    // Waits for plain bytes before a parser exists, so that the idle limit covers the silence
    // between requests and the request limit starts with the first bytes. The handler leaves the
    // idle list before anything else, so a connection with work is no longer a candidate for
    // closing.
    m_socket.async_read_some(m_buffer.prepare(4096), [self = shared_from_this()](beast::error_code error, size_t n) {
        self->m_waitingForRequest = false;
        self->setIdle(false);
        if (error)
            return;  // idle too long, closed by the peer or given way: the connection ends
        self->m_buffer.commit(n);
        self->readRequest();
    });
}

void ListenerConnection::readRequest()
{
    // A Beast parser serves a single message, so each request gets a new one, with its limits set
    // before any byte is parsed.
    m_parser.emplace();
    m_parser->header_limit(static_cast<std::uint32_t>(m_core.limits.maxHeaderBytes));
    m_parser->body_limit(m_core.limits.maxBodyBytes);
    // One deadline covers header and body together. readBody does not renew it, so a body that
    // trickles in gains no extra time.
    setDeadline(m_core.limits.requestTimeout);
    http::async_read_header(m_socket, m_buffer, *m_parser,
                            [self = shared_from_this()](beast::error_code error, size_t) {
                                // A request without a body is complete after its header and skips
                                // readBody.
                                if (error || self->m_parser->is_done())
                                    return self->onRequest(error);
                                self->readBody();
                            });
}

void ListenerConnection::readBody()
{
    // Has the signature of a write handler so that it can follow the 100 Continue reply or be
    // called directly with no error. If that interim write fails, nothing further is started and
    // the connection ends.
    auto readRest = [self = shared_from_this()](beast::error_code error, size_t) {
        if (error)
            return;
        http::async_read(self->m_socket, self->m_buffer, *self->m_parser,
                         [self](beast::error_code error, size_t) { self->onRequest(error); });
    };
    // A client that asks first (curl does for larger bodies) sends its body only once told to go on.
    const beast::string_view expect = m_parser->get()[http::field::expect];
    if (beast::iequals(expect, "100-continue")) {
        // Static because the buffer must outlive the asynchronous write.
        static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        asio::async_write(m_socket, asio::buffer(kContinue), std::move(readRest));
        return;
    }
    readRest({}, 0);
}

void ListenerConnection::onRequest(beast::error_code error)
{
    // The two size limits are tested first because the general parse-error test below would match
    // them too and turn the 413 into a 400.
    if (error == http::error::header_limit)
        return respond(400, false, {}, true);
    if (error == http::error::body_limit)
        return respond(413, false, {}, true);
    // End of stream and a partial message share the parser's error category but mean that the peer
    // has gone, so they get no reply.
    if (error && isHttpParseError(error) && error != http::error::end_of_stream &&
        error != http::error::partial_message)
        return respond(400, false, {}, true);
    if (error)
        return;  // timed out, closed or broken: nothing to answer
    clearDeadline();
    ++m_served;
    handle();
}

void ListenerConnection::handle()
{
    const auto& request = m_parser->get();
    // m_served already counts this request: with a limit of 100 the 99th reply keeps the
    // connection and the 100th closes it. Set before the first respond below, which reads it.
    m_keepAlive = request.keep_alive() && m_served < m_core.limits.maxRequestsPerConnection && !m_core.stopping;
    m_http10 = request.version() < 11;
    if (std::distance(request.begin(), request.end()) > m_core.limits.maxHeaderCount)
        return respond(431, false, {}, true);

    const beast::string_view target = request.target();
    // For "/attendance?time=5" the path is "/attendance" and the query "time=5". Without a
    // question mark, find returns npos and substr takes the whole target.
    const size_t question = target.find('?');
    const beast::string_view rawPath = target.substr(0, question);
    const QByteArray rawQuery = question == beast::string_view::npos
        ? QByteArray()
        : QByteArray(target.data() + question + 1, static_cast<qsizetype>(target.size() - question - 1));
    const beast::string_view contentType = request[http::field::content_type];
    // fromRawData does not copy the body; its bytes live in m_parser, which is kept until the
    // reply has been written.
    const CallbackForm form = CallbackForm::decode(
        rawQuery, QByteArray::fromRawData(request.body().data(), static_cast<qsizetype>(request.body().size())),
        QByteArray(contentType.data(), static_cast<qsizetype>(contentType.size())));
    // Decoded after the split, so an encoded question mark stays part of the path. "/Heart%62eat"
    // becomes "/heartbeat".
    const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(
                                               QByteArray(rawPath.data(), static_cast<qsizetype>(rawPath.size()))))
                             .toLower();

    using Route = ListenerMetrics::Route;
    if (path == QLatin1String("/attendance")) {
        // The route is set before the handler runs because respond counts the request under it and
        // then resets it.
        m_route = Route::Attendance;
        attendance(form);
    } else if (path == QLatin1String("/heartbeat")) {
        m_route = Route::Heartbeat;
        heartbeat(form);
    } else if (path == QLatin1String("/imgreg")) {
        m_route = Route::Imgreg;
        imgreg(form);
    } else if (path == QLatin1String("/metrics") && request.method() == http::verb::get &&
               m_core.limits.mayReadMetrics(m_peer.toStdString())) {
        m_route = Route::Metrics;
        metrics();
    } else {
        // A /metrics request that is not a GET, or whose peer the limits do not admit, ends here
        // as well and is counted under Route::Other.
        respond(404, true);
    }
}

namespace {

QString notOpenReason(const EventJournal& journal)
{
    const QString waiting = journal.waitingReason();
    return waiting.isEmpty() ? QCoreApplication::translate("EventJournal", "事件日志未打开") : waiting;
}

}  // namespace

EventRecord ListenerConnection::eventOf(const char* kind, const CallbackForm& form) const
{
    EventRecord event;
    event.receivedUtcMs = QDateTime::currentMSecsSinceEpoch();
    event.kind = QString::fromLatin1(kind);
    event.peer = m_peer;
    event.deviceKey = form.value(QStringLiteral("deviceKey"));
    event.deviceTime = form.value(QStringLiteral("time"));
    if (!m_core.journal && !m_core.observer)
        return event;  // nobody keeps or watches it: the fields are not needed
    for (const QString& field : form.fields()) {
        // Splits at the first equals sign, so "a=b=c" gives "a" and "b=c". The flag tells "a" from
        // "a=", which both have an empty value.
        const qsizetype equals = field.indexOf(QLatin1Char('='));
        if (equals < 0)
            event.fields.append({field, QString(), false});
        else
            event.fields.append({field.left(equals), field.mid(equals + 1), true});
    }
    return event;
}

// The observer runs directly on the I/O thread, so a slow one holds up the other connections of
// this context. It sees the event before the journal does, which means an observed event is not
// necessarily a stored one.
void ListenerConnection::observe(const EventRecord& event) const
{
    m_core.metrics.event(event.kind.toStdString(), event.accepted);
    if (m_core.observer)
        m_core.observer(event);
}

std::shared_ptr<const EventJournal::Runner> ListenerConnection::answerRunner() const
{
    // The journal holds the core until it has handed the answers over; the answers themselves run on a context
    // of the core, so they hold only their connections (answers left in a stopped context go with it).
    return {m_core.shared_from_this(), &m_core.answerRunners[m_context]};
}

void ListenerConnection::journalQuietly(const EventRecord& event)
{
    // The pointer can be switched while the listener runs, so it is read once and that copy is
    // used throughout.
    EventJournal* journal = m_core.journal;
    if (!journal)
        return;
    // A heartbeat is answered all the same; its terminal's health counts it as not journaled.
    const bool counts = event.accepted && event.kind == QLatin1String("heartbeat");
    if (!journal->isOpen()) {
        m_core.journalFailed(notOpenReason(*journal));
        if (counts)
            journal->noteNotJournaled(event.deviceKey);
        return;
    }
    // No reply waits for this commit, so the callback captures the core and the device key but not
    // the connection, which may be gone by then.
    journal->appendAsync(
        event,
        [core = &m_core, since = std::chrono::steady_clock::now(), journal, counts,
         key = event.deviceKey](bool committed, const QString& error) {
            core->journalAnswered(committed, error, since);
            if (!committed && counts)
                journal->noteNotJournaled(key);
        },
        answerRunner());
}

void ListenerConnection::journalRejected(EventRecord event, const QString& reason)
{
    // Set before both calls: observe passes it to the metrics, and journalQuietly uses it to leave
    // a rejected heartbeat out of the not-journaled count.
    event.accepted = false;
    event.reason = reason;
    observe(event);
    journalQuietly(event);
}

std::function<void(bool)> ListenerConnection::backOnContext(Step step)
{
    // std::function may be copied, so the copies share one Kept instead of each holding its own
    // references.
    auto kept = std::make_shared<Kept>(Kept{m_core.shared_from_this(), shared_from_this()});
    return [kept, step](bool ok) {
        if (kept->core->stopping)
            return;  // the connection closes without an answer
        auto connection = kept->connection;
        // The step counters have no lock; posting to the connection's context keeps them on one
        // thread at a time.
        asio::post(connection->m_socket.get_executor(), [connection, step, ok] { connection->stepDone(step, ok); });
    };
}

void ListenerConnection::attendance(const CallbackForm& form)
{
    EventRecord event = eventOf("attendance", form);
    event.personId = form.value(QStringLiteral("personId"));
    if (!integerField(form, "time")) {
        // Dropped as before: the server's default reply. Kept in the journal all the same.
        journalRejected(std::move(event), QStringLiteral("time is not an integer"));
        return respond(200, false);
    }
    // Comes before the journal test, so a record refused with 503 and sent again is observed
    // twice.
    observe(event);
    EventJournal* journal = m_core.journal;
    if (journal && !journal->isOpen()) {
        m_core.journalFailed(notOpenReason(*journal));
        return respond(503, false, {}, true);
    }

    auto handOff = std::make_shared<DisplayHandOff>(form.fields());
    {
        // The stop flag is tested and the entry added under one lock, so a thread that sets the
        // flag while holding it finds the hand-off in the map or knows that none will follow.
        std::lock_guard lock(m_core.mutex);
        if (m_core.stopping)
            return respond(503, false, {}, true);
        m_core.waiting.emplace(handOff.get(), handOff);
    }
    // Set before either step starts, since each report counts it down: two steps with a journal,
    // one for the display alone.
    m_pendingSteps = journal ? 2 : 1;
    m_recordRefused = false;
    m_keptBody = R"({"result":1,"success":true})";
    clearDeadline();  // the request is in; its answer waits for the journal and the display, not the peer
    if (journal)
        journalThenAnswer(*journal, std::move(event));
    auto then = backOnContext(Step::Display);
    DisplayHandOff* key = handOff.get();
    // The key is a plain pointer used for the lookup; a shared_ptr held by the hand-off's own
    // callback would keep the hand-off alive. The lock ends before the result is passed on.
    handOff->onSettled([then, key, core = m_core.shared_from_this()](bool shown) {
        {
            std::lock_guard lock(core->mutex);
            core->waiting.erase(key);
        }
        then(shown);
    });
    IntakeDisplay& display = m_core.display;
    display.post([handOff, &display] { handOff->show(display); });
}

// The answer waits for the last step even after a refusal, so no late report can reach the next
// request on this connection. With a journal that commits and a display that fails, the count goes
// from 2 to 0 and the reply is 503.
void ListenerConnection::stepDone(Step, bool ok)
{
    if (!ok)
        m_recordRefused = true;  // not kept or not shown: the terminal must send it again
    if (--m_pendingSteps > 0)
        return;
    if (m_recordRefused)
        return respond(503, false, {}, true);
    respond(200, true, m_keptBody);
}

void ListenerConnection::journalThenAnswer(EventJournal& journal, EventRecord event)
{
    // Answered on this connection's context, together with the rest of its group there.
    journal.appendAsync(
        std::move(event),
        [connection = shared_from_this(), since = std::chrono::steady_clock::now()](bool ok, const QString& error) {
            ListenerCore& core = connection->m_core;
            core.journalAnswered(ok, error, since);
            if (!core.stopping)
                connection->stepDone(Step::Journal, ok);
        },
        answerRunner());
}

void ListenerConnection::heartbeat(const CallbackForm& form)
{
    EventRecord event = eventOf("heartbeat", form);
    const std::optional<qint64> time = integerField(form, "time");
    const std::optional<int> personCount = countField(form, "personCount");
    // Checked in the order in which a reason is given: if both time and personCount are bad, the
    // journal records just the time.
    const std::optional<int> faceCount = time && personCount ? countField(form, "faceCount") : std::nullopt;
    if (!time || !personCount || !faceCount) {
        journalRejected(std::move(event),
                        !time              ? QStringLiteral("time is not an integer")
                            : !personCount ? QStringLiteral("personCount is not an integer")
                                           : QStringLiteral("faceCount is not an integer"));
        // On the wire this differs from the accepted reply only in lacking the Server, cache and
        // Date headers.
        return respond(200, false);
    }
    observe(event);
    journalQuietly(event);
    auto handOff = std::make_shared<DisplayHandOff>(
        QStringList{QCoreApplication::translate("CallbackListener", "心跳：%1 %2 %3 %4 %5")
                        .arg(timeText(*time), form.value(QStringLiteral("ip")), event.deviceKey,
                             QString::number(*personCount), QString::number(*faceCount))});
    IntakeDisplay& display = m_core.display;
    display.post([handOff, &display] { handOff->show(display); });
    respond(200, true);
}

void ListenerConnection::imgreg(const CallbackForm& form)
{
    EventRecord event = eventOf("imgreg", form);
    event.personId = form.value(QStringLiteral("personId"));
    const std::optional<qint64> time = integerField(form, "time");
    if (!time) {
        journalRejected(std::move(event), QStringLiteral("time is not an integer"));
        return respond(200, false);
    }
    observe(event);
    auto handOff = std::make_shared<DisplayHandOff>(
        QStringList{QCoreApplication::translate("CallbackListener", "注册回调：%1 %2 %3 %4 %5 %6 %7")
                        .arg(timeText(*time), form.value(QStringLiteral("ip")), event.deviceKey, event.personId,
                             form.value(QStringLiteral("faceId")), form.value(QStringLiteral("imgPath")),
                             form.value(QStringLiteral("featureKey")))});
    IntakeDisplay& display = m_core.display;
    // Posted before the journal is looked at, so a registration answered with 503 has still gone
    // to the display and goes there again when resent.
    display.post([handOff, &display] { handOff->show(display); });
    // A registration is answered only once it is kept, like a record: the terminal sends it again otherwise.
    EventJournal* journal = m_core.journal;
    if (!journal)
        return respond(200, true);
    if (!journal->isOpen()) {
        m_core.journalFailed(notOpenReason(*journal));
        return respond(503, false, {}, true);
    }
    // One step, the journal commit; the display's outcome does not affect this answer.
    m_pendingSteps = 1;
    m_recordRefused = false;
    // An attendance on the same connection may have left its JSON here; empty makes respond send
    // the HTML page.
    m_keptBody.clear();
    clearDeadline();
    journalThenAnswer(*journal, std::move(event));
}

void ListenerConnection::metrics()
{
    PrometheusText out;
    if (!m_core.limits.site.empty())
        out.setCommonLabels({{"site", m_core.limits.site}});
    // respond counts this request after the text is made, so a scrape shows up in the next one.
    m_core.metrics.write(out);
    out.family("miravel_listener_connections", "gauge", "Connections open now.");
    out.sample("miravel_listener_connections", {}, m_core.openConnections.load());
    // Without an open journal these families are absent rather than zero.
    if (EventJournal* journal = m_core.journal; journal && journal->isOpen()) {
        const std::vector<DeviceHealth> devices = journal->health();
        out.family("miravel_terminals_online", "gauge", "Terminals whose heartbeats keep coming.");
        out.sample("miravel_terminals_online", {},
                   static_cast<double>(std::count_if(devices.begin(), devices.end(),
                                                     [](const DeviceHealth& device) { return device.online; })));
        out.family("miravel_journal_terminals_dropped_total", "counter",
                   "Terminals outside the device list whose state gave way to newer ones (journal_unknown_terminals).");
        out.sample("miravel_journal_terminals_dropped_total", {}, static_cast<double>(journal->droppedTerminals()));
        out.family("miravel_journal_groups_total", "counter",
                   "Transactions the journal's writer committed; miravel_journal_group_rows_total over it is the mean "
                   "group.");
        out.sample("miravel_journal_groups_total", {}, static_cast<double>(journal->committedGroups()));
        out.family("miravel_journal_group_rows_total", "counter", "Rows and sink cursors in those transactions.");
        out.sample("miravel_journal_group_rows_total", {}, static_cast<double>(journal->committedGroupRows()));
    }
    ProcessMetrics::write(out);
    if (m_core.moreMetrics)
        m_core.moreMetrics(out);
    respond(200, false, out.text(), false, PrometheusText::kContentType);
}

void ListenerConnection::respond(int status, bool completed, const std::string& body, bool close,
                                 const char* contentType)
{
    m_core.metrics.request(m_route, status);
    // Requests refused before handle picks a route must not be counted under the previous one.
    m_route = ListenerMetrics::Route::Other;
    close = close || !m_keepAlive || m_core.stopping;
    // An empty body stands for the default page; for 200 that is "<HTML><BODY><B>200
    // OK</B></BODY></HTML>", with a Content-Length of 39.
    const bool page = body.empty();
    std::string content =
        page ? "<HTML><BODY><B>" + std::to_string(status) + " " + reasonOf(status) + "</B></BODY></HTML>" : body;
    // A member, because the bytes must stay put until the asynchronous write ends.
    m_response.clear();
    m_response.reserve(256 + content.size());
    m_response += "HTTP/1.1 ";
    m_response += std::to_string(status);
    m_response += ' ';
    m_response += reasonOf(status);
    m_response += "\r\n";
    if (completed) {
        m_response += "Server: IIS/6.0\r\nCache-control: no-cache\r\nPragma: no-cache\r\nDate: ";
        m_response += httpDateNow();
        m_response += "\r\n";
    }
    m_response += "Content-Type: ";
    m_response += contentType;
    m_response += "\r\nContent-Length: ";
    m_response += std::to_string(content.size());
    // HTTP/1.1 keeps connections open by default, so the header is needed only to close or to
    // confirm keep-alive to a 1.0 client.
    m_response += close ? "\r\nConnection: close\r\n\r\n"
        : m_http10      ? "\r\nConnection: keep-alive\r\n\r\n"
                        : "\r\n\r\n";
    m_response += content;
    setDeadline(m_core.limits.writeTimeout);
    asio::async_write(
        m_socket, asio::buffer(m_response),
        [self = shared_from_this(), close](beast::error_code error, size_t) { self->onWritten(error, close); });
}

void ListenerConnection::onWritten(beast::error_code error, bool close)
{
    if (error)
        return;
    if (close)
        return lingerAndClose();
    // Frees the parsed request, body included, before what may be a long idle wait.
    m_parser.reset();
    awaitRequest();
}

void ListenerConnection::lingerAndClose()
{
    // Closing with unread bytes makes the system reset the connection, which can destroy the reply before
    // the peer reads it: stop sending, then read what the peer still sends, briefly, and close.
    beast::error_code ignored;
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    // Set once for the whole drain, not per read.
    setDeadline(std::chrono::milliseconds(1000));
    drainAndClose(256 * 1024);
}

// Reads and discards until an error or until the budget is used up: 256 KiB is 64 full reads of
// 4096 bytes. Not reading again drops the last reference, and the socket closes with the object.
void ListenerConnection::drainAndClose(size_t budget)
{
    m_buffer.clear();
    m_socket.async_read_some(m_buffer.prepare(4096),
                             [self = shared_from_this(), budget](beast::error_code error, size_t n) {
                                 if (!error && n < budget)
                                     self->drainAndClose(budget - n);
                             });
}

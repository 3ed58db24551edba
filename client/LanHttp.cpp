/*
 * Sends one HTTP request at a time over a TCP connection that is kept between calls, and turns the
 * outcome into an HttpResponse. send() splits the URL, reuses or opens the connection, and hands
 * over to exchange(), which writes the request and feeds what comes back to the parser. Waiting
 * for the socket goes through runUntil(), which runs the event loop on the caller's thread and
 * looks at the watch and the connect deadline between events. Faults travel back as values, and
 * send() drops the connection after any of them. The connection, its read buffer, the cookies and
 * the byte count live in State, so two calls of send() must not overlap.
 */
#include "client/LanHttp.h"

#include "client/LanCookies.h"

#include <QByteArrayView>
#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <limits>
#include <optional>

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using SteadyClock = DeadlineWatch::Clock;
using Code = TransportFault::Code;
using boost::system::error_code;

// Each line ends in CRLF because exchange() appends the cookie line or the next header directly
// behind it.
constexpr char kFixedHeaders[] = "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
                                 "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
// The most one read asks for; a longer reply takes several rounds of the loop in exchange().
constexpr size_t kReadChunk = 64 * 1024;

// A reply body read straight into the QByteArray the caller gets, held to the reply size limit here: Beast's
// own limit lets a body with a Content-Length through whole.
struct LimitedBody {
    // What the parsed message holds as its body. The limit has to be in place before body bytes
    // are parsed, which newParser() in exchange() sees to.
    struct value_type {
        QByteArray bytes;
        qint64 limit = 0;  // 0: none
    };

    // Beast calls init() once the header is known, put() for each piece of the body and finish()
    // at its end. An error set in one of them comes out of parser->put() in exchange().
    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields>&, value_type& body)
            : m_body(body)
        {
        }
        // Refuses an announced length over the limit before any body byte is stored: with a limit
        // of 1000, a Content-Length of 1001 fails here, while 1000 passes and reserves its space
        // in one go.
        void init(const boost::optional<std::uint64_t>& length, error_code& ec)
        {
            ec = {};
            // A chunked reply, or one that ends with the connection, announces no length, so put()
            // alone holds it to the limit.
            if (!length)
                return;
            if (m_body.limit > 0 && *length > static_cast<std::uint64_t>(m_body.limit))
                ec = http::error::body_limit;
            else
                m_body.bytes.reserve(static_cast<qsizetype>(*length));
        }
        // Takes a piece whole or not at all. With a limit of 10 and 8 bytes held, a piece of 2 is
        // appended and a piece of 3 ends with body_limit.
        template <class Buffers> std::size_t put(const Buffers& buffers, error_code& ec)
        {
            ec = {};
            std::size_t bytes = 0;
            for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it) {
                const asio::const_buffer part = *it;
                // Compared with the room that is left rather than by adding the sizes, so the sum
                // cannot overflow.
                if (m_body.limit > 0 && static_cast<qint64>(part.size()) > m_body.limit - m_body.bytes.size()) {
                    ec = http::error::body_limit;
                    return bytes;
                }
                m_body.bytes.append(static_cast<const char*>(part.data()), static_cast<qsizetype>(part.size()));
                bytes += part.size();
            }
            return bytes;
        }
        // Nothing is left to flush, as put() has already appended every byte it accepted.
        void finish(error_code& ec) { ec = {}; }

    private:
        // A reference, because newParser() sets the limit only after the parser, and this reader
        // with it, has been built.
        value_type& m_body;
    };
};

using ReplyParser = http::response_parser<LimitedBody>;

// The parts of an http URL the request needs. The path and query go out as they are.
struct Target {
    QByteArray host;  // without brackets
    // Stays 80 when the URL gives no port or ends in a bare colon.
    uint16_t port = 80;
    // Also the key send() compares with connectedTo. "host" and "host:80" therefore count as
    // different, which costs a new connection and nothing more.
    QByteArray authority;  // "host:port" as written, for texts: never the path or query
    // The host with its brackets put back for IPv6, and the port only when it is not 80, as in
    // "[fe80::1]:8090".
    QByteArray hostHeader;
    // Starts with a slash and is never empty, since it goes into the request line as it is.
    QByteArray path;  // "/a/b?c", no fragment
    // Lets connect() go without the resolver.
    bool literal = false;  // the host is an IP address
};

// Keeps blanks, line breaks and non-ASCII bytes out of a host name, which is copied into the Host
// line. A bracketed host is not tested here but has to parse as an IPv6 address.
bool hostCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
        c == '_';
}

std::optional<Target> parseUrl(const QByteArray& url, QByteArray& authorityText)
{
    QByteArrayView rest = QByteArrayView(url).sliced(7);  // after "http://"
    qsizetype end = rest.size();
    // The earliest of the three ends the authority: in "host?x=1/2" that is the question mark, not
    // the slash behind it.
    for (const char stop : {'/', '?', '#'}) {
        const qsizetype at = rest.indexOf(stop);
        if (at >= 0)
            end = std::min(end, at);
    }
    QByteArrayView authority = rest.first(end);
    QByteArrayView path = rest.sliced(end);
    const qsizetype fragment = path.indexOf('#');
    if (fragment >= 0)
        path = path.first(fragment);
    // The last '@' counts, so a password that contains one is cut off whole.
    const qsizetype userEnd = authority.lastIndexOf('@');
    if (userEnd >= 0)
        authority = authority.sliced(userEnd + 1);  // never sent: no terminal asks for it
    authorityText = authority.toByteArray();

    Target target;
    QByteArrayView host;
    QByteArrayView port;
    // Inside brackets the colons belong to the address, so the port is looked for only after the
    // closing one.
    if (authority.startsWith('[')) {
        const qsizetype close = authority.indexOf(']');
        if (close < 0)
            return std::nullopt;
        host = authority.sliced(1, close - 1);
        const QByteArrayView after = authority.sliced(close + 1);
        // Only a port may follow the bracket: "[::1]80" is refused.
        if (!after.isEmpty() && !after.startsWith(':'))
            return std::nullopt;
        port = after.isEmpty() ? after : after.sliced(1);
    } else {
        // An IPv6 address without brackets fails further down: "fe80::1" splits into host "fe80"
        // and port ":1", which is not all digits.
        const qsizetype colon = authority.indexOf(':');
        host = colon < 0 ? authority : authority.first(colon);
        port = colon < 0 ? QByteArrayView() : authority.sliced(colon + 1);
        if (host.isEmpty() || !std::all_of(host.begin(), host.end(), hostCharacter))
            return std::nullopt;
    }
    if (host.isEmpty())
        return std::nullopt;
    if (!port.isEmpty()) {
        // At most five digits keep toInt() within range, and the digit test turns away signs and
        // blanks. The range check then refuses 0 and, say, 70000.
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        const int number = port.toInt();
        if (number < 1 || number > 65535)
            return std::nullopt;
        target.port = static_cast<uint16_t>(number);
    }
    error_code ec;
    // Used as a test: an error here only means that the host is a name.
    const asio::ip::address address = asio::ip::make_address(std::string(host.data(), host.size()), ec);
    target.literal = !ec;
    if (authority.startsWith('[') && (!target.literal || !address.is_v6()))
        return std::nullopt;
    target.host = host.toByteArray();
    target.authority = authorityText;
    target.hostHeader = authority.startsWith('[') ? '[' + target.host + ']' : target.host;
    if (target.port != 80)
        target.hostHeader += ':' + QByteArray::number(target.port);
    target.path = path.isEmpty() || path.startsWith('?') ? '/' + path.toByteArray() : path.toByteArray();
    return target;
}

// The switch has no default, so that a compiler can warn about an enumerator without a case; the
// last return serves only values outside the enum.
const char* methodName(HttpMethod method)
{
    switch (method) {
    case HttpMethod::Get:
        return "GET";
    case HttpMethod::Post:
        return "POST";
    case HttpMethod::Put:
        return "PUT";
    case HttpMethod::Delete:
        return "DELETE";
    }
    return "GET";
}

// Why waiting stopped before the awaited step ended.
enum class Stop { None, Idle, Total, Cancelled, Connect };

}  // namespace

// What one LanHttp keeps between requests, together with the steps that work on it. Apart from the
// post in wake(), it belongs to the thread that runs send().
struct LanHttp::State {
    explicit State(DeadlineWatch& w)
        : watch(w)
    {
    }

    // Not owned; it has to outlive this object.
    DeadlineWatch& watch;
    // The limits of the current call, replaced at the start of each send().
    HttpLimits limits;
    // The hint of 1 says that one thread runs the loop; posting from another thread is still
    // allowed. Declared before the socket, which is built on it and must be destroyed first.
    asio::io_context io{1};
    tcp::socket socket{io};
    // Set only after a successful connect and emptied by drop(), so an empty value means that no
    // connection is kept.
    QByteArray connectedTo;  // "host:port" of the kept connection
    // Survives drop(), because fault texts are often made after the socket has been closed.
    QString peer;  // "ip:port" of the connection, for texts
    // Bytes received but not yet used by the parser. Empty when a connection is kept, as
    // exchange() drops one that leaves bytes behind.
    boost::beast::flat_buffer buffer;
    LanCookies cookies;
    QByteArray request;  // reused between requests
    // Set to zero by send() and counted on across a second attempt.
    long long moved = 0;  // bytes sent and received in this exchange, for the idle limit
    // Whether this attempt runs on a kept connection, the one case in which a request may be sent
    // again.
    bool reused = false;

    Stop watchStop();  // a cancel or a limit that has passed
    Stop runUntil(const bool& done, SteadyClock::time_point connectDeadline);
    void drop();
    bool stillOpen();
    TransportFault connect(const Target& target);
    TransportFault exchange(const Target& target, HttpMethod method, const QByteArray& body, HttpResponse& response,
                            bool& sendAgain);
    TransportFault stopFault(Stop stop) const;
    QString at() const { return peer.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(peer); }
};

LanHttp::LanHttp(DeadlineWatch& watch)
    : m_state(std::make_unique<State>(watch))
{
}

// Defined here because the unique_ptr needs the complete State to delete it.
LanHttp::~LanHttp() = default;

// Closes the socket directly, so unlike wake() it is not for another thread while send() runs.
void LanHttp::closeConnection()
{
    m_state->drop();
}

// The empty handler only makes run_one_until() in runUntil() return, after which the loop asks the
// watch again. A cancel must therefore be set in the watch before this call. Posted between two
// waits, it stays queued and costs one extra round.
void LanHttp::wake()
{
    asio::post(m_state->io, [] {});
}

// Leftover bytes go with the connection, or they would be parsed as the start of the next reply.
// May be called when nothing is open.
void LanHttp::State::drop()
{
    error_code ignored;
    socket.close(ignored);
    connectedTo.clear();
    buffer.clear();
}

// A kept connection the peer has closed (or sent stray bytes on) meanwhile is not used again.
bool LanHttp::State::stillOpen()
{
    if (!socket.is_open())
        return false;
    error_code ec;
    char probe = 0;
    // The socket is non-blocking since connect(), so this returns at once, and peeking takes
    // nothing out. Would-block is the good answer: open and silent. End of stream, another error
    // or a waiting byte all lead to drop().
    const size_t got = socket.receive(asio::buffer(&probe, 1), tcp::socket::message_peek, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again)
        return true;
    Q_UNUSED(got);
    drop();
    return false;
}

// Asks the watch for the reason only after it has said to stop. Anything but a cancel or the idle
// limit counts as the total limit.
Stop LanHttp::State::watchStop()
{
    if (!watch.shouldStop(moved))
        return Stop::None;
    switch (watch.expiry()) {
    case DeadlineWatch::Expiry::Cancelled:
        return Stop::Cancelled;
    case DeadlineWatch::Expiry::Idle:
        return Stop::Idle;
    default:
        return Stop::Total;
    }
}

// Runs the event loop until the pending operation's handler has set `done`. None means that it
// ran; any other result means that the socket is closed. The handlers write to the caller's
// locals, so this must not return while one is outstanding. An operation that has finished wins
// over a limit that passed at the same moment.
Stop LanHttp::State::runUntil(const bool& done, SteadyClock::time_point connectDeadline)
{
    // A context that ran out of work stays stopped and would return from each run at once.
    io.restart();
    while (!done) {
        Stop stop = watchStop();
        if (stop == Stop::None && SteadyClock::now() >= connectDeadline)
            stop = Stop::Connect;
        if (stop != Stop::None) {
            // The pending operation ends with operation_aborted; its handler still runs before we return.
            error_code ignored;
            socket.close(ignored);
            // A loop, because a handler posted by wake() may come up before the aborted one.
            while (!done && io.run_one() > 0) { }
            io.restart();
            return stop;
        }
        // Sleeps until the nearest moment that matters: with a check due in 400 ms and a connect
        // deadline in 3 s, about 400 ms. The extra 100 microseconds let it wake just after that
        // moment, when the limit reads as passed. The one-second cap also keeps the sum from
        // overflowing when there is no connect deadline and time_point::max() is passed.
        const SteadyClock::time_point now = SteadyClock::now();
        const SteadyClock::time_point until =
            std::min({watch.nextCheck(), connectDeadline, now + std::chrono::seconds(1)}) +
            std::chrono::microseconds(100);
        // Zero means either that the time is up or that there was no work; only the second leaves
        // the context stopped.
        if (io.run_one_until(until) == 0 && io.stopped())
            io.restart();
    }
    return Stop::None;
}

// None gives an empty fault, which callers read as success.
TransportFault LanHttp::State::stopFault(Stop stop) const
{
    switch (stop) {
    case Stop::Cancelled:
        return {Code::Cancelled, QStringLiteral("Cancelled")};
    case Stop::Idle:
        return {Code::ReadTimedOut, QStringLiteral("Read timed out") + at()};
    case Stop::Total:
        return {Code::TotalTimedOut, QStringLiteral("No whole reply within %1 ms").arg(limits.total.count()) + at()};
    case Stop::Connect:
        return {Code::ConnectTimedOut, QStringLiteral("Connect timed out") + at()};
    case Stop::None:
        break;
    }
    return {};
}

// Tries the addresses in turn until one accepts. On failure the connection is dropped and the
// fault describes the last address tried.
TransportFault LanHttp::State::connect(const Target& target)
{
    drop();
    // The text for a failed lookup, before any address is known; the loop below replaces it with
    // the address being tried.
    peer = QString::fromLatin1(target.authority);
    std::vector<tcp::endpoint> endpoints;
    error_code ec;
    if (target.literal) {
        endpoints.emplace_back(asio::ip::make_address(target.host.toStdString(), ec), target.port);
    } else {
        // A name, rare on the LAN: the system's resolver, without a limit of its own.
        tcp::resolver resolver(io);
        const auto results = resolver.resolve(target.host.toStdString(), std::to_string(target.port),
                                              tcp::resolver::numeric_service, ec);
        if (ec || results.empty())
            return {Code::HostNotFound, QStringLiteral("Host not found") + at()};
        for (const auto& entry : results)
            endpoints.push_back(entry.endpoint());
    }
    // Shared by all addresses, and started after the lookup. With 3 s allowed and 2 s spent on the
    // first address, the second has 1 s left. Zero means no connect limit, though the watch still
    // applies.
    const SteadyClock::time_point deadline =
        limits.connect.count() > 0 ? SteadyClock::now() + limits.connect : SteadyClock::time_point::max();
    error_code last;
    for (const tcp::endpoint& endpoint : endpoints) {
        peer = QStringLiteral("%1:%2").arg(QString::fromStdString(endpoint.address().to_string())).arg(endpoint.port());
        // Closed and opened anew for each address, as the next one may be of the other IP version.
        error_code ignored;
        socket.close(ignored);
        socket.open(endpoint.protocol(), ec);
        if (ec) {
            last = ec;
            continue;
        }
        // Without it a small last piece of a request could be held back until the peer
        // acknowledges the one before.
        socket.set_option(tcp::no_delay(true), ignored);
        socket.non_blocking(true, ignored);  // the direct writes and the look at a kept connection never wait
        bool done = false;
        socket.async_connect(endpoint, [&](const error_code& result) {
            last = result;
            done = true;
        });
        // A stop ends the whole connect, not just this address.
        const Stop stop = runUntil(done, deadline);
        if (stop != Stop::None) {
            drop();
            return stopFault(stop);
        }
        if (!last) {
            connectedTo = target.authority;
            watch.connected();
            return {};
        }
    }
    drop();
    if (last == asio::error::connection_refused)
        return {Code::ConnectRefused, QStringLiteral("Connection refused") + at()};
    if (last == asio::error::host_unreachable || last == asio::error::network_unreachable)
        return {Code::HostUnreachable, QStringLiteral("Host unreachable") + at()};
    // The system's own timeout, reported like the one from our deadline.
    if (last == asio::error::timed_out)
        return {Code::ConnectTimedOut, QStringLiteral("Connect timed out") + at()};
    return {Code::ConnectRefused, QStringLiteral("Could not connect") + at()};
}

namespace {

bool isChunkError(const error_code& ec)
{
    return ec == http::error::bad_chunk || ec == http::error::bad_chunk_extension;
}

// Told apart from other parse errors because a bad first line means that the peer speaks something
// else, not that its HTTP is damaged.
bool isStartLineError(const error_code& ec)
{
    return ec == http::error::bad_version || ec == http::error::bad_status || ec == http::error::bad_reason ||
        ec == http::error::bad_method || ec == http::error::bad_target;
}

// True for 100 or 103, after which another reply follows. 101 is taken as the final one, since no
// further HTTP reply comes after it.
bool informational(const ReplyParser& parser)
{
    const unsigned status = parser.get().result_int();
    return status / 100 == 1 && status != 101;
}

// The errors a connection gives once its peer has left; only these let a request be repeated.
bool isGone(const error_code& ec)
{
    return ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::error::broken_pipe ||
        ec == asio::error::connection_aborted;
}

}  // namespace

// Needs an open connection. Writes the request, reads up to the final reply and fills status,
// status line and body. sendAgain becomes true only on a kept connection that ended before a byte
// of reply. After a fault the caller has to drop the connection.
TransportFault LanHttp::State::exchange(const Target& target, HttpMethod method, const QByteArray& body,
                                        HttpResponse& response, bool& sendAgain)
{
    sendAgain = false;
    // For GET and DELETE the given body is ignored.
    const bool withBody = method == HttpMethod::Post || method == HttpMethod::Put;
    request.clear();
    request += methodName(method);
    request += ' ';
    request += target.path;
    request += " HTTP/1.1\r\nHost: ";
    request += target.hostHeader;
    request += "\r\n";
    request += kFixedHeaders;
    cookies.appendHeader(target.host, target.path, request);
    if (withBody) {
        request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: ";
        request += QByteArray::number(body.size());
        request += "\r\n";
    }
    request += "\r\n";
    if (withBody)
        request += body;

    // The request, one write at a time, so that a peer that stops reading meets the idle limit; a cancel that
    // came first sends nothing.
    if (const Stop stop = watchStop(); stop != Stop::None)
        return stopFault(stop);
    error_code ec;
    size_t sent = 0;
    while (sent < static_cast<size_t>(request.size()) && !ec) {
        // Straight into the socket while it takes bytes; the event loop only when it is full.
        const size_t wrote = socket.write_some(asio::buffer(request.constData() + sent, request.size() - sent), ec);
        if (!ec) {
            sent += wrote;
            moved += static_cast<long long>(wrote);
            watch.moved();
            continue;
        }
        if (ec != asio::error::would_block && ec != asio::error::try_again)
            break;
        // Would-block is no failure; left set, it would end the loop.
        ec = {};
        bool done = false;
        socket.async_write_some(asio::buffer(request.constData() + sent, request.size() - sent),
                                [&](const error_code& result, size_t bytes) {
                                    ec = result;
                                    sent += bytes;
                                    moved += static_cast<long long>(bytes);
                                    watch.moved();
                                    done = true;
                                });
        // Connected already, so only the watch can end this wait.
        const Stop stop = runUntil(done, SteadyClock::time_point::max());
        if (stop != Stop::None)
            return stopFault(stop);
    }
    if (ec) {
        sendAgain = reused && isGone(ec);
        return {Code::ConnectionReset, QStringLiteral("Connection reset by the peer") + at()};
    }

    // One parser reads one message, so each interim reply needs a new one.
    std::optional<ReplyParser> parser;
    const auto newParser = [&] {
        parser.emplace();
        // Goes on into the body within one put() instead of stopping after the header.
        parser->eager(true);
        // Beast takes 32 bits here, so zero and anything too large become the highest value.
        parser->header_limit(limits.maxHeaderBytes > 0 && limits.maxHeaderBytes < UINT32_MAX
                                 ? static_cast<std::uint32_t>(limits.maxHeaderBytes)
                                 : UINT32_MAX);
        // Beast's own limit as a value that never binds: its check of an unset limit fails every length.
        parser->body_limit(std::numeric_limits<std::uint64_t>::max());
        parser->get().body().limit = std::max<qint64>(0, limits.maxReplyBytes);
    };
    newParser();
    qint64 received = 0;
    // Each round parses what is buffered and reads again only if the final reply is not complete.
    for (;;) {
        // What is in the buffer first, then another read.
        error_code parsed;
        while (buffer.size() > 0) {
            const size_t used = parser->put(buffer.data(), parsed);
            buffer.consume(used);
            // The unused bytes stay in the buffer and are offered again together with the next
            // read.
            if (parsed == http::error::need_more) {
                parsed = {};
                break;
            }
            if (parsed)
                break;
            if (!parser->is_done()) {
                // No progress without an error: leave for a read rather than spin.
                if (used == 0)
                    break;
                continue;
            }
            if (!informational(*parser))
                break;
            newParser();  // 100 Continue, 102 Processing: the real reply follows
        }
        if (!parsed && parser->is_done() && !informational(*parser))
            break;
        // The specific errors come first, as the last test catches whatever is left.
        if (parsed == http::error::body_limit)
            return {Code::ReplyTooLarge, QStringLiteral("The reply is larger than %1 bytes").arg(limits.maxReplyBytes)};
        if (parsed == http::error::header_limit)
            return {Code::HeaderTooLarge,
                    QStringLiteral("The reply's header is larger than %1 bytes").arg(limits.maxHeaderBytes) + at()};
        if (isChunkError(parsed))
            return {Code::MalformedReply, QStringLiteral("The reply's chunked encoding is invalid") + at()};
        if (isStartLineError(parsed))
            return {Code::ProtocolError, QStringLiteral("The peer did not answer in HTTP") + at()};
        if (parsed)
            return {Code::MalformedReply,
                    QStringLiteral("The reply is malformed: %1").arg(QString::fromStdString(parsed.message())) + at()};

        bool done = false;
        error_code readError;
        size_t got = 0;
        socket.async_read_some(buffer.prepare(kReadChunk), [&](const error_code& result, size_t bytes) {
            readError = result;
            got = bytes;
            done = true;
        });
        const Stop stop = runUntil(done, SteadyClock::time_point::max());
        // Done before a stop is looked at, so that the buffer and the counts agree with what
        // arrived; an aborted read adds 0.
        buffer.commit(got);
        received += static_cast<qint64>(got);
        moved += static_cast<long long>(got);
        if (got > 0)
            watch.moved();
        if (stop != Stop::None)
            return stopFault(stop);
        if (readError == asio::error::eof) {
            if (received == 0) {
                sendAgain = reused;
                return {Code::PeerClosed, QStringLiteral("Connection closed by the peer without a reply") + at()};
            }
            // The buffer holds only what the parser could not use yet: a reply without a length ends here.
            error_code ended;
            // Fails when an announced length or the last chunk is still outstanding, so a cut
            // reply is not taken for a whole one.
            parser->put_eof(ended);
            if (!ended && parser->is_done())
                break;
            return {Code::PeerClosed,
                    QStringLiteral("Connection closed by the peer in the middle of the reply") + at()};
        }
        if (readError) {
            sendAgain = reused && received == 0 && isGone(readError);
            return {Code::ConnectionReset, QStringLiteral("Connection reset by the peer") + at()};
        }
    }

    const auto& reply = parser->get();
    response.status = reply.result_int();
    QString line = QStringLiteral("HTTP/%1.%2 %3 %4")
                       .arg(reply.version() / 10)
                       .arg(reply.version() % 10)
                       .arg(response.status)
                       .arg(QString::fromLatin1(reply.reason().data(), static_cast<qsizetype>(reply.reason().size())));
    // A reply without a reason text would otherwise end in a blank.
    response.statusLine = line.trimmed();
    for (const auto& field : reply) {
        if (field.name() == http::field::set_cookie)
            cookies.store(target.host, target.path,
                          QByteArrayView(field.value().data(), static_cast<qsizetype>(field.value().size())));
    }
    // Read before release(), which moves the message out of the parser.
    const bool keepAlive = parser->keep_alive();
    response.body = std::move(parser->release().body().bytes);
    // Bytes beyond the reply (a wrong length) or a peer that said it closes: the next request starts afresh.
    if (!keepAlive || buffer.size() > 0)
        drop();
    return {};
}

// Returns every failure in the response, both as a fault and as its text. A status of 400 or more
// is such a failure too, though status and body stay filled and the connection may be kept.
// Redirects are not followed: a 302 counts as transferred.
HttpResponse LanHttp::send(HttpMethod method, const QByteArray& url, const QByteArray& formBody,
                           const HttpLimits& limits)
{
    State& state = *m_state;
    state.limits = limits;
    state.moved = 0;
    HttpResponse response;
    QByteArray authority;
    const std::optional<Target> target = parseUrl(url, authority);
    if (!target) {
        response.fault = {Code::InvalidAddress,
                          authority.isEmpty()
                              ? QStringLiteral("Invalid address")
                              : QStringLiteral("Invalid address (%1)").arg(QString::fromUtf8(authority))};
        response.error = response.fault.message;
        return response;
    }
    // A second round happens only after a kept connection failed. By then drop() has cleared
    // connectedTo, so that round opens a new one and cannot ask for a third.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Only a connection to the same authority is probed; for another one connect() closes it
        // first.
        state.reused = state.connectedTo == target->authority && state.stillOpen();
        TransportFault fault;
        if (state.reused)
            state.watch.connected();  // a kept connection: the request going out starts the idle clock
        else
            fault = state.connect(*target);
        bool sendAgain = false;
        if (!fault)
            fault = state.exchange(*target, method, formBody, response, sendAgain);
        if (!fault)
            break;
        state.drop();
        if (sendAgain && attempt == 0)
            continue;  // the peer had closed the kept connection as the request went out
        response.fault = fault;
        response.error = fault.message;
        return response;
    }
    if (response.status >= 400) {
        response.fault = {Code::HttpStatus, response.statusLine};
        response.error = response.fault.message;
        return response;
    }
    response.transferred = true;
    return response;
}

/*
 * Searches address ranges for terminals in two stages. The thread in run() keeps a bounded set of
 * non-blocking connects going and polls them; an address that accepts is handed to a worker pool,
 * where probe() asks over HTTP whether a terminal is there. Workers and the connect loop share the
 * progress counters under one mutex and call the sinks under another. Finished probes come back to
 * run() through the pool, which collects the hits, and a cancel request is checked between rounds
 * and before each probe.
 */
#include "fleet/Scanner.h"

#include "base/AppSettings.h"
#include "base/WorkerPool.h"
#include "client/FaceClient.h"
#include "client/OperationCall.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr qint64 kMaxReplyBytes = 16 * 1024;

// One connect under way. The descriptor belongs to the list in run(), which closes it when the
// connect ends or the scan does.
struct Attempt {
    int fd = -1;
    quint32 address = 0;
    Clock::time_point deadline;
};

// Starts a non-blocking connect; -1 when it failed at once.
int startConnect(quint32 address, quint16 port)
{
    // Non-blocking, so connect() returns at once with EINPROGRESS and one thread can wait for many
    // hosts together.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    // Addresses are kept in host byte order so that they can be counted up; they are turned to
    // network order just here.
    peer.sin_addr.s_addr = htonl(address);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 || errno == EINPROGRESS)
        return fd;
    ::close(fd);
    return -1;
}

// poll() also wakes for a refused or unreachable host, so readiness alone proves nothing; SO_ERROR
// holds how the connect really ended.
bool connected(int fd)
{
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

}  // namespace

ScanOptions ScanOptions::fromSettings()
{
    ScanOptions options;
    options.concurrency = AppSettings::integer(QStringLiteral("scan_concurrency"));
    options.hostLimit = std::chrono::milliseconds(AppSettings::integer(QStringLiteral("scan_host_timeout_ms")));
    options.replyLimit = std::chrono::milliseconds(AppSettings::integer(QStringLiteral("scan_reply_timeout_ms")));
    return options;
}

Scanner::Scanner(ScanOptions options)
    : m_options(std::move(options))
{
    // With 0 the loop in run() could never start a connect and would not end; a negative value
    // would turn into a huge limit when cast to size_t.
    m_options.concurrency = std::max(1, m_options.concurrency);
}

std::optional<QList<Ipv4Range>> Scanner::parseRanges(const QStringList& texts, bool force, QString* error)
{
    QList<Ipv4Range> ranges;
    for (const QString& text : texts) {
        // One bad text rejects the whole list, including the ranges parsed before it, so a scan
        // never starts on part of what was asked.
        const std::optional<Ipv4Range> range = Ipv4Range::parse(text, error);
        if (!range)
            return std::nullopt;
        // Past a /8 a scan is no search for a site's terminals any more, whatever the operator says.
        if (range->prefix < 8) {
            *error = QStringLiteral("%1 is larger than a /8, which is never scanned").arg(range->text());
            return std::nullopt;
        }
        // A /12 therefore passes with `force` and is refused without it, while a /7 has been
        // refused above either way. `error` must point to a string, as both refusals write to it.
        if (range->prefix < 16 && !force) {
            *error = QStringLiteral("%1 is larger than a /16; give --force to scan it all").arg(range->text());
            return std::nullopt;
        }
        ranges << *range;
    }
    return ranges;
}

std::optional<ScanHit> Scanner::probe(const QString& ip)
{
    // The host's whole exchange, both questions together, ends within the reply limit, however slowly it
    // trickles its answer; a terminal's answer to getDeviceKey is a few hundred bytes.
    const auto deadline = Clock::now() + m_options.replyLimit;
    TFaceClient client;
    // Called before each request, so that the total is what remains of the shared deadline: with a
    // reply limit of 2000 ms and 1500 ms spent on the first question, the second gets 500 ms. The
    // floor of 1 ms keeps the limit positive when the time has run out.
    const auto bind = [&](const QString& password) {
        HttpLimits limits;
        limits.connect = m_options.hostLimit;
        limits.read = m_options.replyLimit;
        limits.total = std::max(std::chrono::milliseconds(1),
                                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
        limits.maxReplyBytes = kMaxReplyBytes;
        limits.maxHeaderBytes = kMaxReplyBytes;
        client.setHttpLimits(limits);
        client.bind(ip, password, m_options.port);
    };
    bind(QString());
    const OperationCall getDeviceKey{QStringLiteral("getDeviceKey"), {}};
    const CallOutcome opened = runOperationCall(client, getDeviceKey);
    if (!opened.replied || opened.problem)
        return std::nullopt;
    // Text that is not a JSON object gives an empty object here, so it fails the member test below
    // without a check of its own.
    const QJsonObject reply = QJsonDocument::fromJson(opened.body).object();
    if (!reply.contains(QLatin1String("success")) && !reply.contains(QLatin1String("result")))
        return std::nullopt;
    ScanHit hit;
    hit.ip = ip;
    hit.port = m_options.port;
    hit.reply = opened.replyText;
    if (opened.ok) {
        hit.serial = opened.outText(QStringLiteral("reData"));
    } else if (m_options.passwordFor && !m_cancel.cancelled()) {
        // Only now, to something that answered like a terminal, does a password go out.
        const std::optional<QString> password = m_options.passwordFor(ip);
        // Whatever happens from here on, the host stays a hit: with no password, no time left or a
        // failed second request it is returned with an empty serial.
        if (password && !password->isEmpty() && Clock::now() < deadline) {
            bind(*password);
            if (const CallOutcome withPassword = runOperationCall(client, getDeviceKey); withPassword.ok)
                hit.serial = withPassword.outText(QStringLiteral("reData"));
        }
    }
    return hit;
}

QList<ScanHit> Scanner::run(const QList<Ipv4Range>& ranges)
{
    // The addresses are walked range by range as the connects go, never held in a list: a /8 is 16 million.
    quint64 hostTotal = 0;
    for (const Ipv4Range& range : ranges)
        hostTotal += range.hostCount();
    qsizetype rangeAt = 0;
    quint64 offset = 0;
    // Steps through the ranges with one cursor, (rangeAt, offset). The loop rather than a single
    // step also passes over ranges without hosts. For ranges of 2 and 1 hosts it yields first + 0,
    // first + 1, then the second range's first host, then nullopt.
    const auto nextHost = [&]() -> std::optional<quint32> {
        while (rangeAt < ranges.size() && offset >= ranges[rangeAt].hostCount()) {
            ++rangeAt;
            offset = 0;
        }
        if (rangeAt >= ranges.size())
            return std::nullopt;
        return static_cast<quint32>(ranges[rangeAt].firstHost() + offset++);
    };
    // Moves the same cursor past used-up ranges but takes no host, so nextHost() has a value right
    // after this returned true.
    const auto hostsLeft = [&] {
        while (rangeAt < ranges.size() && offset >= ranges[rangeAt].hostCount()) {
            ++rangeAt;
            offset = 0;
        }
        return rangeAt < ranges.size();
    };

    std::mutex mutex;  // guards the progress
    ScanProgress progress;
    progress.total = hostTotal;
    // Keeps the hit and progress sinks from running at the same time. It is never held together
    // with `mutex`: report() copies the counters first, so a slow sink does not block the
    // counting.
    std::mutex sinkMutex;

    const auto report = [&] {
        if (!m_progressSink)
            return;
        ScanProgress copy;
        {
            std::lock_guard<std::mutex> lock(mutex);
            copy = progress;
        }
        std::lock_guard<std::mutex> lock(sinkMutex);
        m_progressSink(copy);
    };

    // The HTTP questions run beside the connects, a few at a time, each host that took the connection once.
    WorkerPool<std::optional<ScanHit>> probers(std::clamp(m_options.concurrency / 8, 1, 16));
    const auto probeLater = [&](quint32 address) {
        // `address` is copied because the parameter is gone when the task runs; the rest are
        // references to locals of run(), which must outlive the tasks.
        probers.submit([&, address](std::stop_token) {
            std::optional<ScanHit> hit;
            if (!m_cancel.cancelled())
                hit = probe(Ipv4Range::addressText(address));
            {
                std::lock_guard<std::mutex> lock(mutex);
                // Counted even when a cancel skipped the probe.
                ++progress.tried;
                if (hit)
                    ++progress.found;
            }
            if (hit && m_hitSink) {
                std::lock_guard<std::mutex> lock(sinkMutex);
                m_hitSink(*hit);
            }
            report();
            return hit;
        });
    };
    QList<ScanHit> hits;
    const auto keep = [&hits](std::optional<ScanHit>&& hit) {
        if (hit)
            hits << std::move(*hit);
    };

    std::vector<Attempt> attempts;
    while ((hostsLeft() || !attempts.empty()) && !m_cancel.cancelled()) {
        // Open hosts the probers have not taken yet: no new connects while they pile up.
        const size_t waiting = probers.queued();
        while (hostsLeft() && attempts.size() + waiting < size_t(m_options.concurrency)) {
            const quint32 address = *nextHost();
            const int fd = startConnect(address, m_options.port);
            if (fd < 0) {
                std::lock_guard<std::mutex> lock(mutex);
                ++progress.tried;
                continue;
            }
            attempts.push_back({fd, address, Clock::now() + m_options.hostLimit});
        }
        // Built in the order of `attempts`, as the loop below matches the two by index. The 20 ms
        // wait bounds how late a deadline or a cancel is noticed, and with no connects open it is
        // a pause while the probers catch up.
        std::vector<pollfd> fds;
        fds.reserve(attempts.size());
        for (const Attempt& attempt : attempts)
            fds.push_back({attempt.fd, POLLOUT, 0});
        ::poll(fds.data(), fds.size(), 20);
        const auto now = Clock::now();
        std::vector<Attempt> still;
        int ended = 0;
        for (size_t i = 0; i < attempts.size(); ++i) {
            const Attempt& attempt = attempts[i];
            const bool ready = fds[i].revents != 0;
            // Readiness is looked at before the deadline, so a connect that finished late but is
            // ready still counts.
            if (!ready && now < attempt.deadline) {
                still.push_back(attempt);
                continue;
            }
            // This socket just shows that the port is open. It is closed before the probe, which
            // gets the address alone and connects through its own client.
            const bool open = ready && connected(attempt.fd);
            ::close(attempt.fd);
            // An open host is not counted here, since its probe task adds it to `tried`; counting
            // in both places would take it twice.
            if (open) {
                probeLater(attempt.address);
            } else {
                std::lock_guard<std::mutex> lock(mutex);
                ++progress.tried;
                ++ended;
            }
        }
        attempts.swap(still);
        if (ended > 0)
            report();
        probers.deliverReady(keep);
    }
    // Connects are left here only after a cancel; their hosts are not added to `tried`, which then
    // ends below `total`.
    for (const Attempt& attempt : attempts)
        ::close(attempt.fd);
    if (m_cancel.cancelled())
        probers.requestStop();  // the open hosts not yet asked stay unasked
    probers.deliverAll(keep);
    report();
    return hits;
}

#include "fleet/Scanner.h"

#include "base/AppSettings.h"
#include "client/FaceClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Attempt {
    int fd = -1;
    quint32 address = 0;
    Clock::time_point deadline;
};

// Starts a non-blocking connect; -1 when it failed at once.
int startConnect(quint32 address, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(address);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 || errno == EINPROGRESS)
        return fd;
    ::close(fd);
    return -1;
}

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
    m_options.concurrency = std::max(1, m_options.concurrency);
}

std::optional<QList<Ipv4Range>> Scanner::parseRanges(const QStringList& texts, bool force, QString* error)
{
    QList<Ipv4Range> ranges;
    for (const QString& text : texts) {
        const std::optional<Ipv4Range> range = Ipv4Range::parse(text, error);
        if (!range)
            return std::nullopt;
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
    TFaceClient client;
    HttpLimits limits;
    limits.connect = m_options.hostLimit;
    limits.read = m_options.replyLimit;
    limits.maxReplyBytes = 64 * 1024;
    client.setHttpLimits(limits);
    const auto bind = [&](const QString& password) { client.bind(ip, password, m_options.port); };
    bind(QString());
    QString serial;
    const bool openWithoutPassword = client.Offline_getDeviceKey(serial);
    if (client.lastFaultWasTransport())
        return std::nullopt;
    const QJsonObject reply = QJsonDocument::fromJson(client.rltMsg.toUtf8()).object();
    if (!reply.contains(QLatin1String("success")) && !reply.contains(QLatin1String("result")))
        return std::nullopt;
    ScanHit hit;
    hit.ip = ip;
    hit.port = m_options.port;
    hit.reply = client.rltMsg;
    if (openWithoutPassword) {
        hit.serial = serial;
    } else if (m_options.passwordFor && !m_cancel.cancelled()) {
        // Only now, to something that answered like a terminal, does a password go out.
        const std::optional<QString> password = m_options.passwordFor(ip);
        if (password && !password->isEmpty()) {
            bind(*password);
            if (client.Offline_getDeviceKey(serial))
                hit.serial = serial;
        }
    }
    return hit;
}

QList<ScanHit> Scanner::run(const QList<Ipv4Range>& ranges)
{
    std::vector<quint32> hosts;
    for (const Ipv4Range& range : ranges)
        for (quint64 a = range.firstHost(); a <= range.lastHost(); ++a)
            hosts.push_back(static_cast<quint32>(a));

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<quint32> openHosts;
    bool connectsDone = false;
    QList<ScanHit> hits;
    ScanProgress progress;
    progress.total = hosts.size();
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

    // The HTTP questions run beside the connects, a few at a time.
    const int prober_count = std::clamp(m_options.concurrency / 8, 1, 16);
    std::vector<std::thread> probers;
    for (int i = 0; i < prober_count; ++i) {
        probers.emplace_back([&] {
            for (;;) {
                quint32 address = 0;
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    changed.wait(lock, [&] { return !openHosts.empty() || connectsDone; });
                    if (openHosts.empty())
                        return;
                    address = openHosts.front();
                    openHosts.pop_front();
                }
                std::optional<ScanHit> hit;
                if (!m_cancel.cancelled())
                    hit = probe(Ipv4Range::addressText(address));
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    ++progress.tried;
                    if (hit) {
                        hits << *hit;
                        ++progress.found;
                    }
                }
                if (hit && m_hitSink) {
                    std::lock_guard<std::mutex> lock(sinkMutex);
                    m_hitSink(*hit);
                }
                report();
            }
        });
    }

    std::vector<Attempt> attempts;
    size_t next = 0;
    while ((next < hosts.size() || !attempts.empty()) && !m_cancel.cancelled()) {
        while (next < hosts.size() && attempts.size() < size_t(m_options.concurrency)) {
            const quint32 address = hosts[next++];
            const int fd = startConnect(address, m_options.port);
            if (fd < 0) {
                std::lock_guard<std::mutex> lock(mutex);
                ++progress.tried;
                continue;
            }
            attempts.push_back({fd, address, Clock::now() + m_options.hostLimit});
        }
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
            if (!ready && now < attempt.deadline) {
                still.push_back(attempt);
                continue;
            }
            const bool open = ready && connected(attempt.fd);
            ::close(attempt.fd);
            std::lock_guard<std::mutex> lock(mutex);
            if (open) {
                openHosts.push_back(attempt.address);
                changed.notify_one();
            } else {
                ++progress.tried;
                ++ended;
            }
        }
        attempts.swap(still);
        if (ended > 0)
            report();
    }
    for (const Attempt& attempt : attempts)
        ::close(attempt.fd);
    {
        std::lock_guard<std::mutex> lock(mutex);
        connectsDone = true;
        if (m_cancel.cancelled())
            openHosts.clear();
    }
    changed.notify_all();
    for (std::thread& prober : probers)
        prober.join();
    report();
    return hits;
}

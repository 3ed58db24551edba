/*
 * Turns events into form posts and sends them from one background thread in the order they were
 * queued. Each post() overload lists its fields and calls enqueue(); run() takes posts off the
 * queue and gives them to send(), which logs one line with the outcome. The queue and the m_busy
 * and m_stopping flags are guarded by m_mutex, and m_changed announces their changes to run() and
 * drain().
 */
#include "sim/EventSender.h"

#include "sim/CallbackUrl.h"
#include "sim/SimLog.h"

#include <QByteArray>
#include <QUrl>
#include <httplib.h>

namespace {

constexpr size_t kMaxQueued = 1000;

std::string formBody(const QList<QPair<QString, QString>>& fields)
{
    // toPercentEncoding() writes a real + as %2B and a real % as %25, so each %20 stands for a
    // space: "a b+c" becomes "a+b%2Bc".
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty())
            body += '&';
        body += QUrl::toPercentEncoding(name).replace("%20", "+").toStdString();
        body += '=';
        body += QUrl::toPercentEncoding(value).replace("%20", "+").toStdString();
    }
    return body;
}

}  // namespace

// The thread member is declared last, so the mutex, queue and flags exist before run() uses them.
EventSender::EventSender(SimLog& log, std::chrono::milliseconds timeout, bool allowRemote)
    : m_log(log)
    , m_timeout(timeout)
    , m_allowRemote(allowRemote)
    , m_thread([this] { run(); })
{
}

EventSender::~EventSender()
{
    stop();
}

void EventSender::post(const RecognitionEvent& e)
{
    enqueue({QStringLiteral("record"),
             e.url,
             {{QStringLiteral("deviceKey"), e.deviceKey},
              {QStringLiteral("personId"), e.personId},
              {QStringLiteral("time"), QString::number(e.time)},
              {QStringLiteral("type"), e.type},
              {QStringLiteral("state"), QString::number(e.state)},
              {QStringLiteral("path"), e.path},
              {QStringLiteral("ip"), e.ip}}});
}

void EventSender::post(const HeartbeatEvent& e)
{
    enqueue({QStringLiteral("heartbeat"),
             e.url,
             {{QStringLiteral("deviceKey"), e.deviceKey},
              {QStringLiteral("time"), QString::number(e.time)},
              {QStringLiteral("ip"), e.ip},
              {QStringLiteral("personCount"), QString::number(e.personCount)},
              {QStringLiteral("faceCount"), QString::number(e.faceCount)}}});
}

void EventSender::post(const ImgRegEvent& e)
{
    enqueue({QStringLiteral("imgreg"),
             e.url,
             {{QStringLiteral("deviceKey"), e.deviceKey},
              {QStringLiteral("personId"), e.personId},
              {QStringLiteral("time"), QString::number(e.time)},
              {QStringLiteral("ip"), e.ip},
              {QStringLiteral("imgPath"), e.imgPath},
              {QStringLiteral("faceId"), e.faceId},
              {QStringLiteral("featureKey"), e.featureKey}}});
}

void EventSender::enqueue(Post post)
{
    if (post.url.isEmpty())
        return;
    std::lock_guard lock(m_mutex);
    if (m_stopping)
        return;
    // When 1000 posts wait, the new one is dropped and the waiting ones stay, so the caller is not
    // held up.
    if (m_queue.size() >= kMaxQueued) {
        m_log.line("EVENT " + post.kind.toStdString() + " dropped: " + std::to_string(kMaxQueued) +
                   " posts are already waiting");
        return;
    }
    m_queue.push_back(std::move(post));
    m_changed.notify_all();
}

void EventSender::drain()
{
    std::unique_lock lock(m_mutex);
    // A post leaves the queue before it is sent, so an empty queue alone does not mean done;
    // m_busy covers the one in flight. A stop also ends the wait, with posts possibly unsent.
    m_changed.wait(lock, [this] { return (m_queue.empty() && !m_busy) || m_stopping; });
}

void EventSender::stop()
{
    {
        std::lock_guard lock(m_mutex);
        // Posts still queued are given up; join() waits just for the one being sent.
        m_stopping = true;
        m_changed.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
}

void EventSender::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_stopping)
            return;
        Post post = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        // Unlocked while sending, so that post() can queue during a slow request.
        lock.unlock();
        send(post);
        lock.lock();
        m_busy = false;
        m_changed.notify_all();
    }
}

void EventSender::send(const Post& post)
{
    const std::string url = post.url.toStdString();
    const std::string head = "EVENT " + post.kind.toStdString() + " -> " + url;
    std::string error;
    const auto target = CallbackUrl::parse(url, &error);
    if (!target) {
        m_log.line(head + ": not sent, " + error);
        return;
    }
    if (!m_allowRemote && !target->isLoopback()) {
        m_log.line(head + ": not sent, not a loopback address");
        return;
    }
    httplib::Client client(target->host, target->port);
    // The value is in microseconds, so 1500 ms becomes 1500000 and the fraction of a second is
    // kept.
    const auto seconds = std::chrono::duration_cast<std::chrono::microseconds>(m_timeout);
    client.set_tcp_nodelay(true);
    client.set_connection_timeout(seconds);
    client.set_read_timeout(seconds);
    client.set_write_timeout(seconds);
    const auto result = client.Post(target->path.c_str(), formBody(post.fields), "application/x-www-form-urlencoded");
    // No result means no HTTP answer came; an error status such as 500 is an answer and is logged
    // as a number. Neither is retried.
    if (!result)
        m_log.line(head + ": failed, " + httplib::to_string(result.error()));
    else
        m_log.line(head + ": " + std::to_string(result->status));
}

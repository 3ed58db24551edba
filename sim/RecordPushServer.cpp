/*
 * Keeps TCP links to clients and pushes each recognition as one JSON line to those that have said
 * hello. m_accept hands new sockets to take(), which gives each link a reader thread. readLoop()
 * marks the link ready on a hello, and once it returns the link is marked done, for reapFinished()
 * to remove and join. m_mutex guards the list of links, and push() also holds a link's write mutex
 * while sending.
 */
#include "sim/RecordPushServer.h"

#include "client/CompactJson.h"
#include "client/TimeStamps.h"
#include "sim/SimLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr size_t kMaxLine = 16384;
constexpr size_t kMaxLinks = 256;

}  // namespace

RecordPushServer::RecordPushServer(SimLog& log)
    : m_log(log)
{
}

RecordPushServer::~RecordPushServer()
{
    stop();
}

bool RecordPushServer::start(const std::string& host, uint16_t port, std::string* error)
{
    return m_accept.start(
        host, port, "TCP", [this] { reapFinished(false); }, [this](Socket socket) { take(std::move(socket)); }, error);
}

void RecordPushServer::stop()
{
    // Accepting ends before the final reap, or a link taken in between would be left with its
    // thread unjoined.
    m_accept.stop();
    reapFinished(true);
}

void RecordPushServer::take(Socket socket)
{
    std::lock_guard lock(m_mutex);
    // Finished links count too until they are reaped; at 256 the new socket is dropped without a
    // link or a log line.
    if (m_links.size() >= kMaxLinks)
        return;
    auto link = std::make_shared<Link>();
    link->peer = socket.peerAddress() + ":" + std::to_string(socket.peerPort());
    link->socket = std::move(socket);
    link->socket.setSendTimeout(std::chrono::seconds(2));  // a stuck reader must not hold up recognitions
    m_log.line("TCP " + link->peer + " connected");
    // The thread holds its own reference, so the link stays alive after leaving the list. `done`
    // is set last: a link seen as done has left readLoop(), and joining it takes hardly any time.
    link->thread = std::thread([this, link] {
        readLoop(*link);
        link->done = true;
    });
    m_links.push_back(link);
}

void RecordPushServer::readLoop(Link& link)
{
    while (!m_accept.stopping()) {
        bool quiet = false;
        // The short wait lets the loop look at stopping() again about every 200 ms on a silent
        // link; a quiet timeout is no reason to close.
        const auto line = link.socket.readLine(std::chrono::milliseconds(200), kMaxLine, &quiet);
        if (!line) {
            if (quiet)
                continue;
            break;  // closed, broken, or a line longer than any hello
        }
        if (line->empty())
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(*line));
        const QJsonObject o = doc.object();
        // Anything but an object with action 101 is just logged and leaves the link open. The
        // device key is read from the first element of `data` and stays empty if there is none.
        if (doc.isObject() && o.value(QStringLiteral("action")).toInteger() == 101) {
            link.hello = true;
            QString deviceKey;
            const QJsonArray data = o.value(QStringLiteral("data")).toArray();
            if (!data.isEmpty())
                deviceKey = data.first().toObject().value(QStringLiteral("deviceKey")).toString();
            m_log.line("TCP " + link.peer +
                       " hello appId=" + o.value(QStringLiteral("appId")).toString().toStdString() +
                       " deviceKey=" + deviceKey.toStdString());
        } else {
            m_log.line("TCP " + link.peer + " line ignored (" + std::to_string(line->size()) + " bytes)");
        }
    }
    m_log.line("TCP " + link.peer + " closed");
}

void RecordPushServer::push(const RecognitionEvent& e)
{
    const QString showTime = UnixMsToDateTime(e.time).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const std::string text = CompactJson::OrderedObject()
                                 .add(QStringLiteral("action"), 201)
                                 .add(QStringLiteral("deviceKey"), e.deviceKey)
                                 .add(QStringLiteral("personGuid"), e.personId)
                                 .add(QStringLiteral("showTime"), showTime)
                                 .add(QStringLiteral("time"), static_cast<qint64>(e.time))
                                 .add(QStringLiteral("type"), e.type)
                                 .text()
                                 .toStdString() +
        "\r\n";
    // Held through all the sends, so take(), reaping and linkCount() wait meanwhile; the send
    // timeout set in take() matters to them as well.
    std::lock_guard lock(m_mutex);
    for (const auto& link : m_links) {
        if (!link->hello || link->done)
            continue;
        std::lock_guard write(link->writeMutex);
        // A failed send is logged but leaves the link in the list; `done` is set by the reader
        // thread alone.
        const bool sent = link->socket.sendAll(text);
        m_log.line("TCP " + link->peer + " push person=" + e.personId.toStdString() +
                   (sent ? " -> sent" : " -> failed"));
    }
}

int RecordPushServer::linkCount() const
{
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (const auto& link : m_links)
        n += link->hello && !link->done ? 1 : 0;
    return n;
}

void RecordPushServer::reapFinished(bool all)
{
    // Links are collected under the lock but joined after it is released, so that waiting for a
    // reader does not block push() or linkCount().
    std::list<std::shared_ptr<Link>> finished;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_links.begin(); it != m_links.end();) {
            if (all || (*it)->done) {
                (*it)->socket.shutdown();
                finished.push_back(*it);
                it = m_links.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& link : finished)
        if (link->thread.joinable())
            link->thread.join();
}

/*
 * Keeps one record link going and replaces it when it drops. connectClient makes a socket ready,
 * connectLink or the timer handler stores it in m_link, and startReceiveThread gives it to a new
 * thread. When that thread sees a drop, its posted step starts m_timer, whose handler retries
 * until a connect succeeds. A thread being replaced is asked to stop before its socket is closed,
 * since its failed read would otherwise arm another reconnect.
 */
#include "intake/TcpLink.h"

#include "base/AppSettings.h"
#include "intake/LinkHello.h"
#include "intake/TRevDataThread.h"
#include "intake/TcpLinkSocket.h"

#include <QCoreApplication>
#include <algorithm>

namespace {

// Both are milliseconds; where the system counts whole seconds, the socket turns them into 5 and
// 1.
constexpr int kKeepAliveIdleMs = 5000;
constexpr int kKeepAliveIntervalMs = 1000;

}  // namespace

TcpLink::TcpLink(std::function<void(const QString&)> showLine, std::function<void(const QString&)> showMessage,
                 QObject* parent)
    : QObject(parent)
    , m_showLine(std::move(showLine))
    , m_showMessage(std::move(showMessage))
    , m_timer(new QTimer(this))
{
    m_timer->setObjectName(QStringLiteral("tmrTcpLink"));
    m_timer->setSingleShot(false);
    // The timer is only configured here; it first runs when a link drops.
    m_timer->setInterval(AppSettings::integer(QStringLiteral("tcp_reconnect_ms")));
    connect(m_timer, &QTimer::timeout, this, &TcpLink::tmrTcpLinkTimer);
}

TcpLink::~TcpLink()
{
    // Every thread is told to stop before the link is closed, and the close then wakes the blocked
    // read so that the waits can end. The finished handler is queued to this object's thread and
    // cannot run in between, so the threads still listed are deleted here.
    m_timer->stop();
    for (TRevDataThread* thread : m_threads)
        thread->requestStop();
    if (m_link)
        m_link->close();
    for (TRevDataThread* thread : m_threads) {
        thread->wait();
        delete thread;
    }
    for (const auto& client : m_clients)
        client->close();
}

void TcpLink::setEndpoint(const QString& host, quint16 port)
{
    m_host = host;
    m_port = port;
}

// A refused keep-alive is only reported; the result is null just when the connect itself fails.
std::shared_ptr<TcpLinkSocket> TcpLink::connectClient(QString* error)
{
    std::shared_ptr<TcpLinkSocket> link = TcpLinkSocket::connectTo(m_host, m_port, error);
    if (!link)
        return nullptr;
    // The connected handler: keep-alive, then the hello, before anything is read.
    if (!link->enableKeepAlive())
        m_showMessage(QStringLiteral("setsockopt KeepAlive Error!"));
    if (!link->setKeepAliveTimes(kKeepAliveIdleMs, kKeepAliveIntervalMs))
        m_showMessage(QStringLiteral("WSAIoctl KeepAlive Error!"));
    link->writeLine(LinkHello::helloLine());
    return link;
}

void TcpLink::startReceiveThread()
{
    // The drop step arrives through post(), so the timer is started on the thread it lives on, as
    // QTimer requires.
    auto* thread = new TRevDataThread(m_link, *this, [this] { m_timer->start(); });
    thread->setJournal(m_journal, m_host);
    m_threads.push_back(thread);
    m_thread = thread;
    // Connected before start(), so that even a thread that ends at once is noticed. By the time
    // this runs m_thread may already name a successor, hence the comparison before it is cleared.
    connect(thread, &QThread::finished, this, [this, thread] {
        if (m_thread == thread)
            m_thread = nullptr;
        m_threads.erase(std::remove(m_threads.begin(), m_threads.end(), thread), m_threads.end());
        thread->deleteLater();
        emit receiveThreadEnded();
    });
    thread->start();
}

bool TcpLink::connectLink(QString* error)
{
    // The new connection is made first, so a failed attempt leaves the present link and its thread
    // untouched.
    std::shared_ptr<TcpLinkSocket> link = connectClient(error);
    if (!link)
        return false;
    if (m_thread)
        m_thread->requestStop();
    if (m_link)
        m_link->close();
    m_link = std::move(link);
    startReceiveThread();
    return true;
}

void TcpLink::disconnectLink()
{
    // The stop request comes first, so the thread's failed read does not arm a reconnect.
    if (m_thread)
        m_thread->requestStop();
    if (m_link)
        m_link->close();
}

bool TcpLink::isConnected() const
{
    // This changes only when close() is called on this side; a drop by the peer does not change
    // it.
    return m_link && m_link->isOpen();
}

void TcpLink::tmrTcpLinkTimer()
{
    // Stopping first makes the repeating timer act as a single shot: the interval is counted from
    // the end of a failed attempt, not from its start.
    m_timer->stop();
    showLine(QCoreApplication::translate("TcpLink", "准备重连..."));
    // A thread still reading the link being replaced must not arm another reconnect when it sees the close.
    if (m_thread)
        m_thread->requestStop();
    if (isConnected())
        m_link->close();
    QString error;
    std::shared_ptr<TcpLinkSocket> link = connectClient(&error);
    if (!link) {
        showLine(error);
        m_timer->start();
        return;
    }
    m_link = std::move(link);
    m_thread = nullptr;
    startReceiveThread();
}

bool TcpLink::createClients(int count, QString* error)
{
    if (count < 0)
        return true;
    // The bound is inclusive, so a count of 0 makes one client and 3 makes four. The 64-bit index
    // lets the loop end even when count is the largest int.
    for (qint64 i = 0; i <= count; ++i) {
        std::shared_ptr<TcpLinkSocket> client = connectClient(error);
        if (!client)
            return false;
        m_clients.push_back(std::move(client));
    }
    return true;
}

QString TcpLink::testRecordUrl()
{
    return AppSettings::text(QStringLiteral("test_record_url"));
}

void TcpLink::sendTestRecord()
{
    m_sender.send(testRecordUrl().toUtf8());
}

void TcpLink::post(std::function<void()> step)
{
    // Queued even when called on this object's own thread, so the step runs later from the event
    // loop; steps still waiting when the object is destroyed are dropped.
    QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}

void TcpLink::showLine(const QString& text)
{
    if (m_showLine)
        m_showLine(text);
}

/*
 * Owns one TFaceClient and lends it to jobs on a serial runner, refusing a second job until
 * finish() has cleared m_busy on the GUI thread. A job holds only a raw pointer, so the client is
 * deleted only after its request was cancelled and the runner waited for. m_stopRequested carries
 * the wish to stop into running work.
 */
#include "console/main/DeviceSession.h"

#include "client/ClientSettings.h"
#include "client/FaceClient.h"

DeviceSession::DeviceSession(QObject* parent)
    : QObject(parent)
    , m_runner(BackgroundRunner::Order::Serial)
{
}

DeviceSession::~DeviceSession()
{
    m_stopRequested = true;
    if (m_client)
        m_client->cancelRunningRequest();
    m_runner.wait();
    m_client.reset();
}

void DeviceSession::setHttpLimitsMs(int connectMs, int readMs)
{
    m_connectMs = connectMs;
    m_readMs = readMs;
}

void DeviceSession::createClient(const QString& ip, const QString& password, int port)
{
    destroyClient();
    m_client = std::make_unique<TFaceClient>();
    // The settings go in first, so the limits read back below are theirs and only a positive
    // override replaces one.
    ClientSettings::fromAppSettings().applyTo(*m_client);
    m_client->setTokenMessageHook(m_tokenHook);
    HttpLimits limits = m_client->httpLimits();
    if (m_connectMs > 0)
        limits.connect = std::chrono::milliseconds(m_connectMs);
    if (m_readMs > 0)
        limits.read = std::chrono::milliseconds(m_readMs);
    m_client->setHttpLimits(limits);
    m_client->setExchangeObserver(m_observer);
    m_client->bind(ip, password, port);
    Q_EMIT clientChanged(true);
}

void DeviceSession::destroyClient()
{
    if (!m_client)
        return;
    if (m_busy) {
        // The worker still uses the client: cancel its request and wait for the exchange to return.
        m_stopRequested = true;
        m_client->cancelRunningRequest();
        m_runner.wait();
    }
    m_client.reset();
    Q_EMIT clientChanged(false);
}

bool DeviceSession::run(std::function<void(TFaceClient&)> work, std::function<void()> done)
{
    if (!m_client || m_busy)
        return false;
    m_busy = true;
    // Clears what an earlier destroyClient() may have left set; otherwise new work that checks
    // stopRequested() would stop at once.
    m_stopRequested = false;
    Q_EMIT busyChanged(true);
    TFaceClient* client = m_client.get();
    m_runner.run([client, work = std::move(work)] { work(*client); }, [this, done = std::move(done)] { finish(done); });
    return true;
}

void DeviceSession::post(std::function<void()> step)
{
    m_runner.post(std::move(step));
}

void DeviceSession::finish(std::function<void()> done)
{
    m_busy = false;
    if (done)
        done();
    Q_EMIT busyChanged(false);
}

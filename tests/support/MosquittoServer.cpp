/*
 * Runs a mosquitto broker from a generated configuration and lets a test stop, freeze and thaw it.
 * The port is settled at construction, so a broker started again after stop() is found at the same
 * place.
 */
#include "tests/support/MosquittoServer.h"

#include "tests/support/LocalServer.h"

#include <QFile>
#include <QThread>
#include <csignal>

MosquittoServer::MosquittoServer(QString host, uint16_t port)
    : m_host(std::move(host))
    , m_port(port)
{
    if (m_port == 0)
        m_port = freePort(m_host);
}

MosquittoServer::~MosquittoServer()
{
    // A frozen process does not act on SIGTERM until it continues, so stop() would otherwise wait
    // out its limit and kill it.
    resume();
    stop();
}

bool MosquittoServer::start(QString* error)
{
    const QString config = m_dir.filePath(QStringLiteral("mosquitto.conf"));
    QFile file(config);
    if (!m_dir.isValid() || !file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("no temporary folder for mosquitto");
        return false;
    }
    // As root, mosquitto would switch to its own user unless told to stay.
    file.write(QStringLiteral("listener %1 %2\nallow_anonymous true\npersistence false\nuser root\n"
                              "max_queued_messages 100000\nlog_dest none\n")
                   .arg(m_port)
                   .arg(m_host)
                   .toUtf8());
    // Closing flushes the text to disk before the broker reads it.
    file.close();
    m_broker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_broker.start(QStringLiteral("mosquitto"), {"-c", config});
    if (!m_broker.waitForStarted(20000)) {
        *error = QStringLiteral("mosquitto did not start");
        return false;
    }
    // A started process is not yet listening, so it is probed up to 200 times, 50 ms apart: about
    // 10 seconds.
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (acceptsConnections(m_host, m_port))
            return true;
        if (m_broker.state() == QProcess::NotRunning)
            break;
        QThread::msleep(50);
    }
    *error = QStringLiteral("mosquitto is not listening on %1:%2").arg(m_host).arg(m_port);
    return false;
}

void MosquittoServer::stop()
{
    stopServer(m_broker, SIGTERM);
}

// While frozen, the broker's connections stay open in the kernel, so clients meet silence rather
// than a disconnect.
void MosquittoServer::pause()
{
    if (m_broker.state() != QProcess::NotRunning)
        ::kill(static_cast<pid_t>(m_broker.processId()), SIGSTOP);
}

void MosquittoServer::resume()
{
    if (m_broker.state() != QProcess::NotRunning)
        ::kill(static_cast<pid_t>(m_broker.processId()), SIGCONT);
}

/*
 * Runs pyftpdlib as a child process and tells whether the client in this build can download from
 * it. start() launches it and polls the port; clientDownloads() then puts a probe file under the
 * root and fetches it, so the server must be up first. The destructor ends the process.
 */
#include "FtpServer.h"

#include "FaceClient.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A plain connect whose socket is closed again at once. inet_pton takes a dotted IPv4 address
// only, so host cannot be a name.
bool accepts(const QString& host, quint16 port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, host.toLatin1().constData(), &address.sin_addr);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(s);
    return ok;
}

}  // namespace

FtpServer::FtpServer(const QString& host, quint16 port, const QString& root)
    : m_host(host)
    , m_port(port)
    , m_root(root)
{
}

FtpServer::~FtpServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        // Waits until the child is gone, so that its port is free for a next server.
        m_process.waitForFinished();
    }
}

bool FtpServer::start(QString* error)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-m"), QStringLiteral("pyftpdlib"), QStringLiteral("-i"), m_host,
                     QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-d"), m_root});
    if (!m_process.waitForStarted()) {
        *error = QStringLiteral("pyftpdlib did not start: ") + m_process.errorString();
        return false;
    }
    // Start-up is a matter of the interpreter loading; a generous bound only keeps a broken setup from hanging.
    for (int attempt = 0; attempt < 600; ++attempt) {
        if (accepts(m_host, m_port))
            return true;
        // A process that has ended will never accept, so the wait stops early instead of running
        // its 600 rounds of 50 ms, 30 s in all.
        if (m_process.state() == QProcess::NotRunning)
            break;
        QThread::msleep(50);
    }
    *error = QStringLiteral("pyftpdlib does not accept connections on %1:%2").arg(m_host).arg(m_port);
    return false;
}

bool FtpServer::clientDownloads()
{
    QDir(m_root).mkpath(QStringLiteral("probe"));
    QFile probe(m_root + QStringLiteral("/probe/probe.bin"));
    // A probe that cannot be written says nothing about the client, so the answer is true and the
    // caller's assertions run.
    if (!probe.open(QIODevice::WriteOnly) || probe.write("probe") != 5)
        return true;
    probe.close();
    QTemporaryDir target;
    TFaceClient client;
    client.Offline_initialize(m_host, QString());
    const bool fetched = client.Offline_DownloadImg(QStringLiteral("ftp://%1/probe/probe.bin").arg(m_host),
                                                    QStringLiteral("probe.bin"), target.filePath("probe.bin"));
    return fetched || client.rltMsg != QLatin1String("Photo download is not available in this build");
}

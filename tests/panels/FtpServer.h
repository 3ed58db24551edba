#pragma once

#include <QProcess>
#include <QString>

// A real FTP service in place of the terminal's (port 8010, anonymous read), serving `root`: Debian's
// pyftpdlib, run as a child process of the test on a loopback address of the test's own.
class FtpServer {
public:
    FtpServer(const QString& host, quint16 port, const QString& root);
    ~FtpServer();

    // Waits until the server accepts connections; false with `error` set when it does not come up.
    bool start(QString* error);

    // Whether this build's client fetches photos by FTP. The photo download comes in on a branch of its own;
    // until it is merged the client's download is a stand-in that always refuses with a fixed text, and the
    // assertions on downloaded files are skipped. Any other outcome (the real download, working or broken)
    // lets them run.
    bool clientDownloads();

private:
    QString m_host;
    quint16 m_port;
    QString m_root;
    QProcess m_process;
};

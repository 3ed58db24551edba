#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>

// A private PostgreSQL server for tests: initdb in a temporary folder (as the `postgres` user when run as
// root), trust authentication, listening only on `host` (a loopback address). start() and stop() may be
// repeated (an outage); the folder and the server go with the object.
class PostgresServer {
public:
    explicit PostgresServer(QString host, uint16_t port = 0);
    ~PostgresServer();

    bool init(QString* error);
    bool start(QString* error);
    // Fast shutdown, waiting until the process has gone.
    void stop();
    // Freezes the whole server (SIGSTOP to the postmaster and each of its processes): connections stay open
    // and nothing answers. resume() sends SIGCONT.
    void pause();
    void resume();
    // The postmaster's PID; 0 when not running.
    qint64 pid() const;

    QString host() const { return m_host; }
    uint16_t port() const { return m_port; }
    // "postgresql://postgres@host:port/postgres".
    QString url() const;
    // A libpq connection string for the test's own queries.
    std::string conninfo() const;

private:
    QTemporaryDir m_dir;
    QString m_host;
    uint16_t m_port;
    QProcess m_server;
};

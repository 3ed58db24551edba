#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>

// A private MQTT broker for tests: mosquitto with a temporary configuration, listening only on `host`
// (a loopback address), anonymous clients allowed. Stopped by its PID; pause() and resume() freeze it
// (SIGSTOP/SIGCONT), a broker that holds its connections but answers nothing.
class MosquittoServer {
public:
    explicit MosquittoServer(QString host, uint16_t port = 0);
    ~MosquittoServer();

    bool start(QString* error);
    void stop();
    void pause();
    void resume();

    QString host() const { return m_host; }
    uint16_t port() const { return m_port; }

private:
    QTemporaryDir m_dir;
    QString m_host;
    uint16_t m_port;
    QProcess m_broker;
};

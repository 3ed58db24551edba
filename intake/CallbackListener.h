#pragma once

#include "ListenerLimits.h"

#include <QDateTime>
#include <QString>
#include <memory>

class IntakeDisplay;

// The callback listener: an HTTP server that receives the terminal's recognition records ("/attendance"),
// heartbeats ("/heartbeat") and photo registrations ("/imgreg") and shows each through the host's display.
//
// A record is answered {"result":1,"success":true} only after the display thread has shown its lines.
// Heartbeats and registrations are answered at once and shown later. stop() never waits on the display
// thread: a record still waiting to be shown is withdrawn (it is not shown, and its connection is closed
// without a reply, so the terminal does not take it as delivered and sends it again). Heartbeat and
// registration lines already handed over are still shown.
class CallbackListener {
public:
    static constexpr quint16 kDefaultPort = 9901;

    explicit CallbackListener(IntakeDisplay& display);
    ~CallbackListener();
    CallbackListener(const CallbackListener&) = delete;
    CallbackListener& operator=(const CallbackListener&) = delete;

    // Where start() listens: every local IPv4 address ("0.0.0.0") and 9901 unless set; port 0 takes a free one.
    void setAddress(const QString& host, quint16 port);
    QString host() const { return m_host; }
    void setLimits(const ListenerLimits& limits) { m_limits = limits; }
    const ListenerLimits& limits() const { return m_limits; }

    // Binds and starts serving. False, with the system's reason in `error`, when the address cannot be bound.
    bool start(QString* error);
    // Stops serving and closes every connection; returns once no server thread runs any more.
    void stop();
    bool isRunning() const { return m_run != nullptr; }

    // The port listened on while running, else the configured one.
    quint16 port() const;
    // Records handed to the display thread whose reply waits for them to be shown.
    int waitingRecords() const;

    // The line the console writes when the listener starts: "yyyy-mm-dd hh:mm:ss http服务已开启，端口9901".
    static QString startLine(const QDateTime& now, quint16 port);

private:
    struct Run;

    IntakeDisplay& m_display;
    QString m_host = QStringLiteral("0.0.0.0");
    quint16 m_port = kDefaultPort;
    ListenerLimits m_limits;
    std::unique_ptr<Run> m_run;
};

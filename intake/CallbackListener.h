#pragma once

#include "intake/ListenerLimits.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class EventJournal;
class IntakeDisplay;
class PrometheusText;
struct EventRecord;
struct ListenerCore;

// The callback listener: an HTTP server that receives the terminal's recognition records ("/attendance"),
// heartbeats ("/heartbeat") and photo registrations ("/imgreg") and shows each through the host's display.
// It is event-driven: a few I/O threads serve every connection, so idle and slow peers never hold a thread.
//
// A record is answered {"result":1,"success":true} only after the display thread has shown its lines and,
// with a journal, after its row is committed; a record that could not be kept is answered 503 with the
// connection closed, so the terminal sends it again. Heartbeats and registrations are answered at once and
// shown later. stop() never waits on the display thread: a record still waiting to be shown is withdrawn
// (it is not shown, and its connection is closed without a reply). Lines already handed over are still shown.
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

    // Each accepted event (and each rejected one, as such) becomes a row of `journal` (not owned; it must
    // outlive the listener; nullptr: none). A journal that is not open or fails makes records get 503.
    // May be switched while running.
    void setJournal(EventJournal* journal);
    EventJournal* journal() const { return m_journal; }
    // Told of every event as it arrives, on an I/O thread (a live view). Takes effect at the next start().
    void setEventObserver(std::function<void(const EventRecord&)> observer) { m_observer = std::move(observer); }
    // Told once, on any thread, why the journal refuses rows; again only after a row was kept meanwhile.
    void setJournalFaultReporter(std::function<void(const QString&)> reporter)
    {
        m_faultReporter = std::move(reporter);
    }

    // Adds the host's families to GET /metrics (called on an I/O thread). Takes effect at the next start().
    void setMoreMetrics(std::function<void(PrometheusText&)> writer) { m_moreMetrics = std::move(writer); }

    // Binds and starts serving. False, with the system's reason in `error`, when the address cannot be bound.
    bool start(QString* error);
    // Stops serving and closes every connection; returns once no server thread runs any more.
    void stop();
    bool isRunning() const { return m_core != nullptr; }

    // The port listened on while running, else the configured one.
    quint16 port() const;
    // Records handed to the display thread whose reply waits for them to be shown.
    int waitingRecords() const;
    // Connections open now.
    int openConnections() const;

    // The line the console writes when the listener starts: "yyyy-mm-dd hh:mm:ss http服务已开启，端口9901".
    static QString startLine(const QDateTime& now, quint16 port);
    // Whether a shown line is a heartbeat's ("心跳：…" in the interface language), which a memo may hide.
    static bool isHeartbeatLine(const QString& text);

private:
    IntakeDisplay& m_display;
    QString m_host = QStringLiteral("0.0.0.0");
    quint16 m_port = kDefaultPort;
    quint16 m_boundPort = 0;
    ListenerLimits m_limits;
    EventJournal* m_journal = nullptr;
    std::function<void(const EventRecord&)> m_observer;
    std::function<void(const QString&)> m_faultReporter;
    std::function<void(PrometheusText&)> m_moreMetrics;
    std::shared_ptr<ListenerCore> m_core;
    std::vector<std::thread> m_threads;
};

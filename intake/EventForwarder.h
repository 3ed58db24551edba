#pragma once

#include "intake/EventSink.h"
#include "intake/ForwarderSettings.h"
#include "intake/MetricHistogram.h"
#include "intake/SinkUrl.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class EventJournal;
class PrometheusText;

// What one sink has done, as forward-status and /metrics show it.
struct SinkStatus {
    QString maskedUrl;
    qint64 cursor = 0;  // the newest journal id the sink confirmed
    qint64 lagEvents = 0;  // rows after the cursor
    double lagSeconds = 0;  // how long the oldest of them has waited; 0 when none waits
    qint64 delivered = 0;  // rows confirmed since start
    qint64 failed = 0;  // deliveries that failed since start
    qint64 altered = 0;  // rows stored with NUL replaced since start (PostgreSQL)
    QString lastError;
};

// Forwards the journal's rows to sinks, one thread per sink, apart from intake: a terminal's answer never
// waits for a sink. Each sink reads the rows after its cursor (kept in the journal), delivers them in
// batches (the next while a sink's confirmations of the last come in), and advances the cursor only on the
// sink's confirmation; a fault is retried with a doubling wait
// (capped by the settings, at most 30 s), and a restart resumes from the cursor.
class EventForwarder {
public:
    explicit EventForwarder(EventJournal& journal, ForwarderSettings settings = ForwarderSettings::fromSettings());
    ~EventForwarder();
    EventForwarder(const EventForwarder&) = delete;
    EventForwarder& operator=(const EventForwarder&) = delete;

    // The sink for `url` (Postgres, MQTT or webhook), with its secrets from `secrets`.
    static std::unique_ptr<EventSink> makeSink(const SinkUrl& url, SecretLookup secrets,
                                               const ForwarderSettings& settings);

    // Before start(): adds a sink. Its cursor row is made at once, so that retention keeps what it has not
    // confirmed from now on. False (with the reason) when the journal cannot keep it.
    bool addSink(const SinkUrl& url, std::unique_ptr<EventSink> sink, QString* error);
    // Told on a sink's thread when its fault changes: the masked URL and the fault (empty once it works again).
    void setFaultReporter(std::function<void(const QString& maskedUrl, const QString& error)> reporter);

    void start();
    // Waits for each sink's delivery under way (at most the timeout) and ends the threads.
    void stop();

    std::vector<SinkStatus> status() const;
    // The sinks' families: lag, delivered, failed and altered counts and the forward lag histogram, each sink
    // named by scheme, host and port only (label(); "#2" and on for a second sink of the same).
    void writeMetrics(PrometheusText& out) const;
    // The sinks' names in /metrics, in the order they were added.
    std::vector<QString> labels() const;

    // One status per cursor in `journal` (also of sinks not running here), for forward-status.
    static std::vector<SinkStatus> journalStatus(const EventJournal& journal, qint64 nowUtcMs, QString* error);

    struct Forwarding;  // one sink's thread and counters

private:
    EventJournal& m_journal;
    ForwarderSettings m_settings;
    std::function<void(const QString&, const QString&)> m_reporter;
    std::vector<std::unique_ptr<Forwarding>> m_sinks;
};

#pragma once

#include "client/TerminalPorts.h"
#include "fleet/CancelFlag.h"
#include "fleet/Ipv4Range.h"

#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

struct ScanOptions {
    quint16 port = TerminalPorts::kLan;
    int concurrency = 128;  // connection attempts at once
    std::chrono::milliseconds hostLimit{300};  // for each TCP connect
    std::chrono::milliseconds replyLimit{2000};  // for the HTTP question to a host that took the connection
    // The password to read the serial with, for an address (a known device's, the run's); nullopt: none.
    // Called from the scan's threads, several at once.
    std::function<std::optional<QString>(const QString& ip)> passwordFor;

    // "scan_concurrency", "scan_host_timeout_ms", "scan_reply_timeout_ms".
    static ScanOptions fromSettings();
};

// A terminal the scan found.
struct ScanHit {
    QString ip;
    quint16 port = TerminalPorts::kLan;
    QString serial;  // empty when no known password was accepted
    QString reply;  // the terminal's first answer, as compact JSON
};

struct ScanProgress {
    quint64 tried = 0;  // hosts whose connect ended (found or not)
    quint64 total = 0;
    int found = 0;
};

// Finds terminals in IPv4 ranges: a TCP connect to the terminal port with bounded concurrency and a per-host
// limit, then one getDeviceKey request without a password; a JSON object with "success" or "result" marks a
// terminal. A known password goes only to what answered like a terminal, in a second request that reads the
// serial. Hits and progress go to the sinks as they happen (from the scan's threads, one at a time).
class Scanner {
public:
    explicit Scanner(ScanOptions options = ScanOptions::fromSettings());

    // Ranges from CIDR texts; anything larger than a /16 is refused unless `force`.
    static std::optional<QList<Ipv4Range>> parseRanges(const QStringList& texts, bool force, QString* error);

    void setHitSink(std::function<void(const ScanHit&)> sink) { m_hitSink = std::move(sink); }
    void setProgressSink(std::function<void(const ScanProgress&)> sink) { m_progressSink = std::move(sink); }

    // Blocks until every host was tried or the scan was cancelled; hits in the order their hosts took the
    // connection.
    QList<ScanHit> run(const QList<Ipv4Range>& ranges);
    void cancel() { m_cancel.cancel(); }

private:
    std::optional<ScanHit> probe(const QString& ip);

    ScanOptions m_options;
    CancelFlag m_cancel;
    std::function<void(const ScanHit&)> m_hitSink;
    std::function<void(const ScanProgress&)> m_progressSink;
};

/*
 * Judges whether callback URLs sent to terminals will reach a listener on this PC, and afterwards
 * looks in the event journal for proof that a heartbeat arrived. judge() picks the URL out of a
 * call and tests its form, host, port and path in turn; the first failed test decides the finding.
 * For a port other than the window's own it asks the network through answers(), which remembers
 * results under a mutex so that threads can share one object. The CallbackVerify functions stand
 * apart from that object and work from the settings and the journal.
 */
#include "fleet/CallbackCheck.h"

#include "base/AppSettings.h"
#include "base/Ipv4Address.h"
#include "fleet/CallbackHost.h"
#include "fleet/FleetDevice.h"
#include "fleet/FleetTarget.h"
#include "fleet/JournalHealth.h"
#include "intake/EventJournal.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTcpSocket>
#include <QUrl>

namespace {

// Caps both the configured wait and the one derived from heartbeats, and is the wait itself when
// no interval is known.
constexpr qint64 kMostVerifyMs = 20000;

// A plain dotted IPv4 address other than 0.0.0.0; else empty.
QString callbackIpv4(const QString& text)
{
    const std::optional<quint32> address = Ipv4Address::parse(text.trimmed());
    return address && *address != 0 ? Ipv4Address::text(*address) : QString();
}

}  // namespace

// The switch has no default, so a compiler can warn when a new kind lacks a case; NotAUrl breaks
// out to the last return.
QString CallbackFinding::english() const
{
    switch (kind) {
    case Kind::Served:
        return QStringLiteral("%1 reaches this PC's listener").arg(url);
    case Kind::HostElsewhere:
        return expected.isEmpty() ? QStringLiteral("%1: the host is not an address of this PC").arg(url)
                                  : QStringLiteral("%1: this PC's listener answers only on %2").arg(url, expected);
    case Kind::NothingListens:
        return QStringLiteral("%1: no Miravel listener answers on that port here").arg(url);
    case Kind::WrongPath:
        return QStringLiteral("%1: the listener serves this callback on %2, not on that path").arg(url, expected);
    case Kind::NotAUrl:
        break;
    }
    return QStringLiteral("%1: not an http URL with a host").arg(url);
}

CallbackCheck::CallbackCheck(std::optional<int> ownPort, QString ownHost, std::chrono::milliseconds probeLimit)
    : m_ownPort(ownPort)
    , m_ownHost(callbackIpv4(ownHost))
    , m_probeLimit(probeLimit)
{
}

bool CallbackCheck::isCallback(const QString& op)
{
    return !routeOf(op).isEmpty();
}

QString CallbackCheck::routeOf(const QString& op)
{
    if (op == QLatin1String("setIdentifyCallBack"))
        return QStringLiteral("/attendance");
    if (op == QLatin1String("setDeviceHeartBeat"))
        return QStringLiteral("/heartbeat");
    if (op == QLatin1String("setImgRegCallBack"))
        return QStringLiteral("/imgreg");
    return {};
}

QString CallbackCheck::urlArgOf(const QString& op)
{
    return op == QLatin1String("setIdentifyCallBack") ? QStringLiteral("callbackUrl") : QStringLiteral("url");
}

QList<CallbackFinding> CallbackCheck::judge(const QList<OperationCall>& calls)
{
    QList<CallbackFinding> findings;
    for (const OperationCall& call : calls) {
        if (!isCallback(call.op))
            continue;
        QString url;
        // If the argument is repeated the last one wins. If it is missing the URL stays empty and
        // is judged as NotAUrl.
        for (const auto& [name, value] : call.args)
            if (name == urlArgOf(call.op))
                url = value;
        findings << judge(call.op, url);
    }
    return findings;
}

// The finding starts as Served and keeps that kind when no test fails. The port probe comes after
// the host tests because it can block for the probe limit.
CallbackFinding CallbackCheck::judge(const QString& op, const QString& url)
{
    CallbackFinding finding;
    finding.op = op;
    finding.url = url;
    const QUrl parsed(url, QUrl::StrictMode);
    // Names are not resolved: a host such as "localhost" gives an empty text here and ends as
    // HostElsewhere.
    const QString host = callbackIpv4(parsed.host());
    if (!parsed.isValid() || parsed.scheme() != QLatin1String("http") || parsed.host().isEmpty()) {
        finding.kind = CallbackFinding::Kind::NotAUrl;
        return finding;
    }
    // A URL without a port counts as port 80, the default for http.
    const int port = parsed.port(80);
    const bool own = m_ownPort && *m_ownPort == port;
    // The window's listener bound to one address answers there only; otherwise any address of this PC.
    if (own && !m_ownHost.isEmpty() && host != m_ownHost) {
        finding.kind = CallbackFinding::Kind::HostElsewhere;
        finding.expected = m_ownHost;
        return finding;
    }
    if (host.isEmpty() || !CallbackHost::isThisPc(host)) {
        finding.kind = CallbackFinding::Kind::HostElsewhere;
        finding.expected = m_ownHost;
        return finding;
    }
    // The window's own port is taken as served without a probe, since the constructor was told
    // that its listener runs there.
    if (!own && !answers(host, port)) {
        finding.kind = CallbackFinding::Kind::NothingListens;
        return finding;
    }
    // The listener matches the path without its query, letter case aside.
    const QString route = routeOf(op);
    // "/Heartbeat?x=1" passes for the heartbeat route, because path() leaves out the query;
    // "/heartbeat/" does not.
    if (parsed.path().toLower() != route) {
        finding.kind = CallbackFinding::Kind::WrongPath;
        finding.expected = route;
        return finding;
    }
    return finding;
}

bool CallbackCheck::answers(const QString& host, int port)
{
    const QString key = QStringLiteral("%1:%2").arg(host).arg(port);
    {
        // The lock covers the lookup but not the probe below, so a slow host doesn't hold up
        // threads asking about others. Two threads may then probe the same key at once, and the
        // later result is kept.
        std::lock_guard lock(m_mutex);
        const auto known = m_probed.constFind(key);
        if (known != m_probed.constEnd())
            return *known;
    }
    const bool answered = listenerAnswers(host, port, m_probeLimit);
    std::lock_guard lock(m_mutex);
    // Failures are remembered too, so a listener started later is seen by a new CallbackCheck, not
    // by this one.
    m_probed.insert(key, answered);
    return answered;
}

bool CallbackCheck::listenerAnswers(const QString& host, int port, std::chrono::milliseconds limit)
{
    QTcpSocket socket;
    QElapsedTimer clock;
    clock.start();
    // Connecting and reading share one time budget: with a limit of 1500 and 400 ms gone, 1100
    // remain. The floor of 1 matters because Qt takes -1 as waiting without end.
    const auto left = [&] { return std::max<int>(1, int(limit.count() - clock.elapsed())); };
    socket.connectToHost(host, static_cast<quint16>(port));
    if (!socket.waitForConnected(left()))
        return false;
    socket.write(QStringLiteral("GET /metrics HTTP/1.0\r\nHost: %1:%2\r\n\r\n").arg(host).arg(port).toLatin1());
    QByteArray reply;
    // Only the listener's own metric tells a Miravel listener from anything else on the port.
    while (clock.elapsed() < limit.count() && reply.size() < (1 << 20)) {
        if (!socket.waitForReadyRead(left()))
            break;
        // The reply is gathered across reads, so a metric name split between two packets is still
        // found.
        reply += socket.readAll();
        // The newline ties the match to the start of a line, so a "# HELP" line that mentions the
        // metric does not count. The status is checked once the metric is found.
        if (reply.contains("\nmiravel_listener_info"))
            return reply.startsWith("HTTP/1.1 200") || reply.startsWith("HTTP/1.0 200");
    }
    return false;
}

namespace CallbackVerify {

std::chrono::milliseconds limitFor(const FleetTarget& target)
{
    const qint64 setting = AppSettings::integer(QStringLiteral("callback_verify_ms"));
    // Zero or a negative setting falls through to the terminal's own heartbeat interval.
    if (setting > 0)
        return std::chrono::milliseconds(std::min(setting, kMostVerifyMs));
    QString error;
    const std::vector<DeviceHealth> health = JournalHealth::read(&error);
    FleetDevice device;
    device.ip = target.ip;
    device.serial = target.serial;
    const DeviceHealth* known = JournalHealth::find(health, device);
    const qint64 interval = known ? known->heartbeatIntervalMs : 0;
    // Three intervals leave room for missed beats: 5000 ms gives 15000, while 10000 would give
    // 30000 and is cut to 20000.
    return std::chrono::milliseconds(interval > 0 ? std::min(3 * interval, kMostVerifyMs) : kMostVerifyMs);
}

std::optional<qint64> heartbeatSince(const FleetTarget& target, qint64 sinceUtcMs, QString* error)
{
    const QString path = EventJournal::defaultPath();
    // Checked before opening so that a journal that doesn't exist gets a message of its own.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        if (error)
            *error = QStringLiteral("no event journal at %1").arg(path);
        return std::nullopt;
    }
    EventJournal journal;
    if (!journal.openReadOnly(path, error))
        return std::nullopt;
    EventFilter filter;
    filter.kind = QStringLiteral("heartbeat");
    filter.sinceUtcMs = sinceUtcMs;
    // The terminal set is the one of that serial, or the one at that address: the address its heartbeat names
    // (a terminal posts from whichever address its route gives it), else the sender's. A serial the device
    // list has wrong is the acceptance check's to say; the way to this PC works all the same.
    const auto fromTarget = [&target](const EventRecord& event) {
        // A serial that differs does not rule the event out; the address tests below still decide.
        if (!target.serial.isEmpty() && event.deviceKey == target.serial)
            return true;
        // The first "ip" field settles the match either way, so the sender's address counts just
        // for events without one.
        for (const EventField& field : event.fields)
            if (field.name == QLatin1String("ip"))
                return field.value == target.ip;
        return event.peer == target.ip;
    };
    std::optional<qint64> first;
    // The smallest time is sought, so the order of the rows doesn't matter: accepted beats at 5200
    // and 5100 give 5100. Events that were not accepted are passed over.
    for (const EventRow& row : journal.query(filter, error))
        if (row.event.accepted && fromTarget(row.event) && (!first || row.event.receivedUtcMs < *first))
            first = row.event.receivedUtcMs;
    return first;
}

}  // namespace CallbackVerify

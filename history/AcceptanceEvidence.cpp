/*
 * Judges a terminal's clock, callbacks and recognition events from two local stores: the event
 * journal, which gives heartbeats and records, and the history, which tells when a callback was
 * last set. open() comes first, then refresh(), which stores the health list and the time that
 * judge() measures against. judge() finds the terminal's health entry, sets the clock and callback
 * checks and leaves the events to judgeEvents(), which can also be called alone.
 */
#include "history/AcceptanceEvidence.h"

#include "base/AppSettings.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

// Stands in for the heartbeat interval of a terminal heard only once, as the journal's health does.
constexpr qint64 kFallbackIntervalMs = 60000;

}  // namespace

AcceptanceEvidence::AcceptanceEvidence(qint64 clockToleranceMs, int listenerPort)
    : m_tolerance(clockToleranceMs)
    , m_listenerPort(listenerPort)
{
}

qint64 AcceptanceEvidence::clockToleranceFromSettings()
{
    return AppSettings::integer(QStringLiteral("acceptance_clock_tolerance_ms"));
}

void AcceptanceEvidence::open()
{
    // Existence is tested before opening so that no journal gets created. Either way a failure
    // leaves a text in m_journalError, at least the path, because judge() passes it on as the
    // finding's value.
    const QString journalPath = EventJournal::defaultPath();
    if (!QFileInfo::exists(journalPath))
        m_journalError = journalPath;
    else if (!m_journal.open(journalPath, &m_journalError) && m_journalError.isEmpty())
        m_journalError = journalPath;
    if (!m_history.open(HistoryStore::defaultPath(), &m_historyError) && m_historyError.isEmpty())
        m_historyError = HistoryStore::defaultPath();
}

void AcceptanceEvidence::refresh(qint64 nowUtcMs)
{
    // Kept so that judge() measures heartbeat age against the same moment as the health it reads.
    m_now = nowUtcMs;
    if (m_journal.isOpen())
        m_health = m_journal.health(nowUtcMs, kFallbackIntervalMs);
}

AcceptanceEvidence::CallbackSet AcceptanceEvidence::lastSet(const QString& ip, const QString& op,
                                                            const QString& urlArg) const
{
    CallbackSet set;
    // The empty set has a time of 0, which the callers take as never set: any heartbeat or record
    // then counts as later.
    if (!m_history.isOpen() || ip.isEmpty())
        return set;
    HistoryFilter filter;
    filter.device = ip;
    filter.op = op;
    // Just successful calls count, since a refused one left the terminal's callback as it was.
    filter.outcome = true;
    filter.limit = 1;
    const std::vector<HistoryEntry> rows = m_history.query(filter);
    if (rows.empty())
        return set;
    set.setUtcMs = rows.back().timeUtcMs;
    for (const auto& [name, value] : rows.back().args)
        if (name == urlArg)
            set.url = value;
    return set;
}

const DeviceHealth* AcceptanceEvidence::healthOf(const TerminalAcceptance& result) const
{
    // A known serial decides alone, with no fallback to the address, which may have passed to
    // another device. The address serves only while the serial is unknown.
    if (!result.serial.isEmpty()) {
        for (const DeviceHealth& entry : m_health)
            if (entry.deviceKey == result.serial)
                return &entry;
        return nullptr;  // another terminal at this address is not this one
    }
    for (const DeviceHealth& entry : m_health)
        if (entry.ip == result.ip)
            return &entry;
    return nullptr;
}

void AcceptanceEvidence::judge(TerminalAcceptance& result) const
{
    // Without the journal there is no evidence either way, so all three checks stay unjudged
    // rather than failed.
    if (!m_journal.isOpen()) {
        for (const char* check : {"clock", "callbacks", "events"})
            result.set(AcceptanceCheck::of(QString::fromLatin1(check), std::nullopt, QStringLiteral("unreadable-store"),
                                           {m_journalError}));
        return;
    }
    const DeviceHealth* health = healthOf(result);

    if (health && health->clockOffsetMs) {
        const qint64 offset = *health->clockOffsetMs;
        // The limit itself passes and the sign does not matter: with a tolerance of 2000, offsets
        // of -1500 and 2000 are "within" and 2001 is "off".
        result.set(
            AcceptanceCheck::of(QStringLiteral("clock"), std::abs(offset) <= m_tolerance,
                                std::abs(offset) <= m_tolerance ? QStringLiteral("within") : QStringLiteral("off"),
                                {QString::number(offset), QString::number(m_tolerance)}));
    } else {
        result.set(AcceptanceCheck::of(QStringLiteral("clock"), std::nullopt, QStringLiteral("unknown")));
    }

    const QString port = QString::number(m_listenerPort);
    const CallbackSet heartbeat = lastSet(result.ip, QStringLiteral("setDeviceHeartBeat"), QStringLiteral("url"));
    const qint64 last = health ? health->lastHeartbeatUtcMs : 0;
    const qint64 interval =
        health && health->heartbeatIntervalMs > 0 ? health->heartbeatIntervalMs : kFallbackIntervalMs;
    // A heartbeat from before the last setting proves nothing about the new URL, so it is treated
    // below as if none had come.
    const bool afterSet = last > 0 && last >= heartbeat.setUtcMs;
    // Two missed heartbeats are tolerated: at an interval of 60000 ms one from 170 s ago is
    // recent, one from 200 s ago is "stale" and reported with the value 200.
    const bool recent = last > 0 && m_now - last <= 3 * interval;
    // The order of the branches matters: "stale" means heartbeats came after the setting and
    // stopped, "none" that a setting was followed by none, and "never-set" that there is neither a
    // setting nor a heartbeat.
    if (afterSet && recent)
        result.set(AcceptanceCheck::of(
            QStringLiteral("callbacks"), true,
            heartbeat.setUtcMs > 0 ? QStringLiteral("arriving") : QStringLiteral("arriving-unset"), {heartbeat.url}));
    else if (afterSet)
        result.set(AcceptanceCheck::of(QStringLiteral("callbacks"), false, QStringLiteral("stale"),
                                       {heartbeat.url, port, QString::number((m_now - last) / 1000)}));
    else if (heartbeat.setUtcMs > 0)
        result.set(
            AcceptanceCheck::of(QStringLiteral("callbacks"), false, QStringLiteral("none"), {heartbeat.url, port}));
    else
        result.set(
            AcceptanceCheck::of(QStringLiteral("callbacks"), false, QStringLiteral("never-set"), {QString(), port}));
    judgeEvents(result);
}

bool AcceptanceEvidence::judgeEvents(TerminalAcceptance& result) const
{
    // Tests the journal itself because it can be called without judge(); with the journal closed,
    // `result` is left untouched and false returned.
    const DeviceHealth* health = m_journal.isOpen() ? healthOf(result) : nullptr;
    if (health) {
        const CallbackSet records =
            lastSet(result.ip, QStringLiteral("setIdentifyCallBack"), QStringLiteral("callbackUrl"));
        EventFilter filter;
        filter.kind = QStringLiteral("attendance");
        filter.deviceKey = health->deviceKey;
        // With no setting in the history this is 0, so records of any age are considered.
        filter.sinceUtcMs = records.setUtcMs;
        filter.limit = 50;
        // Only a record the listener took proves the way; a dropped one (a broken time) does not.
        const std::vector<EventRow> rows = m_journal.query(filter);
        // Walks from the back and stops at the first accepted record, whose person goes into the
        // finding.
        for (auto row = rows.rbegin(); row != rows.rend(); ++row)
            if (row->event.accepted) {
                result.set(AcceptanceCheck::of(QStringLiteral("events"), true, QStringLiteral("arrived"),
                                               {row->event.personId}));
                return true;
            }
    }
    // Not judged rather than failed: having no record may just mean that nobody has used the
    // terminal since.
    if (m_journal.isOpen())
        result.set(AcceptanceCheck::of(QStringLiteral("events"), std::nullopt, QStringLiteral("none")));
    return false;
}

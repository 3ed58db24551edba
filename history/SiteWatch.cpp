/*
 * Watches the terminals of the inventory in rounds on a thread of its own and reports when one
 * becomes ok, degraded or down. In each round `orderFor` decides what a terminal is asked, the job
 * engine carries the orders out, and `judge` combines the answers with the journal's heartbeats
 * and the results of the last login. Changes and repairs go to the journal and the sink.
 * `m_memory` carries from round to round what must not be repeated or forgotten, while `m_mutex`
 * guards the engine pointer and the results that other threads read.
 */
#include "history/SiteWatch.h"

#include "base/AppSettings.h"
#include "base/TimeText.h"
#include "fleet/Inventory.h"
#include "fleet/JobEngine.h"
#include "history/AcceptanceTexts.h"
#include "history/HistoryEntry.h"
#include "history/HistoryRecorder.h"
#include "history/HistoryStore.h"
#include "roster/RosterStore.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace {

// Stands in for the heartbeat interval of a terminal heard only once, as the journal's health does.
constexpr qint64 kFallbackIntervalMs = 60000;

// A missing field and an empty one look the same to the caller; `journaled` relies on this to
// recognise events without a repair.
QString fieldOf(const EventRecord& event, const char* name)
{
    for (const EventField& field : event.fields)
        if (field.name == QLatin1String(name))
            return field.value;
    return QString();
}

qint64 intervalOf(const DeviceHealth& health)
{
    return health.heartbeatIntervalMs > 0 ? health.heartbeatIntervalMs : kFallbackIntervalMs;
}

// Three intervals of silence are tolerated: at 60000 ms a heartbeat is fresh up to and including
// an age of 180000 ms. A terminal never heard, with time 0, is never fresh.
bool heartbeatFresh(const DeviceHealth& health, qint64 nowUtcMs)
{
    return health.lastHeartbeatUtcMs > 0 && nowUtcMs - health.lastHeartbeatUtcMs <= 3 * intervalOf(health);
}

// The journal's terminal by the device list's serial, else (no serial yet) by its address.
const DeviceHealth* healthOf(const FleetDevice& device, const std::vector<DeviceHealth>& health)
{
    // By address an entry counts only if it has had a heartbeat; by serial it counts without one,
    // so callers still test `lastHeartbeatUtcMs`. The pointer leads into `health` and lives no
    // longer than that vector's contents.
    for (const DeviceHealth& entry : health)
        if (device.serial.isEmpty() ? entry.ip == device.ip && entry.lastHeartbeatUtcMs > 0
                                    : entry.deviceKey == device.serial)
            return &entry;
    return nullptr;
}

// Lets the watch recognise a refused password later without keeping the password itself in its
// memory.
QByteArray digest(const QString& password)
{
    return QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256);
}

}  // namespace

// The settings hold both intervals in seconds. `orderFor` compares `loginInterval.count()` with
// differences of millisecond times, so that member has to count in milliseconds.
WatchOptions WatchOptions::fromSettings()
{
    WatchOptions options;
    options.interval = std::chrono::seconds(AppSettings::integer(QStringLiteral("watch_interval_s")));
    options.loginInterval = std::chrono::seconds(AppSettings::integer(QStringLiteral("watch_login_interval_s")));
    options.rosterSample = AppSettings::integer(QStringLiteral("watch_roster_sample"));
    options.clockToleranceMs = AppSettings::integer(QStringLiteral("acceptance_clock_tolerance_ms"));
    options.fixClock = AppSettings::flag(QStringLiteral("watch_fix_clock"));
    options.fixCallbacks = AppSettings::flag(QStringLiteral("watch_fix_callbacks"));
    options.listenerPort = AppSettings::integer(QStringLiteral("listener_port"));
    return options;
}

// Higher is worse; an empty or unknown state also gives 0.
int TerminalWatch::stateNumber() const
{
    if (state == QLatin1String("down"))
        return 2;
    return state == QLatin1String("degraded") ? 1 : 0;
}

QStringList TerminalWatch::failing() const
{
    QStringList names;
    // `ok` has three values, and an unset one does not equal false. Checks with true, false and
    // unset results therefore yield one name, and an undecided check never makes a terminal
    // degraded.
    for (const AcceptanceCheck& check : checks)
        if (check.ok == false)
            names << check.check;
    return names;
}

// Details are written in English whatever the interface language, so journaled events read alike.
// An undecided check becomes null, which `fromStatusEvent` turns back into an unset result.
QString TerminalWatch::checksJson() const
{
    QJsonArray list;
    for (const AcceptanceCheck& check : checks)
        list.append(QJsonObject{
            {QStringLiteral("check"), check.check},
            {QStringLiteral("ok"), check.ok ? QJsonValue(*check.ok) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("detail"), AcceptanceTexts::detail(check, AcceptanceTexts::Language::English)},
        });
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

EventRecord TerminalWatch::statusEvent(const QString& repair, const QString& repairResult) const
{
    EventRecord event;
    event.receivedUtcMs = checkedAtUtcMs;
    event.kind = QStringLiteral("status");
    event.peer = QString();
    event.deviceKey = serial;
    event.fields = {{QStringLiteral("terminal"), terminal},
                    {QStringLiteral("serial"), serial},
                    {QStringLiteral("ip"), ip},
                    {QStringLiteral("state"), state},
                    {QStringLiteral("since"), TimeText::isoUtc(sinceUtcMs)},
                    {QStringLiteral("checkedAt"), TimeText::isoUtc(checkedAtUtcMs)},
                    {QStringLiteral("checks"), checksJson()}};
    // These two fields mark the event as the report of a repair; `journaled` passes over such
    // events when it looks for the newest status.
    if (!repair.isEmpty()) {
        event.fields.append({QStringLiteral("repair"), repair});
        event.fields.append({QStringLiteral("repairResult"), repairResult});
    }
    return event;
}

// The reverse of `statusEvent`, for the fields it writes; clock offset, last heartbeat and roster
// drift are not among them and keep their defaults. Events of another kind, not accepted, without
// a terminal name or with an unknown state give nullopt.
std::optional<TerminalWatch> TerminalWatch::fromStatusEvent(const EventRecord& event)
{
    if (event.kind != QLatin1String("status") || !event.accepted)
        return std::nullopt;
    TerminalWatch watch;
    watch.terminal = fieldOf(event, "terminal");
    watch.serial = fieldOf(event, "serial");
    watch.ip = fieldOf(event, "ip");
    watch.state = fieldOf(event, "state");
    if (watch.terminal.isEmpty() || !QStringList{"ok", "degraded", "down"}.contains(watch.state))
        return std::nullopt;
    // A time that is missing or unreadable falls back to the moment the event was received.
    watch.sinceUtcMs = TimeText::parse(fieldOf(event, "since")).value_or(event.receivedUtcMs);
    watch.checkedAtUtcMs = TimeText::parse(fieldOf(event, "checkedAt")).value_or(event.receivedUtcMs);
    // Text that is not a JSON array gives an empty one, so the status is still returned, only
    // without checks.
    for (const QJsonValue& value : QJsonDocument::fromJson(fieldOf(event, "checks").toUtf8()).array()) {
        const QJsonObject object = value.toObject();
        const QJsonValue ok = object.value(QLatin1String("ok"));
        // The reason code is not journaled. It comes back empty, with the finished English detail
        // as the only argument.
        watch.checks << AcceptanceCheck::of(object.value(QLatin1String("check")).toString(),
                                            ok.isBool() ? std::optional<bool>(ok.toBool()) : std::nullopt, QString(),
                                            {object.value(QLatin1String("detail")).toString()});
    }
    return watch;
}

// With a repair the line names only that; otherwise it gives the state, its beginning and the
// failing checks with their details, this time in the interface language.
QString SiteWatch::changeLine(const TerminalWatch& state, const QString& repair)
{
    const QString who = QStringLiteral("%1 (%2, %3)").arg(state.terminal, state.serial, state.ip);
    if (!repair.isEmpty())
        return QCoreApplication::translate("SiteWatch", "miravelctl：巡检：%1 已修复 %2").arg(who, repair);
    QStringList failing;
    for (const AcceptanceCheck& check : state.checks)
        if (check.ok == false)
            failing << check.check + QStringLiteral(" (") +
                    AcceptanceTexts::detail(check, AcceptanceTexts::Language::Interface) + QLatin1Char(')');
    QString line = QCoreApplication::translate("SiteWatch", "miravelctl：巡检：%1 自 %3 起 %2")
                       .arg(who, state.state, TimeText::isoUtc(state.sinceUtcMs));
    if (!failing.isEmpty())
        line += QStringLiteral(": ") + failing.join(QLatin1String("; "));
    return line;
}

SiteWatch::SiteWatch(EventJournal& journal, WatchOptions options, PasswordSource passwords)
    : m_journal(journal)
    , m_options(std::move(options))
    , m_passwords(std::move(passwords))
{
}

// The thread works on this object, so it has to be joined before the members go.
SiteWatch::~SiteWatch()
{
    stop();
}

void SiteWatch::start()
{
    // Assigning to a thread that is still joinable would terminate the program, so a second start
    // does nothing.
    if (m_thread.joinable())
        return;
    m_thread = std::thread([this] { loop(); });
}

void SiteWatch::stop()
{
    // The flag has to be set before the engine is looked up. `runOnce` works the other way round,
    // publishing the engine first and then testing the flag, so either this call finds the engine
    // and cancels it or the round sees the flag and does not run it.
    m_stop.cancel();
    {
        // `runOnce` clears the pointer under the same mutex before the engine is destroyed, so the
        // engine outlives this call. The lock must be released before the join, since the round
        // needs it to finish.
        std::lock_guard lock(m_mutex);
        if (m_engine)
            m_engine->cancel();
    }
    if (m_thread.joinable())
        m_thread.join();
}

void SiteWatch::loop()
{
    while (!m_stop.cancelled()) {
        runOnce();
        // The pause begins when a round ends: rounds of 40 s with an interval of 60 s start every
        // 100 s.
        if (!m_stop.sleepFor(m_options.interval))
            break;
    }
}

std::vector<TerminalWatch> SiteWatch::states() const
{
    // Returns a copy made under the lock, because a round replaces the whole vector.
    std::lock_guard lock(m_mutex);
    return m_states;
}

double SiteWatch::lastRoundSeconds() const
{
    std::lock_guard lock(m_mutex);
    return m_lastRoundSeconds;
}

// Counts finished rounds only; one that was cancelled or could not read the device list is not
// included.
qint64 SiteWatch::rounds() const
{
    std::lock_guard lock(m_mutex);
    return m_rounds;
}

void SiteWatch::note(const QString& text)
{
    // Once per change: a device list that cannot be read says so once, not every round.
    if (text == m_lastNote)
        return;
    // Only the previous text is compared, so the texts A, B, A are all passed on while A, A is
    // passed on once.
    m_lastNote = text;
    if (m_noteSink)
        m_noteSink(text);
}

// Later rows replace earlier ones, so the result is the newest status as long as the journal hands
// them over oldest first. A closed journal gives an empty map and leaves `error` untouched.
std::map<QString, TerminalWatch> SiteWatch::journaled(const EventJournal& journal, QString* error)
{
    std::map<QString, TerminalWatch> newest;
    if (!journal.isOpen())
        return newest;
    EventFilter filter;
    filter.kind = QStringLiteral("status");
    journal.forEach(
        filter,
        [&newest](const EventRow& row) {
            if (const std::optional<TerminalWatch> status = TerminalWatch::fromStatusEvent(row.event);
                status && fieldOf(row.event, "repair").isEmpty())
                newest[status->terminal] = *status;
            return true;
        },
        error);
    return newest;
}

// The newest status of each terminal in the journal, so that a restart goes on from it instead of
// announcing every terminal again.
void SiteWatch::resume()
{
    // Set first, so this happens once even if the journal yields nothing. Only the last status is
    // restored; login times and refused passwords are not journaled.
    m_resumed = true;
    for (auto& [name, status] : journaled(m_journal))
        m_memory[name].last = status;
}

// Decides what this round asks of one terminal and, where a password is needed, replaces `target`
// with one that carries it. It also moves on the roster position and may set the password check in
// `memory`, so it should run once per terminal and round.
WatchOrder SiteWatch::orderFor(const FleetDevice& device, Memory& memory, const DeviceHealth* health, qint64 nowUtcMs,
                               const QList<RosterPerson>& roster, RosterStore* rosterStore, FleetTarget& target)
{
    WatchOrder order;
    // Only a login that got a verdict on the password sets the time, so an unanswered one stays
    // due in the next round.
    order.login = memory.lastLoginUtcMs == 0 || nowUtcMs - memory.lastLoginUtcMs >= m_options.loginInterval.count();
    // Fast and slow clocks count alike: with a tolerance of 5000 ms, offsets of 8000 and -8000
    // qualify, and 5000 itself does not.
    if (m_options.fixClock && health && health->clockOffsetMs &&
        std::abs(*health->clockOffsetMs) > m_options.clockToleranceMs) {
        // Once per reading: the offset of the event before a SetTime says nothing about the clock after it.
        const qint64 reading = std::max(health->lastHeartbeatUtcMs, health->lastRecordUtcMs);
        order.fixClock = reading != memory.clockFixedAtHeartbeat;
    }
    // A terminal the journal does not know counts as silent and can have its callbacks set.
    const bool fresh = health && heartbeatFresh(*health, nowUtcMs);
    // Heartbeats are back, so the next silence orders a repair at once instead of waiting out the
    // login interval.
    if (fresh)
        memory.callbacksFixedUtcMs = 0;
    else if (m_options.fixCallbacks)
        // Once when the heartbeats stop, then again each login interval while they stay away.
        order.fixCallbacks =
            memory.callbacksFixedUtcMs == 0 || nowUtcMs - memory.callbacksFixedUtcMs >= m_options.loginInterval.count();

    // A refused password is looked at even when nothing is due, because only that shows whether it
    // has been changed meanwhile.
    if (!order.login && !order.fixClock && !order.fixCallbacks && memory.refusedPassword.isEmpty())
        return order;
    target = m_passwords ? m_passwords(device) : FleetTarget::of(device);
    if (!target.passwordError.isEmpty()) {
        // Undecided rather than failed, so this alone does not degrade the terminal. The fresh
        // order drops any login or repair that was due, and the login stays due for the next
        // round.
        memory.password = AcceptanceCheck::of(QStringLiteral("password"), std::nullopt, QStringLiteral("unreadable"),
                                              {target.passwordError});
        target.passwordError.clear();
        return WatchOrder{};
    }
    if (!memory.refusedPassword.isEmpty()) {
        // The same password is not offered again. The failed check keeps the terminal degraded,
        // and repairs are dropped too, until the password changes.
        if (memory.refusedPassword == digest(target.password)) {
            memory.password = AcceptanceCheck::of(QStringLiteral("password"), false, QStringLiteral("not-retried"));
            target.password.clear();
            return WatchOrder{};
        }
        order.login = true;  // a new password is worth one try at once
    }
    if (order.login && m_options.rosterSample > 0 && !roster.isEmpty()) {
        // Taking no more than the roster holds keeps anyone from appearing twice in one sample.
        const int count = std::min<int>(m_options.rosterSample, static_cast<int>(roster.size()));
        for (int i = 0; i < count; ++i)
            order.sample << roster[(memory.rosterNext + i) % roster.size()];
        // The samples walk round the roster: with 5 persons, a sample of 2 and a position of 4,
        // persons 4 and 0 are taken and the next sample starts at 1. The modulo also brings the
        // position back into range after the roster has shrunk.
        memory.rosterNext = (memory.rosterNext + count) % static_cast<int>(roster.size());
        if (rosterStore)
            order.synced = rosterStore->synced(device.name);
    }
    return order;
}

// Combines this round's probe, the journal's view and the results kept from the last login. It
// leaves `memory` alone; `runOnce` has to store the login results before calling it.
TerminalWatch SiteWatch::judge(const FleetDevice& device, Memory& memory, const WatchProbe& probe,
                               const std::vector<DeviceHealth>& health, qint64 nowUtcMs) const
{
    TerminalWatch watch;
    watch.terminal = device.name;
    watch.serial = device.serial;
    watch.ip = device.ip;
    watch.checkedAtUtcMs = nowUtcMs;
    watch.checks << probe.reachable;

    const DeviceHealth* own = healthOf(device, health);
    // The device list's serial goes first, then the one read at login, then the journal's key.
    if (watch.serial.isEmpty())
        watch.serial = !probe.readSerial.isEmpty() ? probe.readSerial : own ? own->deviceKey : QString();
    const QString port = QString::number(m_options.listenerPort);
    // Both checks are added here as undecided, so an unreadable journal degrades nothing; the
    // clock branches further down require an open journal and add no second entry.
    if (!m_journal.isOpen()) {
        // Without the journal there is no telling heartbeats or clock.
        for (const char* check : {"callbacks", "clock"})
            watch.checks << AcceptanceCheck::of(
                QString::fromLatin1(check), std::nullopt, QStringLiteral("unreadable-store"),
                {m_journal.path().isEmpty() ? EventJournal::defaultPath() : m_journal.path()});
    } else if (own && own->lastHeartbeatUtcMs > 0) {
        watch.lastHeartbeatUtcMs = own->lastHeartbeatUtcMs;
        const QString age = QString::number((nowUtcMs - own->lastHeartbeatUtcMs) / 1000);
        // The silent case also gives the limit in seconds, which is 180 for an interval of 60000
        // ms.
        watch.checks << (heartbeatFresh(*own, nowUtcMs)
                             ? AcceptanceCheck::of(QStringLiteral("callbacks"), true, QStringLiteral("fresh"), {age})
                             : AcceptanceCheck::of(QStringLiteral("callbacks"), false, QStringLiteral("silent"),
                                                   {age, port, QString::number(3 * intervalOf(*own) / 1000)}));
    } else {
        // Never having been heard is a failure, unlike an unreadable journal.
        watch.checks << AcceptanceCheck::of(QStringLiteral("callbacks"), false, QStringLiteral("never"),
                                            {QString(), port});
    }

    if (m_journal.isOpen() && own && own->clockOffsetMs) {
        watch.clockOffsetMs = own->clockOffsetMs;
        const bool within = std::abs(*own->clockOffsetMs) <= m_options.clockToleranceMs;
        watch.checks << AcceptanceCheck::of(
            QStringLiteral("clock"), within, within ? QStringLiteral("within") : QStringLiteral("off"),
            {QString::number(*own->clockOffsetMs), QString::number(m_options.clockToleranceMs)});
    } else if (m_journal.isOpen()) {
        watch.checks << AcceptanceCheck::of(QStringLiteral("clock"), std::nullopt, QStringLiteral("unknown"));
    }

    // A terminal swapped for another: heartbeats from its address carry another serial, newer than its own.
    std::optional<AcceptanceCheck> serial = memory.loginSerial;
    // A mismatch found at login stands. A match from login can still be overturned by newer
    // heartbeats.
    if (!device.serial.isEmpty() && !(serial && serial->ok == false)) {
        // With the own last heartbeat at 2000, another serial heard from this address at 3000
        // means a swap, while one heard at 1000 does not. If several entries qualify, the last one
        // is reported.
        for (const DeviceHealth& entry : health)
            if (entry.ip == device.ip && entry.deviceKey != device.serial && heartbeatFresh(entry, nowUtcMs) &&
                entry.lastHeartbeatUtcMs > (own ? own->lastHeartbeatUtcMs : 0))
                serial = AcceptanceCheck::of(QStringLiteral("serial"), false, QStringLiteral("heartbeat-other"),
                                             {entry.deviceKey, device.serial});
        // Without a login result, a heartbeat under the listed serial is proof enough of a match.
        if (!serial && own && own->lastHeartbeatUtcMs > 0)
            serial = AcceptanceCheck::of(QStringLiteral("serial"), true, QStringLiteral("match"), {device.serial});
    }
    // Password, serial and roster results from a login are repeated every round until a later
    // login replaces them, so a terminal does not turn ok merely because no login was due.
    if (memory.password)
        watch.checks << *memory.password;
    if (serial)
        watch.checks << *serial;
    if (memory.roster)
        watch.checks << *memory.roster;
    watch.rosterDrift = memory.rosterDrift;

    // No answer means down, even if heartbeats are still fresh.
    if (!probe.answered)
        watch.state = QStringLiteral("down");
    else
        watch.state = watch.failing().isEmpty() ? QStringLiteral("ok") : QStringLiteral("degraded");
    // The time follows the state alone. Degraded since 1000 and still degraded at 2000 keeps 1000,
    // even if other checks now fail; down at 3000 starts anew.
    const bool sameState = memory.last && memory.last->state == watch.state;
    watch.sinceUtcMs = sameState ? memory.last->sinceUtcMs : nowUtcMs;
    return watch;
}

// Runs one round from start to end. Each early return leaves the published states and the round
// count as they were.
void SiteWatch::runOnce()
{
    const auto started = std::chrono::steady_clock::now();
    if (!m_resumed)
        resume();
    QString error;
    if (!m_inventory.isOpen() && !m_inventory.open(Inventory::defaultPath(), &error)) {
        note(QCoreApplication::translate("SiteWatch", "巡检：设备清单无法打开：%1").arg(error));
        return;
    }
    const QList<FleetDevice> devices = m_inventory.list(&error);
    // A failed read must not pass for an empty list, or the clean-up below would forget every
    // terminal.
    if (!error.isEmpty()) {
        note(QCoreApplication::translate("SiteWatch", "巡检：设备清单无法读取：%1").arg(error));
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const std::vector<DeviceHealth> health =
        m_journal.isOpen() ? m_journal.health(now, kFallbackIntervalMs) : std::vector<DeviceHealth>{};

    // The roster only when some login is due.
    QString rosterError;
    std::unique_ptr<RosterStore> rosterStore;
    QList<RosterPerson> roster;
    bool rosterRead = false;

    QHash<QString, WatchOrder> orders;
    QList<FleetTarget> targets;
    QSet<QString> listed;
    for (const FleetDevice& device : devices) {
        listed.insert(device.name);
        Memory& memory = m_memory[device.name];
        const DeviceHealth* own = healthOf(device, health);
        // Has to stay in step with the login rule in `orderFor`, including the refused password,
        // since a changed one brings a login forward. `rosterRead` is set before opening, so a
        // failure is not repeated for each terminal.
        if (!rosterRead && m_options.rosterSample > 0 &&
            (memory.lastLoginUtcMs == 0 || now - memory.lastLoginUtcMs >= m_options.loginInterval.count() ||
             !memory.refusedPassword.isEmpty())) {
            rosterRead = true;
            rosterStore = RosterStore::openDefault(&rosterError);
            if (rosterStore)
                roster = rosterStore->persons();
        }
        FleetTarget target = FleetTarget::of(device);
        orders.insert(device.name, orderFor(device, memory, own, now, roster, rosterStore.get(), target));
        targets << target;
    }
    // Terminals that left the device list are forgotten; one that returns starts afresh.
    for (auto it = m_memory.begin(); it != m_memory.end();)
        it = listed.contains(it->first) ? std::next(it) : m_memory.erase(it);

    JobOptions jobOptions = JobOptions::fromSettings();
    if (!m_history)
        m_history = std::make_unique<HistoryRecorder>(HistoryStore::defaultPath());
    jobOptions.observer = m_history->observer(HistorySource::watch);
    jobOptions.faultLimit = 0;
    WatchTask task(orders, jobOptions.limits.connect, m_options.listenerPort);
    {
        JobEngine engine(jobOptions);
        {
            std::lock_guard lock(m_mutex);
            m_engine = &engine;
        }
        // Tested only after the engine has been published; `stop` relies on that order.
        if (!m_stop.cancelled())
            engine.run(targets, task);
        // The lock is declared after the engine and so released before the engine is destroyed, by
        // which time `stop` can no longer reach it.
        std::lock_guard lock(m_mutex);
        m_engine = nullptr;
    }
    // A cancelled round is dropped whole, as terminals it had not reached would be judged down.
    if (m_stop.cancelled())
        return;
    const QHash<QString, WatchProbe> probes = task.probes();

    std::vector<TerminalWatch> states;
    const qint64 judged = QDateTime::currentMSecsSinceEpoch();
    for (const FleetDevice& device : devices) {
        Memory& memory = m_memory[device.name];
        WatchProbe probe = probes.value(device.name);
        // A terminal without a probe gets a default one from the hash; its reachability is then
        // entered as undecided.
        if (probe.reachable.check.isEmpty())
            probe.reachable =
                AcceptanceCheck::of(QStringLiteral("reachable"), std::nullopt, QStringLiteral("cancelled"));
        if (probe.loggedIn && probe.password) {
            // A verdict either way counts as a login and is dated to the start of the round, so a
            // refusal also restarts the login interval.
            if (probe.password->ok.has_value()) {
                memory.lastLoginUtcMs = now;
                memory.password = probe.password;
                const FleetTarget* target = nullptr;
                for (const FleetTarget& candidate : targets)
                    if (candidate.name == device.name)
                        target = &candidate;
                // An accepted password clears the digest; a refused one stores it, which keeps
                // `orderFor` from offering the same password again.
                memory.refusedPassword = *probe.password->ok || !target ? QByteArray() : digest(target->password);
                memory.loginSerial = probe.serial;
                // A login that compared no roster leaves the earlier result standing.
                if (probe.roster) {
                    memory.roster = probe.roster;
                    memory.rosterDrift = probe.rosterDrift;
                }
                // A device listed without a serial gets the one just read, so later rounds can
                // match its journal entry by serial. The last result is handed back unchanged.
                if (*probe.password->ok && device.serial.isEmpty() && !probe.readSerial.isEmpty() &&
                    !m_inventory.recordRun(device.name, now, device.lastResult, probe.readSerial, &error))
                    note(QCoreApplication::translate("SiteWatch", "巡检：%1 的序列号无法保存：%2")
                             .arg(device.name, error));
            } else {
                memory.password = probe.password;  // no answer: tried again next round
            }
        }
        TerminalWatch watch = judge(device, memory, probe, health, judged);
        // The names of the failing checks are compared, not their details: a second failing check
        // is announced although the state stays degraded, a growing heartbeat age is not.
        const bool changed =
            !memory.last || memory.last->state != watch.state || memory.last->failing() != watch.failing();
        if (changed && m_journaling) {
            // The journal may answer after the watch is gone: the note sink goes along by value.
            m_journal.appendAsync(
                watch.statusEvent(), [sink = m_noteSink, name = watch.terminal](bool committed, const QString& why) {
                    if (!committed && sink)
                        sink(QStringLiteral("watch: the status of %1 could not be journaled: %2").arg(name, why));
                });
        }
        if (changed && m_sink)
            m_sink(watch, QString());
        // A repair sent is not sent again for the same reading (or silence): only a repair that could not be sent
        // (the terminal did not answer) is tried again next round.
        const DeviceHealth* own = healthOf(device, health);
        for (const auto& [repair, result] : probe.repairs) {
            // Taken from the same `health` that `orderFor` read, so the mark equals its reading
            // until a newer event arrives.
            if (repair == QLatin1String("clock") && own)
                memory.clockFixedAtHeartbeat = std::max(own->lastHeartbeatUtcMs, own->lastRecordUtcMs);
            if (repair == QLatin1String("callbacks"))
                memory.callbacksFixedUtcMs = judged;
        }
        for (const auto& [repair, result] : probe.repairs) {
            if (m_journaling)
                m_journal.appendAsync(watch.statusEvent(repair, result), [](bool, const QString&) {});
            if (m_sink)
                m_sink(watch, repair + QStringLiteral(": ") + result);
        }
        // Stored only now, as `judge` and the comparison above need the previous status, and
        // before the move below empties `watch`.
        memory.last = watch;
        states.push_back(std::move(watch));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Taken late, so readers wait only for the exchange and see states, duration and count of the
    // same round.
    std::lock_guard lock(m_mutex);
    m_states = std::move(states);
    m_lastRoundSeconds = seconds;
    ++m_rounds;
}

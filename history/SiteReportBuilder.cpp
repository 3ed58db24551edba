/*
 * Puts together the data of one site report from the inventory, the operation history, the event
 * journal and the roster. `build` first settles which terminals are covered, then works through
 * them one by one: history, roster, journal. That order matters, because `addHealth` fills in
 * callback lines that `addHistory` created and takes the heartbeat's person count only where
 * `addRoster` set none. The acceptance part is added last, over the finished list of terminals.
 */
#include "history/SiteReportBuilder.h"

#include "client/TerminalPorts.h"
#include "fleet/Inventory.h"
#include "history/AcceptanceSection.h"
#include "history/HistoryStore.h"
#include "history/SiteReportTexts.h"
#include "intake/EventJournal.h"
#include "roster/RosterStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <map>

namespace {

// Ties a callback operation to the name of the recorded argument that holds its URL, because that
// name is not the same for all of them.
struct CallbackOp {
    const char* op;
    const char* urlArg;
};
// `addHistory` writes one line per entry, in this order. `addHealth` tells the first two apart by
// name and gives whatever is left the time of the image registration event, so a further entry
// needs a branch of its own there.
const CallbackOp kCallbackOps[] = {
    {"setIdentifyCallBack", "callbackUrl"},
    {"setDeviceHeartBeat", "url"},
    {"setImgRegCallBack", "url"},
};

// The first argument of that name wins; a missing one gives an empty string, just as an empty
// value does.
QString argValue(const HistoryEntry& entry, const QString& name)
{
    for (const auto& [argName, value] : entry.args)
        if (argName == name)
            return value;
    return {};
}

// The maps hold pointers into `rows` and later rows overwrite earlier ones, so `rows` has to
// arrive oldest first for "last" to hold. What the report keeps is copied out before returning.
void addHistory(TerminalReport& terminal, const std::vector<HistoryEntry>& rows)
{
    // Per operation its last success and its last failure; an absent lookup is neither.
    std::map<QString, const HistoryEntry*> lastSuccess;
    std::map<QString, const HistoryEntry*> lastFailure;
    for (const HistoryEntry& row : rows) {
        if (row.outcome)
            lastSuccess[row.op] = &row;
        else if (!row.absent)
            lastFailure[row.op] = &row;
    }
    for (const auto& [op, row] : lastSuccess)
        if (SiteReportBuilder::isSettingOperation(op))
            terminal.settings.push_back(*row);
    // The map yields operations by name; sorting by id brings back the order in which they were
    // carried out.
    std::sort(terminal.settings.begin(), terminal.settings.end(),
              [](const HistoryEntry& a, const HistoryEntry& b) { return a.id < b.id; });
    // Still open: a failure no later success of the same operation on this terminal made good.
    for (const auto& [op, row] : lastFailure) {
        const auto success = lastSuccess.find(op);
        // With a failure at id 12, a success at id 9 leaves it open and one at id 15 closes it. An
        // operation that never succeeded is open too.
        if (success == lastSuccess.end() || success->second->id < row->id)
            terminal.openFailures.push_back(*row);
    }
    std::sort(terminal.openFailures.begin(), terminal.openFailures.end(),
              [](const HistoryEntry& a, const HistoryEntry& b) { return a.id < b.id; });
    // A callback that was never set still gets its line, with an empty URL and time 0, so that the
    // report can show the gap and `addHealth` can enter events that arrive anyway.
    for (const CallbackOp& callback : kCallbackOps) {
        TerminalReport::Callback line;
        line.op = QString::fromLatin1(callback.op);
        const auto found = lastSuccess.find(line.op);
        if (found != lastSuccess.end()) {
            line.url = argValue(*found->second, QString::fromLatin1(callback.urlArg));
            line.setUtcMs = found->second->timeUtcMs;
        }
        terminal.callbacks.push_back(line);
    }
}

// Needs the callback lines from `addHistory` and the counts from `addRoster` to be in place
// already.
void addHealth(TerminalReport& terminal, const DeviceHealth& health, const EventJournal& journal)
{
    if (terminal.serial.isEmpty())
        terminal.serial = health.deviceKey;
    terminal.lastHeartbeatUtcMs = health.lastHeartbeatUtcMs;
    terminal.lastRecordUtcMs = health.lastRecordUtcMs;
    terminal.online = health.online;
    terminal.clockOffsetMs = health.clockOffsetMs;
    // Roster counts take precedence, and the person count alone decides for both numbers. Without
    // any heartbeat the two stay unset.
    if (!terminal.personCount && health.lastHeartbeatUtcMs > 0) {
        terminal.personCount = health.personCount;
        terminal.faceCount = health.faceCount;
    }
    // The other two callbacks take their times from `health`; this one needs a query. With a limit
    // of one row, `back()` below is that row, and an empty result leaves the time at 0.
    EventFilter imgreg;
    imgreg.kind = QStringLiteral("imgreg");
    imgreg.deviceKey = health.deviceKey;
    imgreg.limit = 1;
    const std::vector<EventRow> last = journal.query(imgreg);
    for (TerminalReport::Callback& callback : terminal.callbacks) {
        if (callback.op == QLatin1String("setIdentifyCallBack"))
            callback.lastReceivedUtcMs = health.lastRecordUtcMs;
        else if (callback.op == QLatin1String("setDeviceHeartBeat"))
            callback.lastReceivedUtcMs = health.lastHeartbeatUtcMs;
        else if (!last.empty())
            callback.lastReceivedUtcMs = last.back().event.receivedUtcMs;
    }
}

void addRoster(TerminalReport& terminal, const RosterStore& roster)
{
    // Sync states are looked up under the terminal's name first, then under its address, which
    // also serves terminals taken from the history, as those have no name.
    QMap<QString, SyncedState> synced = roster.synced(terminal.name);
    if (synced.isEmpty())
        synced = roster.synced(terminal.ip);
    // Leaving the counts unset, rather than 0, lets `addHealth` use those of the heartbeat.
    if (synced.isEmpty())
        return;
    int faces = 0;
    for (const SyncedState& state : synced) {
        faces += static_cast<int>(state.faces.size());
        // A synced person may be missing from the roster; the line then shows the id with an empty
        // name.
        const std::optional<RosterPerson> person = roster.person(state.personId);
        terminal.persons.append(SiteReportTexts::tr("%1 %2（%3 张人脸）")
                                    .arg(state.personId, person ? person->name : QString())
                                    .arg(state.faces.size()));
    }
    terminal.personCount = static_cast<int>(synced.size());
    terminal.faceCount = faces;
}

}  // namespace

namespace SiteReportBuilder {

bool isSettingOperation(const QString& op)
{
    // Built once, on the first call; C++ makes that initialisation safe across threads. The
    // comparison is case-sensitive, so the spelling has to match the recorded operation, as in
    // "SetTime" beside "setConfig".
    static const QSet<QString> ops = {
        "setPassword",        "SetTime",           "setNetInfo", "setWifi",   "setScreenOrt",     "setScreenMode",
        "setBigScreenInfo",   "setActScreenImg",   "changeLogo", "setConfig", "setIdentifyModel", "setIdentifyCallBack",
        "setDeviceHeartBeat", "setImgRegCallBack",
    };
    return ops.contains(op);
}

// The first of each pair is a name or an address that `build` can look up. An inventory that
// cannot be opened leads to the history just as an empty one does.
std::vector<QPair<QString, QString>> candidates(QString* error)
{
    std::vector<QPair<QString, QString>> list;
    Inventory inventory;
    if (inventory.open(Inventory::defaultPath(), error))
        for (const FleetDevice& device : inventory.list(error))
            list.push_back({device.name, QStringLiteral("%1 (%2)").arg(device.name, device.ip)});
    if (!list.empty())
        return list;
    HistoryStore history;
    if (history.open(HistoryStore::defaultPath(), error))
        for (const auto& [ip, serial] : history.terminals(error))
            list.push_back({ip, serial.isEmpty() ? ip : QStringLiteral("%1 (%2)").arg(ip, serial)});
    return list;
}

std::optional<SiteReportData> build(const QString& site, const QStringList& devices, QString* error,
                                    std::optional<qint64> nowUtcMs)
{
    SiteReportData data;
    data.site = site;
    // The journal's health is computed for this same moment, so a caller passing a fixed time gets
    // a report that fits it.
    data.generatedUtcMs = nowUtcMs.value_or(QDateTime::currentMSecsSinceEpoch());

    QString reason;
    Inventory inventory;
    const bool haveInventory = inventory.open(Inventory::defaultPath(), &reason);
    if (!haveInventory)
        data.notes.append(SiteReportTexts::tr("无法读取设备清单：%1").arg(reason));
    HistoryStore history;
    const bool haveHistory = history.open(HistoryStore::defaultPath(), &reason);
    if (!haveHistory)
        data.notes.append(SiteReportTexts::tr("无法读取操作历史：%1").arg(reason));

    // Which terminals, in the order asked (or the inventory's).
    if (devices.isEmpty()) {
        const QList<FleetDevice> all = haveInventory ? inventory.list() : QList<FleetDevice>{};
        for (const FleetDevice& device : all)
            data.terminals.push_back({.name = device.name, .ip = device.ip, .serial = device.serial});
        if (all.isEmpty() && haveHistory)
            for (const auto& [ip, serial] : history.terminals())
                data.terminals.push_back({.ip = ip, .serial = serial});
    } else {
        for (const QString& wanted : devices) {
            // A wanted entry is tried as an inventory name, then as an address on the LAN port,
            // and only then looked for in the history.
            std::optional<FleetDevice> device = haveInventory ? inventory.find(wanted) : std::nullopt;
            if (!device && haveInventory)
                device = inventory.findByAddress(wanted, TerminalPorts::kLan);
            if (device) {
                data.terminals.push_back({.name = device->name, .ip = device->ip, .serial = device->serial});
                continue;
            }
            // One row is enough, since only its existence counts.
            const bool known = haveHistory && !history.query({.device = wanted, .limit = 1}).empty();
            if (!known) {
                if (error)
                    *error = SiteReportTexts::tr("%1 既不在设备清单中，也不在操作历史中").arg(wanted);
                // A single unknown device gives up the whole report, whereas a store that cannot
                // be opened only adds a note.
                return std::nullopt;
            }
            data.terminals.push_back({.ip = wanted, .serial = history.serialFor(wanted)});
        }
    }

    EventJournal journal;
    const bool haveJournal = journal.open(EventJournal::defaultPath(), &reason);
    if (!haveJournal)
        data.notes.append(SiteReportTexts::tr("无法读取事件日志：%1").arg(reason));
    const std::vector<DeviceHealth> health =
        haveJournal ? journal.health(data.generatedUtcMs) : std::vector<DeviceHealth>{};
    std::unique_ptr<RosterStore> roster = RosterStore::openDefault(&reason);
    if (!roster)
        data.notes.append(SiteReportTexts::tr("无法读取人员名单：%1").arg(reason));

    for (TerminalReport& terminal : data.terminals) {
        if (haveHistory) {
            if (terminal.serial.isEmpty())
                terminal.serial = history.serialFor(terminal.ip);
            addHistory(terminal, history.query({.device = terminal.ip}));
        } else {
            // Called without rows for the sake of the empty callback lines.
            addHistory(terminal, {});
        }
        if (roster)
            addRoster(terminal, *roster);
        // The journal knows terminals by serial; one that never told its serial is matched by its address.
        const DeviceHealth* match = nullptr;
        // A serial match ends the search at once. The first address match is only held in reserve:
        // if entry 1 has the address and entry 3 the serial, entry 3 is taken. The reserve also
        // serves a known serial that no entry carries.
        for (const DeviceHealth& entry : health) {
            if (!terminal.serial.isEmpty() && entry.deviceKey == terminal.serial) {
                match = &entry;
                break;
            }
            if (!match && entry.ip == terminal.ip)
                match = &entry;
        }
        if (match)
            addHealth(terminal, *match, journal);
    }
    AcceptanceSection::addNewest(data);
    return data;
}

}  // namespace SiteReportBuilder

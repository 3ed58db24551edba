#pragma once

#include "fleet/Plan.h"
#include "fleet/PlanTask.h"

#include <QHash>
#include <QString>
#include <functional>
#include <mutex>

class PasswordStore;
struct JobReport;

// The plans every site needs, ready made.
namespace BuiltInPlans {
// The three callbacks pointed at this PC's listener ("{pc}" and the "listener_port" setting, 9901).
Plan callbacks();
Plan callbacks(int listenerPort);
// SetTime from this PC's clock.
Plan timeSync();
}  // namespace BuiltInPlans

// SetTime on each terminal; where the event journal knows the terminal's clock offset (terminal minus this
// PC, from its last heartbeat) it goes into the result line as "clockOffsetMs".
class TimeSyncTask final : public PlanTask {
public:
    // Offsets by serial (device key) or by address.
    explicit TimeSyncTask(QHash<QString, qint64> clockOffsets);
    // The offsets read once, by the first terminal's worker, from `source` (the event journal by default),
    // so that no caller waits for the journal.
    explicit TimeSyncTask(std::function<QHash<QString, qint64>()> source = journalOffsets);
    void run(TaskContext& context) override;

    static QHash<QString, qint64> journalOffsets();

private:
    std::function<QHash<QString, qint64>()> m_source;
    std::once_flag m_read;
    QHash<QString, qint64> m_offsets;
};

// A new password on each terminal (setPassword with the password the run reaches it with as the old one).
// Terminals that accepted it get "passwordChanged":true; storeAccepted() then puts the new password into
// the keyring for exactly those, on the caller's thread.
class NewPasswordTask final : public TerminalTask {
public:
    explicit NewPasswordTask(QString newPassword);
    int stepCount(const FleetTarget& target) const override;
    void run(TaskContext& context) override;

    // Marks each accepting terminal's result with "keyring":"updated" or the keyring's error; returns how
    // many could not be stored.
    int storeAccepted(JobReport& report, PasswordStore& store) const;

private:
    QString m_newPassword;
};

#pragma once

#include "fleet/TerminalTask.h"
#include "history/TerminalAcceptance.h"
#include "roster/RosterPerson.h"

#include <QHash>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <mutex>

class RosterStore;

// The checks that talk to the terminal, as a job-engine task: a TCP connect to its port and its FTP port,
// then one getDeviceKey with the stored password (which judges the HTTP interface, the password and the
// serial at once), then a dry-run roster plan. After a refusal nothing more is sent: terminals lock an
// account after repeated wrong passwords. The roster-only photo check runs here too; the checks that read
// the journal are AcceptanceEvidence's.
class AcceptanceTask final : public TerminalTask {
public:
    // `roster` may be null (it could not be opened: the roster checks are not judged, naming `rosterError`).
    // `passwordErrors`: per terminal name, why its password could not be read.
    // `noRoster`: the site is declared as one without enrolment, so an empty roster passes.
    AcceptanceTask(RosterStore* roster, QString rosterError, QHash<QString, QString> passwordErrors,
                   std::chrono::milliseconds connectLimit, bool noRoster = false);

    int stepCount(const FleetTarget& target) const override;
    void run(TaskContext& context) override;

    // Told each terminal's result as it finishes, from the engine's workers, one at a time.
    void setResultSink(std::function<void(const TerminalAcceptance&)> sink) { m_sink = std::move(sink); }
    // The results so far, by terminal name.
    QHash<QString, TerminalAcceptance> results() const;

    // The photo check of `roster` alone: every person's photos passed (a warning passes). An empty roster is
    // not judged ("no roster to compare") unless the site has no enrolment.
    static AcceptanceCheck photoCheck(const QList<RosterPerson>& roster, bool noRoster = false);
    // A digest of everything the roster and photo checks compare (persons, pass times, validity, photos).
    static QString rosterDigest(const QList<RosterPerson>& roster);
    // What an empty roster makes of `check` ("roster" or "photos").
    static AcceptanceCheck emptyRoster(const QString& check, bool noRoster);

private:
    void finish(TerminalAcceptance result);

    RosterStore* m_roster;
    QString m_rosterError;
    QList<RosterPerson> m_persons;
    QHash<QString, QString> m_passwordErrors;
    std::chrono::milliseconds m_connectLimit;
    bool m_noRoster;
    std::function<void(const TerminalAcceptance&)> m_sink;
    mutable std::mutex m_mutex;
    QHash<QString, TerminalAcceptance> m_results;
};

/*
 * Checks one terminal per run() call and keeps the result under the terminal's name. Each step
 * needs the one before: a TCP connection, a readable password, one getDeviceKey exchange, the
 * serial, then the roster plan. When a step cannot go on, the checks that depend on it get a code
 * without a verdict and run() leaves through finish(). The photo check and the roster digest need
 * only the local roster, so even an unreachable terminal has them. The persons are read once and
 * shared by all runs, and the map of results is guarded by a mutex.
 */
#include "history/AcceptanceTask.h"

#include "client/FtpDownload.h"
#include "fleet/FleetTarget.h"
#include "roster/RosterStore.h"
#include "roster/SyncPlan.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

namespace {

// Whether something accepts a TCP connection at ip:port within the limit; the system's reason otherwise.
bool connects(const QString& ip, int port, std::chrono::milliseconds limit, QString* reason)
{
    // Works without an event loop: waitForConnected() blocks the calling thread until the
    // connection stands, fails or the limit is over.
    QTcpSocket socket;
    socket.connectToHost(ip, static_cast<quint16>(port));
    if (socket.waitForConnected(static_cast<int>(limit.count()))) {
        // Closes at once; only the connection itself was of interest and nothing was sent.
        socket.abort();
        return true;
    }
    *reason = socket.errorString();
    return false;
}

// Whether the reply is a terminal's answer: a JSON object with "success".
// The terminal's interface answers every request with a JSON object that has "success".
bool looksLikeTerminal(const CallOutcome& outcome)
{
    // The presence of "success" counts, not its value, so a refusal is still a terminal's answer.
    // A body that is not a JSON object parses to an empty object and gives false.
    return outcome.replied && !outcome.problem && QJsonDocument::fromJson(outcome.body).object().contains("success");
}

// The reply as written back, for operations that report it whole; otherwise what happened in words.
QString replyOrWords(const CallOutcome& outcome)
{
    return outcome.wholeReply && outcome.replied && !outcome.problem ? outcome.replyText : outcome.words();
}

}  // namespace

// The persons are copied once, so every terminal is compared with the same list even if the roster
// is edited during the run. The roster may be null, and then rosterError says why; it is not owned
// and has to outlive the task.
AcceptanceTask::AcceptanceTask(RosterStore* roster, QString rosterError, QHash<QString, QString> passwordErrors,
                               std::chrono::milliseconds connectLimit, bool noRoster)
    : m_roster(roster)
    , m_rosterError(std::move(rosterError))
    , m_persons(roster ? roster->persons() : QList<RosterPerson>{})
    , m_passwordErrors(std::move(passwordErrors))
    , m_connectLimit(connectLimit)
    , m_noRoster(noRoster)
{
}

// The connection attempts and the photo check are not steps, and a terminal that stops early uses
// fewer than two.
int AcceptanceTask::stepCount(const FleetTarget&) const
{
    return 2;  // getDeviceKey and the roster plan
}

// A SHA-256 over the roster, the same for the same persons in any order. AcceptanceSection
// computes it again from the present roster and compares it with the kept one, so changing what
// goes in, or its order, makes the earlier checks of an unchanged roster stale.
QString AcceptanceTask::rosterDigest(const QList<RosterPerson>& roster)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto add = [&hash](const QString& text) {
        const QByteArray bytes = text.toUtf8();
        // The length in front keeps neighbouring texts apart: "ab" and "c" give 2:ab1:c, "a" and
        // "bc" give 1:a2:bc, while the bare texts would both give abc.
        hash.addData(QByteArray::number(bytes.size()) + ':' + bytes);
    };
    QList<RosterPerson> sorted = roster;
    std::sort(sorted.begin(), sorted.end(), [](const RosterPerson& a, const RosterPerson& b) { return a.id < b.id; });
    for (const RosterPerson& person : sorted) {
        add(person.personHash());
        add(person.passtimes.join(QLatin1Char('|')));
        add(person.validity);
        add(checkStateName(person.checkState));
        for (const RosterFace& face : person.faces)
            add(face.photoHash);
        // Marks the end of the person's faces, whose number varies, so that a face hash cannot
        // pass for the start of the next person.
        add(QStringLiteral("end"));
    }
    return QString::fromLatin1(hash.result().toHex());
}

AcceptanceCheck AcceptanceTask::emptyRoster(const QString& check, bool noRoster)
{
    // Nothing to compare proves nothing, unless the site was declared as one without enrolment.
    return noRoster ? AcceptanceCheck::of(check, true, QStringLiteral("not-enrolled"))
                    : AcceptanceCheck::of(check, std::nullopt, QStringLiteral("no-roster"));
}

// Rejected comes before unchecked. Of 10 persons with 1 rejected and 2 unchecked, the check fails
// and names only the rejected one; without that one it has no verdict and names the two; with
// neither it passes with the value 10.
AcceptanceCheck AcceptanceTask::photoCheck(const QList<RosterPerson>& roster, bool noRoster)
{
    const QString check = QStringLiteral("photos");
    if (roster.isEmpty())
        return emptyRoster(check, noRoster);
    QStringList rejected;
    QStringList unchecked;
    for (const RosterPerson& person : roster) {
        if (person.checkState == CheckState::Rejected)
            rejected << person.id;
        else if (person.checkState == CheckState::Unchecked)
            unchecked << person.id;
    }
    if (!rejected.isEmpty())
        return AcceptanceCheck::of(check, false, QStringLiteral("rejected"), {rejected.join(QLatin1String(", "))});
    if (!unchecked.isEmpty())
        return AcceptanceCheck::of(check, std::nullopt, QStringLiteral("unchecked"),
                                   {unchecked.join(QLatin1String(", "))});
    return AcceptanceCheck::of(check, true, QStringLiteral("passed"), {QString::number(roster.size())});
}

void AcceptanceTask::run(TaskContext& context)
{
    const FleetTarget& target = context.target();
    TerminalAcceptance result;
    result.terminal = target.name;
    result.ip = target.ip;
    // The device list's serial stands until the terminal gives its own further down.
    result.serial = target.serial;
    result.checkedAtUtcMs = QDateTime::currentMSecsSinceEpoch();
    result.noRoster = m_noRoster;
    // Stays empty when the roster could not be read, and the later comparison then skips it.
    if (m_roster)
        result.rosterDigest = rosterDigest(m_persons);
    if (m_roster)
        result.set(photoCheck(m_persons, m_noRoster));
    else
        result.set(AcceptanceCheck::of(QStringLiteral("photos"), std::nullopt, QStringLiteral("unreadable-store"),
                                       {m_rosterError}));
    // Gives the checks that could not be reached a code that says why but no verdict, so that one
    // cause is not counted as several failures.
    const auto notJudged = [&](const QStringList& checks, const QString& code) {
        for (const QString& check : checks)
            result.set(AcceptanceCheck::of(check, std::nullopt, code));
    };
    const QStringList terminalChecks{"terminal", "password", "serial", "roster"};

    QString reason;
    if (!connects(target.ip, target.port, m_connectLimit, &reason)) {
        result.set(AcceptanceCheck::of(
            QStringLiteral("reachable"), false, QStringLiteral("closed"),
            {target.ip, QString::number(target.port), QString::number(m_connectLimit.count()), reason}));
        notJudged(terminalChecks, QStringLiteral("unreachable"));
        finish(std::move(result));
        return;
    }
    QString ftpReason;
    // A closed FTP port changes only the code; the terminal still counts as reachable.
    const bool ftp = connects(target.ip, FtpDownload::kPort, m_connectLimit, &ftpReason);
    result.set(AcceptanceCheck::of(QStringLiteral("reachable"), true,
                                   ftp ? QStringLiteral("open") : QStringLiteral("open-no-ftp"),
                                   {QString::number(target.port), QString::number(FtpDownload::kPort)}));

    // Stops before any call goes out, because AcceptanceRun has emptied the password of such a
    // target and the terminal's answer to it would say nothing about the real one.
    const auto passwordError = m_passwordErrors.constFind(target.name);
    if (passwordError != m_passwordErrors.constEnd()) {
        result.set(AcceptanceCheck::of(QStringLiteral("password"), std::nullopt, QStringLiteral("unreadable"),
                                       {*passwordError}));
        notJudged({"terminal", "serial", "roster"}, QStringLiteral("no-password"));
        finish(std::move(result));
        return;
    }

    // One exchange tells three things: a terminal answers, it takes the password, its serial.
    const CallOutcome key =
        context.runCall(QStringLiteral("getDeviceKey"), OperationCall{QStringLiteral("getDeviceKey"), {}});
    // Looked at before the reply, since an exchange cut short by a cancel proves nothing about the
    // terminal or its password. The reachable check keeps its verdict.
    if (context.cancelled()) {
        notJudged(terminalChecks, QStringLiteral("cancelled"));
        finish(std::move(result));
        return;
    }
    // A failed call counts as a terminal's only if the reply looks like one. Otherwise something
    // else holds the port or the exchange broke off, and the reply or its description is kept, cut
    // to 200 characters.
    if (!key.ok && !looksLikeTerminal(key)) {
        const QString what = replyOrWords(key);
        result.set(
            AcceptanceCheck::of(QStringLiteral("terminal"), false, QStringLiteral("not-terminal"), {what.left(200)}));
        notJudged({"password", "serial", "roster"}, QStringLiteral("unreachable"));
        finish(std::move(result));
        return;
    }
    result.set(AcceptanceCheck::of(QStringLiteral("terminal"), true, QStringLiteral("answers")));
    // A terminal answered but did not accept the call, which is taken as a refused password. Its
    // own message is preferred; the reply, cut to 200 characters, stands in when there is none.
    if (!key.ok) {
        result.set(AcceptanceCheck::of(QStringLiteral("password"), false, QStringLiteral("refused"),
                                       {key.message.isEmpty() ? replyOrWords(key).left(200) : key.message}));
        notJudged({"serial", "roster"}, QStringLiteral("after-refusal"));
        finish(std::move(result));
        return;
    }
    result.set(AcceptanceCheck::of(QStringLiteral("password"), true, QStringLiteral("accepted")));

    const QString serial = key.outText(QStringLiteral("reData"));
    // No serial in the answer gives no verdict. A serial the device list lacks passes as "stored",
    // an equal one passes as "match", and a different one fails with both values.
    if (serial.isEmpty()) {
        result.set(AcceptanceCheck::of(QStringLiteral("serial"), std::nullopt, QStringLiteral("none")));
    } else if (target.serial.isEmpty()) {
        // The code "stored" is what later makes AcceptanceRun hand this serial to the inventory.
        result.serial = serial;
        context.setSerial(serial);
        result.set(AcceptanceCheck::of(QStringLiteral("serial"), true, QStringLiteral("stored"), {serial}));
    } else if (serial == target.serial) {
        result.set(AcceptanceCheck::of(QStringLiteral("serial"), true, QStringLiteral("match"), {serial}));
    } else {
        // The journal knows the terminal by what it says, so the evidence checks look it up by that.
        result.serial = serial;
        result.set(
            AcceptanceCheck::of(QStringLiteral("serial"), false, QStringLiteral("mismatch"), {serial, target.serial}));
    }

    if (!m_roster) {
        result.set(AcceptanceCheck::of(QStringLiteral("roster"), std::nullopt, QStringLiteral("unreadable-store"),
                                       {m_rosterError}));
    } else if (m_persons.isEmpty()) {
        result.set(emptyRoster(QStringLiteral("roster"), m_noRoster));
    } else {
        // What was synced before is looked up by the device list name, not by address or serial.
        const QMap<QString, SyncedState> synced = m_roster->synced(target.name);
        TerminalPlan plan;
        context.runStep(QStringLiteral("roster:plan"), [&](TFaceClient& client) {
            plan = SyncPlanner::plan(client, target.name, m_persons, synced, false,
                                     [&context] { return context.cancelled(); });
            // A plan with even one unknown person is reported to the engine as unanswered, not as
            // a success.
            return plan.count(PersonPlan::Unknown) == 0 ? CallOutcome::success() : CallOutcome::unanswered(QString());
        });
        const int unknown = plan.count(PersonPlan::Unknown);
        // Persons left out for their photos are the photo check's failure, not a sync still to do.
        const int changes =
            plan.count(PersonPlan::Create) + plan.count(PersonPlan::Update) + plan.count(PersonPlan::Delete);
        // Unknown persons are looked at before changes. With 3 unknown and 5 to create the real
        // difference is still open, so there is no verdict rather than a failure.
        if (unknown > 0) {
            QString why;
            // Keeps the first reason that is not empty, passing over unknown persons that give
            // none.
            for (const PersonPlan& person : plan.persons)
                if (person.change == PersonPlan::Unknown && why.isEmpty())
                    why = person.reason;
            result.set(AcceptanceCheck::of(QStringLiteral("roster"), std::nullopt, QStringLiteral("unknown"),
                                           {QString::number(unknown), why.left(200)}));
        } else if (changes > 0) {
            // With 2 to create, 1 to update, 0 to delete, 3 skipped and 40 unchanged, changes is 3
            // and the values are 2, 1, 0, 3 and 40 in this order. The skipped ones are listed but
            // do not count as changes.
            result.set(AcceptanceCheck::of(
                QStringLiteral("roster"), false, QStringLiteral("changes"),
                {QString::number(plan.count(PersonPlan::Create)), QString::number(plan.count(PersonPlan::Update)),
                 QString::number(plan.count(PersonPlan::Delete)), QString::number(plan.count(PersonPlan::Skipped)),
                 QString::number(plan.count(PersonPlan::Unchanged))}));
        } else {
            result.set(AcceptanceCheck::of(QStringLiteral("roster"), true, QStringLiteral("no-change"),
                                           {QString::number(plan.count(PersonPlan::Unchanged))}));
        }
    }
    finish(std::move(result));
}

// Every way out of run() has to end here: AcceptanceRun takes a terminal without a result for one
// that was cancelled before it started.
void AcceptanceTask::finish(TerminalAcceptance result)
{
    // Also held while the sink is called, so calls from several terminals come one at a time. The
    // sink must not call results(), which takes the same mutex.
    std::lock_guard lock(m_mutex);
    // The name is the key, so of two targets with the same name the one finished last is kept.
    m_results.insert(result.terminal, result);
    if (m_sink)
        m_sink(result);
}

QHash<QString, TerminalAcceptance> AcceptanceTask::results() const
{
    // The copy is made under the lock, so the caller can go through it while other terminals
    // finish.
    std::lock_guard lock(m_mutex);
    return m_results;
}

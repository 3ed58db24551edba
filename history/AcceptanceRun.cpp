/*
 * Checks a set of terminals in stages. An AcceptanceTask run by the job engine makes the network
 * and roster checks and leaves one result per terminal name, then AcceptanceEvidence judges each
 * result the task finished. If a wait was asked for, terminals without an event are judged again
 * until they have one, the time is up or the run is cancelled. Only then are results written to
 * the acceptance store and the inventory, so a result reaches the sink before it is on disk.
 * cancel() meets run() in two places: the cancel flag and the engine pointer, which is guarded by
 * a mutex.
 */
#include "history/AcceptanceRun.h"

#include "base/AppSettings.h"
#include "fleet/Inventory.h"
#include "fleet/JobEngine.h"
#include "fleet/RunPasswords.h"
#include "history/AcceptanceEvidence.h"
#include "history/AcceptanceStore.h"
#include "history/AcceptanceTask.h"
#include "history/HistoryRecorder.h"
#include "history/HistoryStore.h"
#include "roster/RosterStore.h"

#include <QDateTime>
#include <QHash>

AcceptanceOptions AcceptanceOptions::fromSettings()
{
    AcceptanceOptions options;
    options.clockToleranceMs = AcceptanceEvidence::clockToleranceFromSettings();
    options.listenerPort = AppSettings::integer(QStringLiteral("listener_port"));
    return options;
}

AcceptanceRun::AcceptanceRun(AcceptanceOptions options)
    : m_options(std::move(options))
{
}

void AcceptanceRun::cancel()
{
    // The flag is set before the engine is looked for. If the engine is not published yet, run()
    // finds the flag set after publishing it and does not start. The other way round, a cancel
    // falling between the two steps would be lost.
    m_cancel.cancel();
    // Held during the call, so that run() cannot clear the pointer and destroy the engine
    // meanwhile.
    std::lock_guard lock(m_engineMutex);
    if (m_engine)
        m_engine->cancel();
}

void AcceptanceRun::note(const QString& text) const
{
    if (m_noteSink)
        m_noteSink(text);
}

QList<TerminalAcceptance> AcceptanceRun::run(const QList<FleetDevice>& devices, PasswordStore* passwords)
{
    return run(targetsWithPasswords(devices, m_options.runPassword, passwords));
}

QList<TerminalAcceptance> AcceptanceRun::run(QList<FleetTarget> targets)
{
    // A password that cannot be read fails only the password check: the terminal is still reached.
    QHash<QString, QString> passwordErrors;
    for (FleetTarget& target : targets)
        if (!target.passwordError.isEmpty()) {
            // Kept by name for the task, which looks it up after the port checks and then makes no
            // getDeviceKey call.
            passwordErrors.insert(target.name, target.passwordError);
            target.passwordError.clear();
            target.password.clear();
        }
    QString rosterError;
    // A null roster does not stop the run: the task reports the photo and roster checks as
    // unreadable with this error. The roster must outlive the task, which keeps the bare pointer.
    std::unique_ptr<RosterStore> roster = RosterStore::openDefault(&rosterError);

    AcceptanceTask task(roster.get(), rosterError, passwordErrors, JobOptions::fromSettings().limits.connect,
                        m_options.noRoster);
    {
        // Declared before the engine, so that it is destroyed after the engine that uses its
        // observer.
        HistoryRecorder history(HistoryStore::defaultPath());
        JobOptions jobOptions = JobOptions::fromSettings();
        jobOptions.observer = history.observer(HistorySource::plan);
        if (m_options.parallel > 0)
            jobOptions.parallel = m_options.parallel;
        JobEngine engine(jobOptions);
        {
            std::lock_guard lock(m_engineMutex);
            m_engine = &engine;
        }
        if (!m_cancel.cancelled())
            engine.run(targets, task);
        // Cleared before the engine goes out of scope. A later cancel() only sets the flag, which
        // the wait below looks at.
        std::lock_guard lock(m_engineMutex);
        m_engine = nullptr;
    }

    AcceptanceEvidence evidence(m_options.clockToleranceMs, m_options.listenerPort);
    evidence.open();
    evidence.refresh(QDateTime::currentMSecsSinceEpoch());
    const QHash<QString, TerminalAcceptance> found = task.results();
    QList<TerminalAcceptance> results;
    for (const FleetTarget& target : targets) {
        // A terminal the task never finished gives a default result here, and its empty name is
        // the sign of it.
        TerminalAcceptance result = found.value(target.name);
        if (result.terminal.isEmpty()) {  // cancelled before it started
            result.terminal = target.name;
            result.ip = target.ip;
            result.serial = target.serial;
            result.checkedAtUtcMs = QDateTime::currentMSecsSinceEpoch();
            result.noRoster = m_options.noRoster;
            for (const QString& check : TerminalAcceptance::checkNames())
                result.set(AcceptanceCheck::of(check, std::nullopt, QStringLiteral("cancelled")));
        } else {
            evidence.judge(result);
        }
        results << result;
        if (m_sink)
            m_sink(result);
    }

    // The installer makes a test recognition at each terminal that has sent none; each one that arrives
    // ticks its terminal at once.
    QList<qsizetype> waiting;
    for (qsizetype i = 0; i < results.size(); ++i) {
        // A terminal whose heartbeats do not arrive sends no records either: no use waiting for it.
        const AcceptanceCheck* events = results[i].find(QStringLiteral("events"));
        const AcceptanceCheck* callbacks = results[i].find(QStringLiteral("callbacks"));
        // The verdict is an optional, so "not judged" passes this test as well as true; only a
        // definite false keeps the terminal out.
        if (events && events->code == QLatin1String("none") && callbacks && callbacks->ok != false)
            waiting << i;
    }
    if (m_options.waitEvent.count() > 0 && !waiting.isEmpty() && !m_cancel.cancelled()) {
        QStringList names;
        for (qsizetype i : waiting)
            names << results[i].terminal;
        if (m_waitSink)
            m_waitSink(names);
        const auto deadline = std::chrono::steady_clock::now() + m_options.waitEvent;
        // With a wait of 10 s and the default interval of 250 ms there are at most about 40
        // rounds. A false from sleepFor() ends the wait early.
        while (!waiting.isEmpty() && std::chrono::steady_clock::now() < deadline &&
               m_cancel.sleepFor(m_options.pollInterval)) {
            evidence.refresh(QDateTime::currentMSecsSinceEpoch());
            // Goes backwards, so that removing an entry moves only those already visited. The
            // entries are indexes into results, whose size no longer changes.
            for (qsizetype n = waiting.size() - 1; n >= 0; --n) {
                TerminalAcceptance& result = results[waiting[n]];
                if (!evidence.judgeEvents(result))
                    continue;
                if (m_sink)
                    m_sink(result);
                waiting.remove(n);
            }
        }
    }

    AcceptanceStore store;
    QString error;
    const bool stored = store.open(AcceptanceStore::defaultPath(), &error);
    if (!stored)
        note(QStringLiteral("the checks could not be kept: %1").arg(error));
    Inventory inventory;
    const bool haveInventory = inventory.open(Inventory::defaultPath(), &error);
    for (const TerminalAcceptance& result : results) {
        if (stored && !store.record(result, &error))
            note(QStringLiteral("the checks of %1 could not be kept: %2").arg(result.terminal, error));
        const AcceptanceCheck* serial = result.find(QStringLiteral("serial"));
        const AcceptanceCheck* password = result.find(QStringLiteral("password"));
        // Only an accepted password lets the run into the inventory; a password check without a
        // verdict is skipped like a refused one.
        if (!haveInventory || !password || password->ok != true)
            continue;
        const QString line = QStringLiteral("acceptance: %1").arg(TerminalAcceptance::resultWord(result.result()));
        // The code "stored" means the device list had no serial. For a match or a mismatch an
        // empty text is passed instead, so a differing serial is not handed over as the new one.
        const QString newSerial = serial && serial->code == QLatin1String("stored") ? result.serial : QString();
        if (!inventory.recordRun(result.terminal, result.checkedAtUtcMs, line, newSerial, &error))
            note(error);
    }
    return results;
}

#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One check of a terminal's acceptance: passed (true), failed (false) or not judged (nullopt). What was found
// is kept as a finding code and its values, so that the texts can be written in either language later
// (AcceptanceTexts), from the command line's output as well as from the store.
struct AcceptanceCheck {
    QString check;  // one of TerminalAcceptance::checkNames()
    std::optional<bool> ok;
    QString code;  // what was found ("refused", "mismatch", ...)
    QStringList values;  // the finding's %1, %2, ...

    static AcceptanceCheck of(const QString& check, std::optional<bool> ok, const QString& code,
                              const QStringList& values = {})
    {
        return AcceptanceCheck{check, ok, code, values};
    }
};

// Every check of one terminal at one time, in the order of checkNames().
struct TerminalAcceptance {
    // Passed: every check true. Failed: some check false. Incomplete: none false, but some could not be judged.
    enum class Result { Passed, Failed, Incomplete };

    QString terminal;  // the device list's name
    QString ip;
    QString serial;
    qint64 checkedAtUtcMs = 0;
    // The site was declared as one without enrolment: an empty roster passes "roster" and "photos".
    bool noRoster = false;
    // What the roster held when the checks ran (AcceptanceTask::rosterDigest), so that a roster imported or
    // edited since makes the check stale; empty when unknown.
    QString rosterDigest;
    QList<AcceptanceCheck> checks;

    // "reachable", "terminal", "password", "serial", "clock", "callbacks", "events", "roster", "photos".
    static const QStringList& checkNames();

    Result result() const;
    // Passed only when every check is true: a check not judged leaves the terminal incomplete.
    bool passed() const { return result() == Result::Passed; }
    // "passed", "failed", "incomplete" (wire and store words).
    static QString resultWord(Result result);
    static std::optional<Result> resultFromWord(const QString& word);
    const AcceptanceCheck* find(const QString& check) const;
    // Adds the check or replaces the one of the same name, keeping the order of checkNames().
    void set(const AcceptanceCheck& check);

    // {"terminal","ip","serial","result","passed","noRoster","checkedAt","checks":[{"check","ok","detail","hint"}]},
    // texts in English.
    QJsonObject toJson() const;
};

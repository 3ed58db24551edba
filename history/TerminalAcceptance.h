#pragma once

#include "history/AcceptanceCheck.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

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

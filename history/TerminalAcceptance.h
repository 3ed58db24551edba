#pragma once

#include "history/AcceptanceCheck.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// Every check of one terminal at one time, in the order of checkNames().
struct TerminalAcceptance {
    QString terminal;  // the device list's name
    QString ip;
    QString serial;
    qint64 checkedAtUtcMs = 0;
    QList<AcceptanceCheck> checks;

    // "reachable", "terminal", "password", "serial", "clock", "callbacks", "events", "roster", "photos".
    static const QStringList& checkNames();

    // Passed when no check failed; a check not judged does not fail it.
    bool passed() const;
    const AcceptanceCheck* find(const QString& check) const;
    // Adds the check or replaces the one of the same name, keeping the order of checkNames().
    void set(const AcceptanceCheck& check);

    // {"terminal","ip","serial","passed","checkedAt","checks":[{"check","ok","detail","hint"}]}, texts in English.
    QJsonObject toJson() const;
};

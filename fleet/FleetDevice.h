#pragma once

#include "client/TerminalPorts.h"
#include <QJsonObject>
#include <QString>
#include <QStringList>

// One terminal of the site as the inventory keeps it. The password is never here: it lives in the keyring.
struct FleetDevice {
    qint64 id = 0;  // the inventory's own key; 0 before the device is stored
    QString name;  // unique, what the operator calls it
    QString ip;
    int port = TerminalPorts::kLan;
    QString serial;  // the device key getDeviceKey reads; empty until known
    QStringList tags;
    QString note;
    qint64 addedUtcMs = 0;
    qint64 lastSeenUtcMs = 0;  // the last time the terminal answered; 0 never
    QString lastResult;  // a short line about the last run on it, in the language of the program that ran it
    // The last run's end as data (ResultWords::endData), so that each reader says it in its own language;
    // empty for a result from before it was kept.
    QJsonObject lastEnd;
};

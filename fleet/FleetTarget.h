#pragma once

#include "client/TerminalPorts.h"
#include "fleet/FleetDevice.h"

#include <QString>

// One terminal of a run with everything a worker needs to reach it, the password included (held in memory
// for the run only). With `passwordError` set the terminal is not contacted and fails with that text.
struct FleetTarget {
    QString name;
    QString ip;
    int port = TerminalPorts::kLan;
    QString serial;
    QString password;
    QString passwordError;

    static FleetTarget of(const FleetDevice& device)
    {
        FleetTarget target;
        target.name = device.name;
        target.ip = device.ip;
        target.port = device.port;
        target.serial = device.serial;
        return target;
    }
};

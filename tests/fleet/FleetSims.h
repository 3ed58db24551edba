#pragma once

#include "SimLog.h"
#include "SimTerminal.h"

#include <QString>
#include <memory>
#include <string>
#include <vector>

// Simulated terminals on loopback addresses of the fleet tests' block, quiet and without heartbeats.
class FleetSims {
public:
    // A terminal at `host` with `password` and the device key "SIM-" + the host's last number.
    bool start(const std::string& host, const std::string& password, std::string* error)
    {
        SimOptions options;
        options.host = host;
        options.password = password;
        options.deviceKey = "SIM-" + host.substr(host.rfind('.') + 1);
        options.heartbeatInterval = std::chrono::milliseconds(0);
        auto sim = std::make_unique<SimTerminal>(options, &m_log);
        if (!sim->start(error))
            return false;
        m_sims.push_back(std::move(sim));
        return true;
    }
    SimTerminal& at(size_t index) { return *m_sims.at(index); }
    void stopAll()
    {
        for (auto& sim : m_sims)
            sim->stop();
        m_sims.clear();
    }
    ~FleetSims() { stopAll(); }

private:
    SimLog m_log{[](const std::string&) {}};
    std::vector<std::unique_ptr<SimTerminal>> m_sims;
};

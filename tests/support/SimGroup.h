#pragma once

#include "sim/SimLog.h"
#include "sim/SimTerminal.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// The simulated terminals of one test, each on a loopback address of the test's own block, silent and (unless the
// options say otherwise) without heartbeats; all stop when the group goes.
class SimGroup {
public:
    // A terminal at `host` answering to `password`, with no heartbeats and the simulator's default device key.
    static SimOptions quiet(const std::string& host, const std::string& password)
    {
        SimOptions options;
        options.host = host;
        options.password = password;
        options.heartbeatInterval = std::chrono::milliseconds(0);
        return options;
    }

    bool start(const SimOptions& options, std::string* error)
    {
        auto sim = std::make_unique<SimTerminal>(options, &m_log);
        if (!sim->start(error))
            return false;
        m_sims.push_back(std::move(sim));
        return true;
    }
    // quiet(), with the device key "SIM-" + the host's last number.
    bool start(const std::string& host, const std::string& password, std::string* error)
    {
        SimOptions options = quiet(host, password);
        options.deviceKey = "SIM-" + host.substr(host.rfind('.') + 1);
        return start(options, error);
    }

    SimTerminal& at(size_t index) { return *m_sims.at(index); }
    SimTerminal* operator[](size_t index) const { return m_sims.at(index).get(); }
    auto begin() { return m_sims.begin(); }
    auto end() { return m_sims.end(); }
    size_t size() const { return m_sims.size(); }

    void stopAll()
    {
        for (auto& sim : m_sims)
            sim->stop();
        m_sims.clear();
    }
    ~SimGroup() { stopAll(); }

private:
    SimLog m_log{[](const std::string&) {}};
    std::vector<std::unique_ptr<SimTerminal>> m_sims;
};

/*
 * Runs a simulator inside the test process and collects its log lines for checks. A test or its
 * SetUp calls startSim, which lets the derived class adjust the options through configure before
 * the terminal is built; TearDown stops it again. Log lines may come from the simulator's threads,
 * so a mutex guards them.
 */
#pragma once

#include "sim/SimLog.h"
#include "sim/SimTerminal.h"

#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A simulator started in-process on the test binary's own loopback address, its log lines kept for checks.
class SimFixture : public ::testing::Test {
protected:
    explicit SimFixture(std::string host)
        : m_host(std::move(host))
    {
    }

    void startSim(SimOptions options = {})
    {
        options.host = m_host;
        // Set before configure runs, so that an override can replace it. The value a caller passes
        // in is lost.
        options.heartbeatInterval = std::chrono::milliseconds(0);
        configure(options);
        log = std::make_unique<SimLog>([this](const std::string& line) {
            std::lock_guard lock(m_linesMutex);
            m_lines.push_back(line);
        });
        sim = std::make_unique<SimTerminal>(options, log.get());
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
    }
    virtual void configure(SimOptions&) { }

    void TearDown() override
    {
        // sim is still null when a test ended before startSim.
        if (sim)
            sim->stop();
    }

    std::vector<std::string> lines()
    {
        // Returns a copy, so callers walk the lines without holding the lock.
        std::lock_guard lock(m_linesMutex);
        return m_lines;
    }
    bool logged(const std::string& line)
    {
        for (const auto& l : lines())
            if (l == line)
                return true;
        return false;
    }

    const std::string m_host;
    std::unique_ptr<SimLog> log;
    std::unique_ptr<SimTerminal> sim;

private:
    std::mutex m_linesMutex;
    std::vector<std::string> m_lines;
};

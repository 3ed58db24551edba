#pragma once

#include <QString>
#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

class JobEngine;

// While it lives, SIGINT and SIGTERM cancel the run instead of ending the process: the running requests end at
// once and the run still writes its report, which says what was cancelled.
class CancelOnSignals {
public:
    explicit CancelOnSignals(JobEngine& engine);
    // `cancel` is called once, on a thread of its own, at the first signal.
    explicit CancelOnSignals(std::function<void()> cancel);
    ~CancelOnSignals();
    // Whether a signal came while it lived.
    bool signalled() const { return m_signalled; }
    CancelOnSignals(const CancelOnSignals&) = delete;
    CancelOnSignals& operator=(const CancelOnSignals&) = delete;

private:
    int m_stop[2] = {-1, -1};
    struct sigaction m_oldInt { };
    struct sigaction m_oldTerm { };
    std::atomic<bool> m_signalled{false};
    std::thread m_watcher;
};

// The report file is made (empty) before the first terminal is contacted, so a path that cannot be written
// fails the command before anything is sent. False with `error` set when it cannot be created.
bool createReportFile(const QString& path, QString* error);

#pragma once

#include <QString>
#include <csignal>
#include <thread>

class JobEngine;

// While it lives, SIGINT and SIGTERM cancel the engine's run instead of ending the process: the running
// requests end at once and the run still writes its report, which says what was cancelled.
class CancelOnSignals {
public:
    explicit CancelOnSignals(JobEngine& engine);
    ~CancelOnSignals();
    CancelOnSignals(const CancelOnSignals&) = delete;
    CancelOnSignals& operator=(const CancelOnSignals&) = delete;

private:
    int m_stop[2] = {-1, -1};
    struct sigaction m_oldInt { };
    struct sigaction m_oldTerm { };
    std::thread m_watcher;
};

// The report file is made (empty) before the first terminal is contacted, so a path that cannot be written
// fails the command before anything is sent. False with `error` set when it cannot be created.
bool createReportFile(const QString& path, QString* error);

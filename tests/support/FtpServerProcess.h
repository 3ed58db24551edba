#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// A real FTP server for the photo download tests: Debian's pyftpdlib serving `root` read-only to anonymous
// users on address:8010, started in the constructor and stopped in the destructor. Its debug log records
// every command it received, per session.
class FtpServerProcess {
public:
    FtpServerProcess(std::string address, std::string root, std::vector<std::string> extraArguments = {});
    ~FtpServerProcess();
    FtpServerProcess(const FtpServerProcess&) = delete;
    FtpServerProcess& operator=(const FtpServerProcess&) = delete;

    // Empty when the server accepts connections, else why it does not.
    const std::string& startError() const { return m_startError; }

    // Waits until `count` sessions have been closed (or a generous limit passed) and returns how many were.
    size_t waitForClosedSessions(size_t count) const;

    // The commands of each session in arrival order, as the server logged them ("PASS ******").
    std::vector<std::vector<std::string>> sessions() const;

private:
    std::string log() const;

    std::string m_address;
    std::string m_logPath;
    pid_t m_pid = -1;
    std::string m_startError;
    size_t m_probes = 0;  // sessions opened by the readiness probe
};

#pragma once

#include "sim/Socket.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

class FtpFileSource;
class SimLog;

struct FtpSessionLimits {
    std::chrono::milliseconds idle{300000};  // control connection without a command
    std::chrono::milliseconds data{30000};  // opening a data connection
};

// One FTP control connection: the read-only subset of RFC 959 a photo download needs (anonymous login,
// PWD/CWD/CDUP, TYPE, MODE, STRU, PORT/EPRT and PASV/EPSV, SIZE, RETR, LIST/NLST, NOOP, SYST, FEAT, QUIT).
// Anything else is answered 502.
class FtpSession {
public:
    FtpSession(Socket control, const FtpFileSource& files, SimLog& log, FtpSessionLimits limits);
    void run();
    // Ends run() from another thread.
    void interrupt();

private:
    bool reply(int code, const std::string& text);
    bool command(const std::string& verb, const std::string& argument);
    std::string resolve(const std::string& argument) const;
    bool setActive(const std::string& host, long port);
    Socket openData(std::string* error);
    bool transfer(const std::string& bytes, const std::string& what);
    std::string listing(const std::string& path, bool names) const;
    void log(const std::string& verb, const std::string& argument, int code, const std::string& extra = {});

    Socket m_control;
    const FtpFileSource& m_files;
    SimLog& m_log;
    const FtpSessionLimits m_limits;
    std::string m_peer;
    std::string m_cwd = "/";
    bool m_userGiven = false;
    bool m_loggedIn = false;
    bool m_binary = false;  // TYPE A until told otherwise, as RFC 959 says
    std::optional<std::pair<std::string, uint16_t>> m_activeTarget;
    Socket m_passive;
    std::atomic<bool> m_interrupted{false};
    int m_lastCode = 0;
};

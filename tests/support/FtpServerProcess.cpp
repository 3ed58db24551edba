/*
 * Runs a Python FTP server as a child process and answers questions about it from its log. The
 * constructor forks the server with its output sent to a temporary file, then dials the port until
 * a connection succeeds. Those dials are logged as sessions too, so their count is kept in
 * m_probes and subtracted from later results. The waiting and session queries reread the whole log
 * file by path, so they hold no state of their own.
 */
#include "tests/support/FtpServerProcess.h"

#include "tests/support/LoopbackListener.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kPort = 8010;
constexpr auto kPatience = std::chrono::seconds(20);

// A successful dial is closed at once, yet the server still logs it as a session; a refused one
// leaves no trace.
bool accepts(const std::string& address)
{
    const int s = LoopbackListener::dial(address, kPort);
    if (s >= 0)
        ::close(s);
    return s >= 0;
}

}  // namespace

FtpServerProcess::FtpServerProcess(std::string address, std::string root, std::vector<std::string> extraArguments)
    : m_address(std::move(address))
{
    // A writable array, because mkstemp() replaces the X's in place; the path is copied only after
    // that.
    char logTemplate[] = "/tmp/miravel-ftpd-XXXXXX";
    const int logFd = ::mkstemp(logTemplate);
    m_logPath = logTemplate;

    std::vector<std::string> args = {"/usr/bin/python3", "-m", "pyftpdlib",           "-D", "-i",
                                     m_address,          "-p", std::to_string(kPort), "-d", root};
    args.insert(args.end(), extraArguments.begin(), extraArguments.end());
    // The pointers refer into the strings of args, so args must not change between here and
    // execve().
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The log is read while the server runs, so Python must not buffer it. Built before fork(): the child
    // only duplicates descriptors and execs.
    std::vector<std::string> environment = {"PYTHONUNBUFFERED=1"};
    // An inherited PYTHONUNBUFFERED is dropped so that the child sees just the value set above.
    // rfind() with position 0 is a prefix test.
    for (char** entry = environ; *entry; ++entry)
        if (std::string(*entry).rfind("PYTHONUNBUFFERED=", 0) != 0)
            environment.emplace_back(*entry);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(logFd, STDOUT_FILENO);
        ::dup2(logFd, STDERR_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(logFd);

    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (!accepts(m_address)) {
        int status = 0;
        // WNOHANG returns 0 while the child runs. Its pid means it has ended and been reaped, also
        // when execve() failed and the child left with 127. Setting m_pid to -1 then keeps the
        // destructor from signalling a number that may belong to another process.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_startError = "pyftpdlib exited (is python3-pyftpdlib installed?): " + log();
            return;
        }
        // Here the child still runs, so m_pid stays set and the destructor ends it.
        if (std::chrono::steady_clock::now() > until) {
            m_startError = "pyftpdlib does not accept on " + m_address + ":8010: " + log();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The probes that found the port open are sessions of their own; once logged they are left out.
    m_probes = waitForClosedSessions(1);
    if (m_probes == 0)
        m_startError = "pyftpdlib did not log the probe's session: " + log();
}

FtpServerProcess::~FtpServerProcess()
{
    // The guard matters: kill() with pid -1 would signal all processes this user may signal.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    ::unlink(m_logPath.c_str());
}

std::string FtpServerProcess::log() const
{
    std::ifstream in(m_logPath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t FtpServerProcess::waitForClosedSessions(size_t count) const
{
    const auto until = std::chrono::steady_clock::now() + kPatience;
    // Callers count only their own sessions. With m_probes 1 and count 2, the loop waits for 3
    // closings and returns 3 - 1 = 2.
    count += m_probes;
    for (;;) {
        const std::string text = log();
        size_t closed = 0;
        for (size_t at = text.find("FTP session closed"); at != std::string::npos;
             at = text.find("FTP session closed", at + 1))
            ++closed;
        // After a timeout the result can be below the count asked for. The min() keeps the
        // unsigned subtraction from wrapping.
        if (closed >= count || std::chrono::steady_clock::now() > until)
            return closed - std::min(closed, m_probes);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::vector<std::vector<std::string>> FtpServerProcess::sessions() const
{
    // Lines look like "[D 2026-01-01 10:00:00] 127.0.0.1:46188-[anonymous] <- RETR p.jpg"; a session starts
    // with "127.0.0.1:46188-[] FTP session opened".
    std::vector<std::vector<std::string>> result;
    std::map<std::string, size_t> byPeer;
    std::istringstream lines(log());
    for (std::string line; std::getline(lines, line);) {
        const size_t close = line.find("] ");
        const size_t mark = line.find("-[", close == std::string::npos ? 0 : close);
        if (close == std::string::npos || mark == std::string::npos)
            continue;
        const std::string peer = line.substr(close + 2, mark - close - 2);
        if (line.find("FTP session opened") != std::string::npos) {
            // A peer whose port is used again gets a new entry, and its later commands go to the
            // newest session.
            byPeer[peer] = result.size();
            result.emplace_back();
            continue;
        }
        const size_t arrow = line.find(" <- ", mark);
        const auto session = byPeer.find(peer);
        if (arrow != std::string::npos && session != byPeer.end())
            result[session->second].push_back(line.substr(arrow + 4));
    }
    // The probes ran before the constructor returned, so their sessions come first in the log.
    result.erase(result.begin(), result.begin() + static_cast<std::ptrdiff_t>(std::min(m_probes, result.size())));
    return result;
}

#pragma once

#include "tests/support/LoopbackListener.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

// An FTP server on port 8010 of a loopback address that answers a download's commands until RETR and then
// behaves as told: the hostile cases a terminal's FTP service can show. One session at a time.
class ScriptedFtpServer {
public:
    enum class AfterRetr {
        StallData,  // opens the data connection and sends nothing on either connection
        NoDataConnection,  // "150" and never connects
        Trickle,  // one byte every `trickleMs`, for as long as the client stays
        Send,  // sends `payload`, closes the data connection, then "226"
    };
    struct Script {
        AfterRetr after = AfterRetr::StallData;
        std::string payload;  // Send: the bytes of the data connection
        long long announcedBytes = -1;  // >= 0: the 150 reply names this size
        std::string dataFrom;  // the address the data connection comes from; empty: the server's own
        int trickleMs = 100;
        // > 0: after RETR nothing more is said on the control connection, QUIT included, for this long;
        // then "221". Whether the client was still there to read it tells a bounded teardown.
        int silentAfterRetrMs = 0;
    };

    ScriptedFtpServer(const char* host, Script script);
    ~ScriptedFtpServer();
    ScriptedFtpServer(const ScriptedFtpServer&) = delete;
    ScriptedFtpServer& operator=(const ScriptedFtpServer&) = delete;

    bool ready() const { return m_listener.listening(); }
    bool stalled() const { return m_data >= 0 || m_sent150; }  // RETR arrived and was answered
    size_t bytesSent() const { return m_bytesSent; }
    bool quitArrived() const { return m_quit; }
    // With silentAfterRetrMs: the client had closed the control connection before the late "221".
    // Waits until the silence ended one way or the other (the client left, or the late answer went out).
    bool clientLeftBeforeTheAnswer() const;

private:
    void say(const std::string& line);
    void serve();
    void afterRetr(const struct sockaddr_in& dataAddress);
    void silence();

    std::string m_host;
    Script m_script;
    LoopbackListener m_listener;
    std::atomic<int> m_control{-1};
    std::atomic<int> m_data{-1};
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_sent150{false};
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_leftEarly{false};
    std::atomic<bool> m_silenceOver{false};
    std::atomic<size_t> m_bytesSent{0};
    std::thread m_thread;
};

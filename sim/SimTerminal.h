#pragma once

#include "sim/SimEvents.h"
#include "sim/SimOptions.h"

#include <QString>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CloudService;
class EventSender;
class FtpService;
class LanService;
class RecordPushServer;
class SimLog;
class TerminalState;

// One simulated terminal: its LAN HTTP interface, its photo FTP service, its callbacks and, if asked for,
// the cloud platform and the TCP record server. Embeddable: tests start and stop it in-process.
class SimTerminal {
public:
    // `log` receives one line per request and event; null writes them to stdout.
    explicit SimTerminal(SimOptions options, SimLog* log = nullptr);
    ~SimTerminal();
    SimTerminal(const SimTerminal&) = delete;
    SimTerminal& operator=(const SimTerminal&) = delete;

    bool start(std::string* error);
    void stop();
    bool running() const { return m_running; }

    // A recognition now: stored with its photo, posted to the recognition callback, pushed over TCP.
    RecognitionEvent recognize(const QString& personId = {}, bool card = false);
    void sendHeartbeat();
    // Waits until every callback queued so far has been posted.
    void drainEvents();

    TerminalState& state() { return *m_state; }
    const SimOptions& options() const { return m_options; }
    SimLog& log() { return *m_log; }
    uint16_t lanPort() const;
    uint16_t ftpPort() const;
    uint16_t cloudPort() const;  // 0 without --cloud
    uint16_t tcpPort() const;  // 0 without --tcp-server
    RecordPushServer* recordServer() { return m_tcp.get(); }

private:
    void timerLoop();

    SimOptions m_options;
    std::unique_ptr<SimLog> m_ownLog;
    SimLog* m_log;
    std::unique_ptr<TerminalState> m_state;
    std::unique_ptr<EventSender> m_events;
    std::unique_ptr<LanService> m_lan;
    std::unique_ptr<FtpService> m_ftp;
    std::unique_ptr<CloudService> m_cloud;
    std::unique_ptr<RecordPushServer> m_tcp;
    bool m_running = false;

    std::mutex m_timerMutex;
    std::condition_variable m_timerWake;
    bool m_timerStop = false;
    std::thread m_timer;
};

/*
 * Owns the parts of one simulated terminal and brings them up and down in a fixed order. start
 * builds the event sender first, then the services, then a timer thread that calls sendHeartbeat
 * and recognize at their intervals; stop runs the other way and ends with the sender. The state
 * object is built in the constructor and outlives both, so records and persons are still there
 * after a stop and a new start.
 */
#include "sim/SimTerminal.h"

#include "sim/CloudService.h"
#include "sim/EventSender.h"
#include "sim/FtpService.h"
#include "sim/LanService.h"
#include "sim/RecordPushServer.h"
#include "sim/SimLog.h"
#include "sim/TerminalState.h"

SimTerminal::SimTerminal(SimOptions options, SimLog* log)
    : m_options(std::move(options))
{
    // Without a log from the caller the terminal creates and owns one. A log passed in is only
    // pointed to and must outlive this object.
    if (!log) {
        m_ownLog = std::make_unique<SimLog>();
        log = m_ownLog.get();
    }
    m_log = log;
    m_state = std::make_unique<TerminalState>(m_options);
}

// The timer thread has to be joined before its std::thread member is destroyed, since destroying a
// joinable thread terminates the process.
SimTerminal::~SimTerminal()
{
    stop();
}

bool SimTerminal::start(std::string* error)
{
    if (m_running)
        return true;
    const std::string& host = m_options.host;
    m_events = std::make_unique<EventSender>(*m_log, m_options.callbackTimeout, m_options.allowRemoteCallbacks);
    m_lan = std::make_unique<LanService>(*m_state, *m_events, *m_log);
    m_lan->setLatency(m_options.latency);
    m_ftp = std::make_unique<FtpService>(*m_state, *m_log,
                                         FtpSessionLimits{m_options.ftpIdleTimeout, m_options.ftpDataTimeout});
    // The && chain stops at the first service that fails, so error keeps that service's message
    // and the later ones are not started.
    bool ok = m_lan->start(host, m_options.lanPort, error) && m_ftp->start(host, m_options.ftpPort, error);
    if (ok && m_options.cloud) {
        m_cloud = std::make_unique<CloudService>(m_options, *m_log);
        ok = m_cloud->start(host, m_options.cloudPort, error);
    }
    if (ok && m_options.tcpServer) {
        m_tcp = std::make_unique<RecordPushServer>(*m_log);
        ok = m_tcp->start(host, m_options.tcpPort, error);
    }
    // Set before the result is looked at, because stop() returns at once while this is false.
    m_running = true;  // so that stop() takes down what did start
    if (!ok) {
        stop();
        return false;
    }

    // The address the terminal reports in its events and photo paths; a wildcard bind reports loopback.
    const QString ip = QString::fromStdString(host == "0.0.0.0" ? std::string("127.0.0.1") : host);
    // Has to follow the FTP start: with a configured port of 0 the real number is known only once
    // the socket is bound.
    m_state->setAddresses(ip, QStringLiteral("ftp://%1:%2").arg(ip).arg(m_ftp->port()));

    // An earlier stop() leaves this true, and the new loop would then end at once. No timer thread
    // exists here, so the mutex is not needed.
    m_timerStop = false;
    m_timer = std::thread([this] { timerLoop(); });

    const std::string where = ip.toStdString();
    m_log->line("SIM terminal " + m_options.deviceKey + " on http://" + where + ":" + std::to_string(lanPort()) +
                "/ (password: " + (m_options.password.empty() ? "the factory_password setting" : "as given") +
                "), photos on ftp://" + where + ":" + std::to_string(ftpPort()) + "/");
    if (m_cloud)
        m_log->line("SIM cloud platform on http://" + where + ":" + std::to_string(cloudPort()) + "/");
    if (m_tcp)
        m_log->line("SIM TCP record server on " + where + ":" + std::to_string(tcpPort()));
    return true;
}

void SimTerminal::stop()
{
    if (!m_running)
        return;
    {
        // The flag changes under the mutex so that the timer cannot test it, miss the notification
        // and then go to sleep.
        std::lock_guard lock(m_timerMutex);
        m_timerStop = true;
        m_timerWake.notify_all();
    }
    // The timer goes first, as it uses m_events and m_tcp through recognize and sendHeartbeat.
    // After a failed start it was never launched, hence the joinable test.
    if (m_timer.joinable())
        m_timer.join();
    if (m_lan)
        m_lan->stop();
    if (m_ftp)
        m_ftp->stop();
    if (m_cloud)
        m_cloud->stop();
    if (m_tcp)
        m_tcp->stop();
    // Stopped after the LAN service, which was given this sender at construction; the same order
    // holds for the resets below.
    if (m_events)
        m_events->stop();
    m_lan.reset();
    m_ftp.reset();
    m_cloud.reset();
    m_tcp.reset();
    m_events.reset();
    m_running = false;
}

// Works on a stopped terminal too: the event is then recorded in the state and logged, but neither
// posted nor pushed.
RecognitionEvent SimTerminal::recognize(const QString& personId, bool card)
{
    const RecognitionEvent event = m_state->recognize(personId, card);
    m_log->line("SIM recognition person=" + event.personId.toStdString() + " type=" + event.type.toStdString() +
                " photo=" + event.path.toStdString());
    if (m_events)
        m_events->post(event);
    if (m_tcp)
        m_tcp->push(event);
    return event;
}

void SimTerminal::sendHeartbeat()
{
    if (m_events)
        m_events->post(m_state->heartbeat());
}

void SimTerminal::drainEvents()
{
    if (m_events)
        m_events->drain();
}

// Like the other port getters, gives 0 while its service does not exist, so before start and after
// stop.
uint16_t SimTerminal::lanPort() const
{
    return m_lan ? m_lan->port() : 0;
}

uint16_t SimTerminal::ftpPort() const
{
    return m_ftp ? m_ftp->port() : 0;
}

uint16_t SimTerminal::cloudPort() const
{
    return m_cloud ? m_cloud->port() : 0;
}

uint16_t SimTerminal::tcpPort() const
{
    return m_tcp ? m_tcp->port() : 0;
}

void SimTerminal::timerLoop()
{
    using Clock = std::chrono::steady_clock;
    const auto heartbeat = m_options.heartbeatInterval, record = m_options.recordInterval;
    auto nextHeartbeat = Clock::now() + heartbeat, nextRecord = Clock::now() + record;
    std::unique_lock lock(m_timerMutex);
    while (!m_timerStop) {
        // An upper bound for the sleep when both intervals are 0; waking after an hour then does
        // nothing but start another round.
        auto wake = Clock::now() + std::chrono::hours(1);
        if (heartbeat.count() > 0)
            wake = std::min(wake, nextHeartbeat);
        if (record.count() > 0)
            wake = std::min(wake, nextRecord);
        m_timerWake.wait_until(lock, wake, [this] { return m_timerStop; });
        if (m_timerStop)
            break;
        const auto now = Clock::now();
        // Released during the work so that stop() can set its flag meanwhile; it then waits in
        // join until the current round is done.
        lock.unlock();
        if (heartbeat.count() > 0 && now >= nextHeartbeat) {
            sendHeartbeat();
            nextHeartbeat = now + heartbeat;
        }
        if (record.count() > 0 && now >= nextRecord) {
            recognize();
            // Counted from the time read before the work, not from the missed due time. A round
            // that comes 12 s late with a 5 s interval yields one event and not a burst of three.
            nextRecord = now + record;
        }
        lock.lock();
    }
}

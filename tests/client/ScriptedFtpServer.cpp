/*
 * Plays one scripted FTP session on a worker thread: it accepts a control connection, answers
 * commands line by line, and on RETR connects back to the address the client gave with EPRT and
 * acts out the chosen case. The test thread follows the progress through atomics. Both sockets
 * stay open when the worker returns, so a silent case looks like a stalled peer and not like a
 * closed one; the destructor shuts them down, joins the worker and then closes them.
 */
#include "tests/client/ScriptedFtpServer.h"

#include "client/FtpDownload.h"

#include <poll.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

ScriptedFtpServer::ScriptedFtpServer(const char* host, Script script)
    : m_host(host)
    , m_script(std::move(script))
    , m_listener(host, FtpDownload::kPort, 4)
{
    // Without a listening socket no worker starts, and ready() tells the test so.
    if (m_listener.listening())
        m_thread = std::thread([this] { serve(); });
}

ScriptedFtpServer::~ScriptedFtpServer()
{
    m_stopping = true;
    m_listener.stop();
    // The flag alone does not wake a worker blocked in recv or send; shutting the socket down
    // does.
    for (int socket : {m_control.load(), m_data.load()})
        if (socket >= 0)
            ::shutdown(socket, SHUT_RDWR);
    if (m_thread.joinable())
        m_thread.join();
    // Closed only after the join: until then the worker may still use the descriptors, and a
    // closed number can be given out again.
    for (int socket : {m_control.load(), m_data.load()})
        if (socket >= 0)
            ::close(socket);
}

// MSG_NOSIGNAL turns a write to a client that has gone into a plain error, which is ignored here;
// otherwise SIGPIPE could end the test process.
void ScriptedFtpServer::say(const std::string& line)
{
    ::send(m_control, (line + "\r\n").data(), line.size() + 2, MSG_NOSIGNAL);
}

void ScriptedFtpServer::serve()
{
    m_control = m_listener.accept();
    if (m_control < 0)
        return;
    say("220 ready");
    std::string buffer;
    sockaddr_in dataAddress{};
    char chunk[1024];
    while (!m_stopping) {
        const ssize_t n = ::recv(m_control, chunk, sizeof chunk, 0);
        if (n <= 0)
            return;
        buffer.append(chunk, static_cast<size_t>(n));
        size_t end;
        // One recv may bring half a command or several, so only text up to a CR LF is taken and
        // the rest waits in the buffer.
        while ((end = buffer.find("\r\n")) != std::string::npos) {
            const std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 2);
            // Four characters at most: a bare PWD gives a verb of three and still matches.
            const std::string verb = line.substr(0, 4);
            if (verb == "USER") {
                say("331 password please");
            } else if (verb == "PASS") {
                say("230 logged in");
            } else if (verb == "PWD") {
                say("257 \"/\"");
            } else if (verb == "EPRT") {
                // EPRT |1|127.0.0.1|port|
                const size_t portStart = line.rfind('|', line.size() - 2) + 1;
                const size_t hostStart = line.rfind('|', portStart - 2) + 1;
                dataAddress.sin_family = AF_INET;
                // stoi stops at the closing bar, so "2121|" reads as 2121.
                dataAddress.sin_port = htons(static_cast<uint16_t>(std::stoi(line.substr(portStart))));
                ::inet_pton(AF_INET, line.substr(hostStart, portStart - 1 - hostStart).c_str(), &dataAddress.sin_addr);
                say("200 EPRT fine");
            } else if (verb == "RETR") {
                // Runs on this same thread: while a payload or a trickle is being sent, no command
                // is read.
                afterRetr(dataAddress);
                if (m_script.silentAfterRetrMs > 0) {
                    silence();
                    return;
                }
            } else if (verb == "QUIT") {
                say("221 bye");
                return;
            } else {
                say("200 fine");
            }
        }
    }
}

void ScriptedFtpServer::silence()
{
    // Reads what comes (QUIT among it) and says nothing until the time is up, then answers a QUIT if the
    // client is still there to read it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_script.silentAfterRetrMs);
    char chunk[256];
    while (!m_stopping && std::chrono::steady_clock::now() < until) {
        // The short wait of 20 ms lets the loop look at the stop flag and the clock even when the
        // client sends nothing.
        pollfd waiting{m_control, POLLIN, 0};
        if (::poll(&waiting, 1, 20) <= 0)
            continue;
        const ssize_t n = ::recv(m_control, chunk, sizeof chunk, 0);
        if (n <= 0) {
            // Set before m_silenceOver, because the waiting test thread reads it as soon as that
            // flag is up.
            m_leftEarly = true;
            m_silenceOver = true;
            return;
        }
        if (std::string(chunk, static_cast<size_t>(n)).find("QUIT") != std::string::npos)
            m_quit = true;
    }
    say("221 bye");
    m_silenceOver = true;
}

bool ScriptedFtpServer::clientLeftBeforeTheAnswer() const
{
    // Only silence() raises m_silenceOver, so the script needs silentAfterRetrMs above 0 for this
    // wait to end before the server stops.
    while (!m_silenceOver && !m_stopping)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return m_leftEarly;
}

void ScriptedFtpServer::afterRetr(const sockaddr_in& dataAddress)
{
    std::string opening = "150 Opening BINARY mode data connection for p.jpg";
    if (m_script.announcedBytes >= 0)
        opening += " (" + std::to_string(m_script.announcedBytes) + " bytes)";
    if (m_script.after == AfterRetr::NoDataConnection) {
        say(opening + ".");
        m_sent150 = true;
        return;
    }
    // A real server connects from its own address; a foreign sender from another one.
    const int data = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 leaves the source port to the system; only the source address is fixed, and it must
    // be bound before connect.
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, (m_script.dataFrom.empty() ? m_host : m_script.dataFrom).c_str(), &from.sin_addr);
    ::bind(data, reinterpret_cast<sockaddr*>(&from), sizeof from);
    ::connect(data, reinterpret_cast<const sockaddr*>(&dataAddress), sizeof dataAddress);
    // Published before the 150 reply goes out, so stalled() can already be true and the destructor
    // can reach the socket.
    m_data = data;
    say(opening + ".");
    m_sent150 = true;
    switch (m_script.after) {
    case AfterRetr::StallData:
    case AfterRetr::NoDataConnection:
        return;
    case AfterRetr::Trickle:
        // Ends when the client closes its side and send fails, or when the server is being
        // stopped.
        while (!m_stopping && ::send(data, "x", 1, MSG_NOSIGNAL) == 1) {
            ++m_bytesSent;
            std::this_thread::sleep_for(std::chrono::milliseconds(m_script.trickleMs));
        }
        return;
    case AfterRetr::Send: {
        size_t offset = 0;
        while (offset < m_script.payload.size()) {
            const ssize_t n =
                ::send(data, m_script.payload.data() + offset, m_script.payload.size() - offset, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            // send may take only part of the payload, so the next round goes on from the offset
            // reached.
            offset += static_cast<size_t>(n);
            m_bytesSent = offset;
        }
        ::shutdown(data, SHUT_RDWR);
        say("226 Transfer complete.");
        return;
    }
    }
}

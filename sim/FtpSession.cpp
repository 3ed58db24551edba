/*
 * Speaks the server side of FTP on one control connection and serves files from a read-only
 * source. run() reads a line at a time, splits it into verb and argument and passes them to
 * command(), whose false result ends the session. PORT, EPRT, PASV and EPSV only prepare the data
 * connection; RETR, LIST and NLST then go through transfer(), which opens it with openData(),
 * sends the bytes and closes it. Login state, directory and transfer type carry over between
 * commands, and m_lastCode takes the final reply code to the log.
 */
#include "sim/FtpSession.h"

#include "sim/FtpFileSource.h"
#include "sim/SimLog.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <vector>

namespace {

constexpr size_t kMaxLine = 1024;

std::string upper(std::string text)
{
    // std::toupper() needs a value in unsigned char range; bytes above 127 could be negative as
    // plain char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// Gives each line feed a carriage return unless it already has one: "a\nb" becomes "a\r\nb", and
// "a\r\nb" stays as it is.
std::string toAscii(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 32);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            out += '\r';
        out += bytes[i];
    }
    return out;
}

// "h1,h2,h3,h4,p1,p2" of PORT.
bool parsePortArgument(const std::string& text, std::string* host, long* port)
{
    std::vector<long> numbers;
    std::stringstream in(text);
    std::string piece;
    while (std::getline(in, piece, ',')) {
        if (piece.empty() || piece.size() > 3 || !std::all_of(piece.begin(), piece.end(), ::isdigit))
            return false;
        numbers.push_back(std::stol(piece));
    }
    if (numbers.size() != 6 || std::any_of(numbers.begin(), numbers.end(), [](long n) { return n > 255; }))
        return false;
    *host = std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." + std::to_string(numbers[2]) + "." +
        std::to_string(numbers[3]);
    *port = numbers[4] * 256 + numbers[5];
    return *port > 0;
}

}  // namespace

FtpSession::FtpSession(Socket control, const FtpFileSource& files, SimLog& log, FtpSessionLimits limits)
    : m_control(std::move(control))
    , m_files(files)
    , m_log(log)
    , m_limits(limits)
{
    m_peer = m_control.peerAddress();
    m_control.setSendTimeout(limits.data);
}

void FtpSession::interrupt()
{
    // Set before the shutdown, so that run(), once its read ends, sees the flag and leaves without
    // a 421 reply.
    m_interrupted = true;
    m_control.shutdown();
}

// The result says whether the control connection still takes data. command() passes a failure on,
// and run() then ends the session.
bool FtpSession::reply(int code, const std::string& text)
{
    m_lastCode = code;
    return m_control.sendAll(std::to_string(code) + " " + text + "\r\n");
}

void FtpSession::log(const std::string& verb, const std::string& argument, int code, const std::string& extra)
{
    std::string line = "FTP " + m_peer + " " + verb;
    if (!argument.empty())
        line += " " + argument;
    line += " -> " + std::to_string(code);
    if (!extra.empty())
        line += " " + extra;
    m_log.line(line);
}

void FtpSession::run()
{
    if (!reply(220, "Miravel simulated terminal FTP service ready"))
        return;
    while (!m_interrupted) {
        const auto line = m_control.readLine(m_limits.idle, kMaxLine);
        if (!line) {
            if (!m_interrupted && m_control.valid())
                reply(421, "Closing the connection (idle, too long a line, or closed)");
            return;
        }
        // "retr /a b.jpg" gives RETR and "/a b.jpg": the first blank splits, so later ones stay in
        // the argument. With no blank, find() returns npos and substr() takes the whole line.
        const size_t blank = line->find(' ');
        const std::string verb = upper(line->substr(0, blank));
        const std::string argument = blank == std::string::npos ? std::string() : line->substr(blank + 1);
        if (!command(verb, argument))
            return;
    }
}

// Builds an absolute path without ".", ".." or doubled slashes. From "/face", "../x//1.jpg" gives
// "/x/1.jpg"; an empty argument gives the current directory.
std::string FtpSession::resolve(const std::string& argument) const
{
    std::vector<std::string> parts;
    auto addPieces = [&parts](const std::string& path) {
        std::stringstream in(path);
        std::string piece;
        while (std::getline(in, piece, '/')) {
            if (piece.empty() || piece == ".")
                continue;
            if (piece == "..") {
                // At the root ".." has nothing to remove and is ignored, so the result cannot
                // climb above "/".
                if (!parts.empty())
                    parts.pop_back();
            } else {
                parts.push_back(piece);
            }
        }
    };
    if (argument.empty() || argument[0] != '/')
        addPieces(m_cwd);
    addPieces(argument);
    std::string out;
    for (const auto& p : parts)
        out += "/" + p;
    return out.empty() ? "/" : out;
}

bool FtpSession::setActive(const std::string& host, long port)
{
    // Data goes only back to the machine on the control connection, never to a third party.
    if (host != m_peer) {
        // The refusal is answered here, so the callers send a reply of their own only when this
        // returns true.
        reply(500, "Illegal PORT command: data connections go to the control connection's address only");
        return false;
    }
    // The latest command wins: a listener left from an earlier PASV is closed.
    m_passive.close();
    m_activeTarget = std::make_pair(host, static_cast<uint16_t>(port));
    return true;
}

// Uses up the target or listener it finds, so each transfer needs a new PORT, EPRT, PASV or EPSV
// before it.
Socket FtpSession::openData(std::string* error)
{
    if (m_activeTarget) {
        const auto target = *m_activeTarget;
        m_activeTarget.reset();
        return Socket::connectTo(target.first, target.second, m_control.localAddress(), m_limits.data, error);
    }
    if (m_passive.valid()) {
        Socket listener = std::move(m_passive);
        const auto deadline = std::chrono::steady_clock::now() + m_limits.data;
        while (std::chrono::steady_clock::now() < deadline && !m_interrupted) {
            // Waiting in slices of 200 ms lets the loop notice an interrupt or the deadline. A
            // connection from another address is dropped and the wait goes on.
            Socket data = listener.accept(std::chrono::milliseconds(200));
            if (data.valid() && data.peerAddress() == m_peer)
                return data;
        }
        *error = "no data connection arrived";
        return {};
    }
    *error = "use PORT or PASV first";
    return {};
}

// The result is about the control connection, not the file: after a 425 or 426 that was sent, it
// is true and the session goes on.
bool FtpSession::transfer(const std::string& bytes, const std::string& what)
{
    const std::string payload = m_binary ? bytes : toAscii(bytes);
    if (!reply(150,
               std::string("Opening ") + (m_binary ? "BINARY" : "ASCII") + " mode data connection for " + what + " (" +
                   std::to_string(payload.size()) + " bytes)"))
        return false;
    std::string error;
    Socket data = openData(&error);
    if (!data.valid())
        return reply(425, "Cannot open data connection: " + error);
    data.setSendTimeout(m_limits.data);
    if (!data.sendAll(payload))
        return reply(426, "Connection closed; transfer aborted");
    // In stream mode closing the data connection marks the end of the file, so it comes before the
    // 226.
    data.close();
    return reply(226, "Transfer complete");
}

std::string FtpSession::listing(const std::string& path, bool names) const
{
    std::vector<std::pair<std::string, std::optional<QByteArray>>> entries;
    if (m_files.isDirectory(path)) {
        // Files are read in full, since the source offers no other way to learn a size. For the
        // root the prefix is left empty, so the path is "/name" and not "//name".
        for (const auto& name : m_files.listDirectory(path)) {
            if (!name.empty() && name.back() == '/')
                entries.emplace_back(name.substr(0, name.size() - 1), std::nullopt);
            else
                entries.emplace_back(name, m_files.readFile((path == "/" ? "" : path) + "/" + name));
        }
    } else if (auto file = m_files.readFile(path)) {
        entries.emplace_back(path.substr(path.rfind('/') + 1), file);
    }
    std::string out;
    for (const auto& [name, file] : entries) {
        if (names)
            out += name + "\r\n";
        else if (file)
            out +=
                "-r--r--r--   1 ftp      ftp      " + std::to_string(file->size()) + " Jan  1 00:00 " + name + "\r\n";
        else
            out += "dr-xr-xr-x   2 ftp      ftp             0 Jan  1 00:00 " + name + "\r\n";
    }
    return out;
}

bool FtpSession::command(const std::string& verb, const std::string& argument)
{
    // Keeps the password text out of the log line.
    const std::string shown = verb == "PASS" ? std::string() : argument;
    bool open = true;
    std::string extra;
    auto answer = [&](int code, const std::string& text) { open = reply(code, text) && open; };

    static const char* const kBeforeLogin[] = {"USER", "PASS", "QUIT", "SYST", "FEAT", "NOOP", "OPTS"};
    const bool allowed =
        m_loggedIn || std::find(std::begin(kBeforeLogin), std::end(kBeforeLogin), verb) != std::end(kBeforeLogin);
    if (!allowed) {
        answer(530, "Please login with USER and PASS");
    } else if (verb == "USER") {
        if (argument == "anonymous" || argument == "ftp") {
            m_userGiven = true;
            m_loggedIn = false;
            answer(331, "Anonymous login ok, send any password");
        } else {
            answer(530, "Only anonymous login is allowed");
        }
    } else if (verb == "PASS") {
        if (!m_userGiven) {
            answer(503, "Login with USER first");
        } else {
            m_loggedIn = true;
            answer(230, "Login successful");
        }
    } else if (verb == "QUIT") {
        // Returns false to end the session, so it writes its log line itself; the one at the end
        // is not reached.
        reply(221, "Goodbye");
        log(verb, shown, 221);
        return false;
    } else if (verb == "SYST") {
        answer(215, "UNIX Type: L8");
    } else if (verb == "FEAT") {
        // A multi-line reply opens with "211-" and ends with "211 ". It bypasses reply(), so
        // m_lastCode is set by hand for the log.
        open = m_control.sendAll("211-Features:\r\n EPRT\r\n EPSV\r\n PASV\r\n SIZE\r\n UTF8\r\n211 End\r\n");
        m_lastCode = 211;
    } else if (verb == "OPTS") {
        if (upper(argument) == "UTF8 ON")
            answer(200, "UTF8 mode is always on");
        else
            answer(501, "Option not understood");
    } else if (verb == "NOOP") {
        answer(200, "NOOP ok");
    } else if (verb == "PWD" || verb == "XPWD") {
        // A quote inside the path is doubled, as the path stands in quotes: /a"b is sent as
        // "/a""b".
        std::string quoted;
        for (const char c : m_cwd)
            quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        answer(257, "\"" + quoted + "\" is the current directory");
    } else if (verb == "CWD" || verb == "XCWD" || verb == "CDUP" || verb == "XCUP") {
        const bool up = verb == "CDUP" || verb == "XCUP";
        if (!up && argument.empty()) {
            answer(501, "CWD needs a directory name");
        } else {
            const std::string target = resolve(up ? std::string("..") : argument);
            if (m_files.isDirectory(target)) {
                m_cwd = target;
                answer(250, "Directory changed to " + target);
            } else {
                answer(550, "No such directory: " + target);
            }
        }
    } else if (verb == "TYPE") {
        const std::string type = upper(argument);
        if (type == "I" || type == "L 8") {
            m_binary = true;
            answer(200, "Switching to Binary mode");
        } else if (type == "A" || type == "A N") {
            m_binary = false;
            answer(200, "Switching to ASCII mode");
        } else {
            answer(504, "Type not supported");
        }
    } else if (verb == "MODE") {
        answer(upper(argument) == "S" ? 200 : 504, upper(argument) == "S" ? "Mode S ok" : "Only stream mode");
    } else if (verb == "STRU") {
        answer(upper(argument) == "F" ? 200 : 504, upper(argument) == "F" ? "Structure F ok" : "Only file structure");
    } else if (verb == "PORT") {
        std::string host;
        long port = 0;
        if (!parsePortArgument(argument, &host, &port))
            answer(501, "Syntax error in PORT argument");
        else if (setActive(host, port))
            answer(200, "PORT command successful");
    } else if (verb == "EPRT") {
        // |1|127.0.0.1|5282|
        std::vector<std::string> parts;
        if (argument.size() > 2) {
            const char d = argument[0];
            std::string current;
            for (size_t i = 1; i < argument.size(); ++i) {
                if (argument[i] == d) {
                    parts.push_back(current);
                    current.clear();
                } else {
                    current += argument[i];
                }
            }
        }
        if (parts.size() != 3)
            answer(501, "Syntax error in EPRT argument");
        else if (parts[0] != "1")
            answer(522, "Network protocol not supported, use (1)");
        else {
            char* end = nullptr;
            const long port = std::strtol(parts[2].c_str(), &end, 10);
            if (parts[2].empty() || *end != '\0' || port <= 0 || port > 65535)
                answer(501, "Syntax error in EPRT argument");
            else if (setActive(parts[1], port))
                answer(200, "EPRT command successful");
        }
    } else if (verb == "PASV" || verb == "EPSV") {
        if (verb == "EPSV" && !argument.empty() && argument != "1" && upper(argument) != "ALL") {
            answer(522, "Network protocol not supported, use (1)");
        } else {
            std::string error;
            // openData() looks at the active target first, so an old PORT would otherwise win over
            // this listener.
            m_activeTarget.reset();
            m_passive = Socket::listenOn(m_control.localAddress(), 0, &error, 1);
            if (!m_passive.valid()) {
                answer(425, "Cannot open passive connection: " + error);
            } else if (verb == "EPSV") {
                answer(229, "Entering Extended Passive Mode (|||" + std::to_string(m_passive.localPort()) + "|)");
            } else {
                std::string address = m_control.localAddress();
                std::replace(address.begin(), address.end(), '.', ',');
                // Sent as two bytes: 5282 becomes 20,162, since 20 * 256 + 162 = 5282.
                const uint16_t port = m_passive.localPort();
                answer(227,
                       "Entering Passive Mode (" + address + "," + std::to_string(port / 256) + "," +
                           std::to_string(port % 256) + ").");
            }
        }
    } else if (verb == "SIZE") {
        const std::string path = resolve(argument);
        // resolve() turns an empty argument into the current directory, so a missing name is
        // caught here. In ASCII mode the size counts the added carriage returns, to match what
        // RETR sends: "a\nb" is 4, not 3.
        const auto file = argument.empty() ? std::nullopt : m_files.readFile(path);
        if (!file)
            answer(550, "No such file: " + path);
        else
            answer(213, std::to_string(m_binary ? file->size() : toAscii(file->toStdString()).size()));
    } else if (verb == "RETR") {
        const std::string path = resolve(argument);
        const auto file = argument.empty() ? std::nullopt : m_files.readFile(path);
        if (!file) {
            answer(550, "No such file: " + path);
        } else {
            open = transfer(file->toStdString(), path);
            // The stored size, logged next to the final code, even when the transfer failed or
            // ASCII mode sent more bytes.
            extra = "(" + std::to_string(file->size()) + " bytes)";
        }
    } else if (verb == "LIST" || verb == "NLST") {
        // "-la /face" leaves "/face", and "-a" alone leaves an empty text, which lists the current
        // directory.
        std::string target = argument;
        if (!target.empty() && target[0] == '-')  // "LIST -a" and the like: options are ignored
            target = target.find(' ') == std::string::npos ? std::string() : target.substr(target.find(' ') + 1);
        const std::string path = resolve(target);
        if (!m_files.isDirectory(path) && !m_files.readFile(path))
            answer(550, "No such file or directory: " + path);
        else
            open = transfer(listing(path, verb == "NLST"), path);
    } else if (verb == "ABOR") {
        // Commands are handled one at a time, so a transfer is over before ABOR is read.
        answer(225, "No transfer to abort");
    } else {
        answer(502, "Command not implemented");
    }
    log(verb, shown, m_lastCode, extra);
    return open;
}

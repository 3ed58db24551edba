/*
 * Turns the command line into a SimOptions value, starting from the defaults in the struct and
 * overwriting a field for each option met. parse walks the arguments once; small lambdas fetch the
 * value after an option, check it and store it. The first error ends the walk with a message and
 * no options. When an option is repeated, the last value wins.
 */
#include "sim/SimOptions.h"

#include <cmath>
#include <cstdlib>

namespace {

// Accepts a decimal number from 0 to 65535 that fills the whole text, so "80x" is refused. 0
// passes; binding to it lets the system choose a free port.
std::optional<uint16_t> portValue(const std::string& text)
{
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // strtol leaves end on the terminator for an empty text too, so emptiness needs its own test.
    // A number too large for long comes back as LONG_MAX or LONG_MIN and fails the range test.
    if (text.empty() || *end != '\0' || value < 0 || value > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

// Seconds, fractions allowed, as milliseconds.
std::optional<std::chrono::milliseconds> secondsValue(const std::string& text)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Written as !(value >= 0) so that NaN, for which every ordering comparison is false, is
    // refused along with negative numbers. The upper bound shuts out infinity and keeps the
    // product below at 1e10 or less, well within long long.
    if (text.empty() || *end != '\0' || !(value >= 0) || value > 1e7)
        return std::nullopt;
    // Rounded to the nearest millisecond: "0.25" gives 250 and "0.0004" gives 0.
    return std::chrono::milliseconds(static_cast<long long>(std::llround(value * 1000)));
}

}  // namespace

std::optional<SimOptions> SimOptions::parse(const std::vector<std::string>& args, std::string* error)
{
    SimOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        // Takes the next argument as it stands, even when it begins with dashes, and sets the
        // error when there is none. The lambdas below therefore return false without a message of
        // their own when it gives nothing.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) {
                *error = name + " needs a value";
                return std::nullopt;
            }
            // Moves the loop's own index past the value, so the next round starts at the following
            // option. name is a reference to the option's element and keeps its text for later
            // error messages.
            return args[++i];
        };
        // Writes the target only after the value has passed the check; seconds and text below keep
        // to the same rule and likewise return false with the error set.
        auto port = [&](uint16_t& target) {
            const auto text = value();
            if (!text)
                return false;
            const auto p = portValue(*text);
            if (!p) {
                *error = name + ": not a port number: " + *text;
                return false;
            }
            target = *p;
            return true;
        };
        auto seconds = [&](std::chrono::milliseconds& target) {
            const auto text = value();
            if (!text)
                return false;
            const auto v = secondsValue(*text);
            if (!v) {
                *error = name + ": not a number of seconds: " + *text;
                return false;
            }
            target = *v;
            return true;
        };
        auto text = [&](std::string& target) {
            const auto v = value();
            if (!v)
                return false;
            target = *v;
            return true;
        };

        // Stays true for the plain switches, which take no value. --help and --version do not end
        // the walk, so a faulty option after them still makes parse fail.
        bool ok = true;
        if (name == "--help" || name == "-h")
            o.help = true;
        else if (name == "--version")
            o.version = true;
        else if (name == "--host")
            ok = text(o.host);
        else if (name == "--lan-port")
            ok = port(o.lanPort);
        else if (name == "--ftp-port")
            ok = port(o.ftpPort);
        else if (name == "--cloud-port")
            ok = port(o.cloudPort);
        else if (name == "--tcp-port")
            ok = port(o.tcpPort);
        else if (name == "--password")
            ok = text(o.password);
        else if (name == "--device-key")
            ok = text(o.deviceKey);
        else if (name == "--cloud")
            o.cloud = true;
        else if (name == "--app-id")
            ok = text(o.appId);
        else if (name == "--app-key")
            ok = text(o.appKey);
        else if (name == "--app-secret")
            ok = text(o.appSecret);
        else if (name == "--signature-window") {
            // Read through the millisecond parser and then cut down to whole seconds: "2.7"
            // becomes 2700 ms and is stored as 2.
            std::chrono::milliseconds window{};
            ok = seconds(window);
            o.signatureWindow = std::chrono::duration_cast<std::chrono::seconds>(window);
        } else if (name == "--tcp-server")
            o.tcpServer = true;
        else if (name == "--heartbeat-interval")
            ok = seconds(o.heartbeatInterval);
        else if (name == "--record-interval")
            ok = seconds(o.recordInterval);
        else if (name == "--latency-ms") {
            const auto v = value();
            // Digits only, so signs, blanks and fractions are refused, and six at most, which
            // means std::stol below can neither throw nor overflow. A missing value makes v empty;
            // its message was already set by value(), hence the separate test of v before writing
            // another.
            ok = v && !v->empty() && v->size() <= 6 && v->find_first_not_of("0123456789") == std::string::npos;
            if (ok)
                o.latency = std::chrono::milliseconds(std::stol(*v));
            else if (v)
                *error = name + ": not a number of milliseconds from 0 to 999999: " + *v;
        } else if (name == "--callback-timeout")
            ok = seconds(o.callbackTimeout);
        else if (name == "--allow-remote-callbacks")
            o.allowRemoteCallbacks = true;
        else {
            *error = "unknown option " + name + " (see miravel-sim --help)";
            return std::nullopt;
        }
        if (!ok)
            return std::nullopt;
    }
    // Tested after the loop because only the final value counts. The default is not empty, so this
    // happens only when --device-key was given an empty text.
    if (o.deviceKey.empty()) {
        *error = "--device-key must not be empty";
        return std::nullopt;
    }
    return o;
}

// The defaults are typed into this text and not read from the SimOptions fields, so a change to a
// default or an option has to be made here as well.
std::string SimOptions::usage()
{
    return R"(miravel-sim: a simulated face-recognition terminal for demos, training and tests.

Usage: miravel-sim [OPTION ...]

  --host ADDR                address of every service (default 127.0.0.1)
  --lan-port N               terminal HTTP interface (default 8090)
  --ftp-port N               photo FTP service (default 8010)
  --password PASS            terminal password (default: the factory_password setting, 12345678;
                             MIRAVEL_FACTORY_PASSWORD keeps it out of the process list)
  --device-key KEY           serial number reported by getDeviceKey (default 84E0F42000000001)
  --heartbeat-interval SEC   heartbeat period once a heartbeat URL is set (default 5, 0 = none)
  --record-interval SEC      post a recognition record every SEC seconds (default 0 = only on demand)
  --callback-timeout SEC     connect and read limit of each callback post (default 5)
  --latency-ms N             wait N ms before each reply of the HTTP interface (default 0)
  --allow-remote-callbacks   accept callback URLs outside 127.0.0.0/8 (default: loopback only)
  --cloud                    also serve the cloud platform interface
  --cloud-port N             its port (default 8006)
  --app-id ID                the only application id accepted (default: any)
  --app-key KEY              application key (default sim-app-key)
  --app-secret SECRET        application secret (default sim-app-secret)
  --signature-window SEC     accepted age of an auth timestamp (default 300, 0 = not checked)
  --tcp-server               also serve the TCP record link
  --tcp-port N               its port (default 9921)
  --help                     this text
  --version                  the version of Miravel this simulator belongs to

While running, type on stdin:
  record [PERSONID]   a recognition now (a registered person when none is named)
  card [PERSONID]     an IC card recognition now
  heartbeat           a heartbeat now
  status              counts of persons, faces and records
  quit                stop
SIGUSR1 triggers a recognition as "record" does; SIGINT and SIGTERM stop the simulator.
)";
}

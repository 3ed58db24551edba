#pragma once

#include "client/TerminalPorts.h"
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Everything the simulated terminal can be told at start; the command line fills it, tests set it directly.
struct SimOptions {
    std::string host = "127.0.0.1";
    uint16_t lanPort = TerminalPorts::kLan;
    uint16_t ftpPort = TerminalPorts::kFtp;
    uint16_t cloudPort = 8006;
    uint16_t tcpPort = 9921;
    std::string password;  // empty: the factory password setting
    std::string deviceKey = "84E0F42000000001";

    bool cloud = false;
    std::string appId;  // empty: any application id
    std::string appKey = "sim-app-key";
    std::string appSecret = "sim-app-secret";
    std::chrono::seconds signatureWindow{300};  // 0: the auth timestamp is not checked
    bool tcpServer = false;

    std::chrono::milliseconds heartbeatInterval{5000};  // 0: no heartbeats
    std::chrono::milliseconds recordInterval{0};  // 0: recognitions only on demand
    std::chrono::milliseconds callbackTimeout{5000};
    std::chrono::milliseconds latency{0};  // added before each LAN reply, like a network's round trip
    std::chrono::milliseconds ftpIdleTimeout{300000};
    std::chrono::milliseconds ftpDataTimeout{30000};
    bool allowRemoteCallbacks = false;
    size_t maxRecords = 10000;  // oldest records go first beyond this

    bool help = false;
    bool version = false;

    // Parses the arguments after the program name; nullopt with `error` set on a usage error.
    static std::optional<SimOptions> parse(const std::vector<std::string>& args, std::string* error);
    static std::string usage();
};

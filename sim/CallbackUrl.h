#pragma once

#include <cstdint>
#include <optional>
#include <string>

// An http:// callback address as the terminal posts to it.
struct CallbackUrl {
    std::string host;
    uint16_t port = 80;
    std::string path = "/";  // with its query, if any

    // nullopt with `error` set when the text is not an http URL with a host.
    static std::optional<CallbackUrl> parse(const std::string& text, std::string* error);
    // 127.0.0.0/8 as numbers, or "localhost". Names are not resolved: a name could point anywhere.
    bool isLoopback() const;
};

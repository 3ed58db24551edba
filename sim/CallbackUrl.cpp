#include "sim/CallbackUrl.h"

#include <arpa/inet.h>
#include <cstdlib>

std::optional<CallbackUrl> CallbackUrl::parse(const std::string& text, std::string* error)
{
    const std::string scheme = "http://";
    if (text.compare(0, scheme.size(), scheme) != 0) {
        *error = "only http:// callback URLs are supported";
        return std::nullopt;
    }
    const std::string rest = text.substr(scheme.size());
    const size_t slash = rest.find_first_of("/?");
    const std::string authority = rest.substr(0, slash);
    CallbackUrl url;
    if (slash != std::string::npos)
        url.path = rest[slash] == '/' ? rest.substr(slash) : "/" + rest.substr(slash);
    // User info and bracketed IPv6 hosts can contain colons themselves, so they are refused before
    // the search for the port's colon.
    if (authority.find('@') != std::string::npos || authority.find('[') != std::string::npos) {
        *error = "the callback URL's host must be an IPv4 address or localhost";
        return std::nullopt;
    }
    const size_t colon = authority.find(':');
    url.host = authority.substr(0, colon);
    if (colon != std::string::npos) {
        const std::string portText = authority.substr(colon + 1);
        char* end = nullptr;
        // The end check refuses text such as "80x", and the range check comes before the value is
        // narrowed to 16 bits. With no colon the port keeps its default.
        const long port = std::strtol(portText.c_str(), &end, 10);
        if (portText.empty() || *end != '\0' || port <= 0 || port > 65535) {
            *error = "the callback URL's port is not a port number";
            return std::nullopt;
        }
        url.port = static_cast<uint16_t>(port);
    }
    if (url.host.empty()) {
        *error = "the callback URL has no host";
        return std::nullopt;
    }
    return url;
}

bool CallbackUrl::isLoopback() const
{
    if (host == "localhost")
        return true;
    in_addr address{};
    if (inet_pton(AF_INET, host.c_str(), &address) != 1)
        return false;
    return (ntohl(address.s_addr) >> 24) == 127;
}

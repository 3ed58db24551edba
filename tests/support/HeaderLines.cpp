/*
 * Splits an HTTP message head into name and value pairs, kept in arrival order with duplicates,
 * and looks names up without regard to case.
 */
#include "tests/support/HeaderLines.h"

#include <algorithm>
#include <strings.h>

namespace HeaderLines {

List parse(const std::string& head)
{
    List headers;
    // Starting at the first line end skips the request or status line; a head without one gives an
    // empty list.
    size_t lineEnd = head.find("\r\n");
    while (lineEnd != std::string::npos) {
        const size_t start = lineEnd + 2;
        // Advanced before the colon test, so the continue below cannot loop forever. The last line
        // has no line end and runs to the end of head.
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        size_t valueStart = colon + 1;
        while (valueStart < line.size() && line[valueStart] == ' ')
            ++valueStart;
        headers.emplace_back(line.substr(0, colon), line.substr(valueStart));
    }
    return headers;
}

// An empty value looks the same as a missing header here; has() tells them apart.
std::string value(const List& headers, const std::string& name)
{
    for (const auto& [key, text] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return text;
    return {};
}

bool has(const List& headers, const std::string& name)
{
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return strcasecmp(h.first.c_str(), name.c_str()) == 0; });
}

}  // namespace HeaderLines

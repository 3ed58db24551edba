#pragma once

#include <string>
#include <utility>
#include <vector>

// The header lines of an HTTP message as the test peers and probes read them.
namespace HeaderLines {

using List = std::vector<std::pair<std::string, std::string>>;

// The "Name: value" lines of `head` (the message head without its blank line) after the first line; lines
// without a colon are left out, blanks after the colon dropped.
List parse(const std::string& head);
// The first value of `name`, compared without case; empty when absent.
std::string value(const List& headers, const std::string& name);
bool has(const List& headers, const std::string& name);

}  // namespace HeaderLines

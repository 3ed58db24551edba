#pragma once

#include <QString>

#include <span>
#include <string_view>

// Every setting Miravel reads, with its kind, default, allowed values and meaning. AppSettings answers only
// for keys found here, so a key is added to this table (and to the README's settings table) before it is read.
namespace SettingsTable {

enum class Kind {
    Integer,  // a whole number within [min, max]
    Text,  // any text, or one of `allowed` (compared without case) when that is given
    Flag,  // 1/0, true/false, yes/no, on/off
    DataFile,  // a path; the default is a file name in the data folder
};

struct Row {
    std::string_view key;
    Kind kind = Kind::Text;
    std::string_view defaultValue;
    int min = 0;
    int max = 0;
    std::string_view allowed;  // "a|b|c" for a Text key limited to those values
    std::string_view meaning;
};

std::span<const Row> rows();

// The row of `key`, or nullptr for a key Miravel does not have.
const Row* find(const QString& key);

}  // namespace SettingsTable

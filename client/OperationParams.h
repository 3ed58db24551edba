#pragma once

#include <QHash>
#include <QString>
#include <variant>
#include <vector>

// The parameters of the client's operations as data, shared by the LAN and cloud tables and the catalog.

enum class ParamKind {
    Text,
    Int32,
    Int64,
    UInt16,  // 0 to 65535 (the cloud device settings)
    Byte,
    Bool,
    OutText,
    Ipv4,  // text that is empty or an IPv4 address in the one accepted form (base/Ipv4Address)
};

struct ParamSpec {
    QString name;  // the parameter's name as the code spells it ("persongId", "geteway")
    ParamKind kind = ParamKind::Text;
    QString field;  // wire name when it differs from the parameter's name (LAN operations)
};

using ArgValue = std::variant<QString, qint64, bool>;
using InArgs = std::vector<ArgValue>;  // the in-parameters, in order
using OutArgs = std::vector<QString*>;  // the out-parameters, in order

// An argument as it goes on the wire: text unchanged, integers in decimal, booleans as "-1" / "0".
QString argWireText(const ArgValue& value);

// Read an in-argument as the type its parameter declares.
const QString& argText(const InArgs& in, size_t index);
qint64 argInteger(const InArgs& in, size_t index);

// An index by name over a table that lives as long as the program; each table keeps one of its own.
template <typename Entry, typename Table> QHash<QString, const Entry*> indexByName(const Table& table)
{
    QHash<QString, const Entry*> index;
    for (const Entry& entry : table)
        index.insert(entry.name, &entry);
    return index;
}

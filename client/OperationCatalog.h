#pragma once

#include <QHash>
#include <QString>
#include <functional>
#include <variant>
#include <vector>

class TFaceClient;

// The client's operations described as data, so that the command line, its help and the tests are driven
// by the same list as the client itself.

enum class ParamKind { Text, Int32, Int64, Byte, Bool, OutText };

struct ParamSpec {
    QString name;        // the parameter's name as the code spells it ("persongId", "geteway")
    ParamKind kind = ParamKind::Text;
    QString field;       // wire name when it differs from the parameter's name (LAN operations)
};

using ArgValue = std::variant<QString, qint64, bool>;
using InArgs = std::vector<ArgValue>;     // the in-parameters, in order
using OutArgs = std::vector<QString*>;    // the out-parameters, in order

struct OperationEntry {
    QString name;                    // without the "Offline_" prefix: "openDoor", "findRecords", "CreateDevice"
    std::vector<ParamSpec> params;   // in declaration order, out-parameters included
    std::function<bool(TFaceClient&, const InArgs&, const OutArgs&)> invoke;
};

// Every operation of the client, LAN and cloud.
const std::vector<OperationEntry>& operationCatalog();
const OperationEntry* findOperation(const QString& name);

// The parts of the catalog; each lives beside the operations it describes.
std::vector<OperationEntry> lanCatalogEntries();
std::vector<OperationEntry> cloudCatalogEntries();

// An argument as it goes on the wire: text unchanged, integers in decimal, booleans as "-1" / "0".
QString argWireText(const ArgValue& value);

// An operation table's entry by name, through an index built once per table.
template <typename Operation>
const Operation* findByName(const std::vector<Operation>& table, const QString& name)
{
    static const QHash<QString, const Operation*> index = [&table] {
        QHash<QString, const Operation*> map;
        for (const Operation& op : table)
            map.insert(op.name, &op);
        return map;
    }();
    return index.value(name, nullptr);
}

// The same for a name the code itself spells: an unknown one is a programming error.
template <typename Operation>
const Operation& requireByName(const std::vector<Operation>& table, const QString& name)
{
    const Operation* op = findByName(table, name);
    Q_ASSERT_X(op, "requireByName", "unknown operation");
    return *op;
}

// Helpers for entries: read an in-argument as the type its parameter declares.
const QString& argText(const InArgs& in, size_t index);
qint64 argInteger(const InArgs& in, size_t index);
bool argFlag(const InArgs& in, size_t index);

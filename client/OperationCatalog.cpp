/*
 * Builds the table of named operations once and finds entries in it by name. The LAN and cloud
 * tables are wrapped into calls of runLan and runCloud, while DownloadImg, auth and
 * disBindingDevice have entries of their own that pick arguments by position. Each entry is then
 * wrapped by checked, so integer ranges are tested however the caller filled the InArgs.
 */
#include "client/OperationCatalog.h"

#include "client/CloudOperation.h"
#include "client/FaceClient.h"
#include "client/LanOperation.h"

#include <QHash>
#include <limits>

namespace {

// The range a bounded integer kind takes; false for the other kinds.
bool rangeOf(ParamKind kind, qint64& min, qint64& max)
{
    switch (kind) {
    case ParamKind::Int32:
        min = std::numeric_limits<qint32>::min();
        max = std::numeric_limits<qint32>::max();
        return true;
    case ParamKind::UInt16:
        min = 0;
        max = 0xFFFF;
        return true;
    case ParamKind::Byte:
        min = 0;
        max = 0xFF;
        return true;
    // Int64 ends up here too: the argument is already a qint64, so there is nothing to narrow.
    default:
        return false;
    }
}

// Every entry checks its numbers against their kinds before the typed call, which would narrow them.
OperationEntry checked(OperationEntry entry)
{
    // The parameters are copied because the entry still publishes its own list; the old invoke is
    // moved into the wrapper that replaces it.
    entry.invoke = [params = entry.params, invoke = std::move(entry.invoke)](TFaceClient& client, const InArgs& in,
                                                                             const OutArgs& out) {
        // Counts in-parameters only, as OutText has no slot in InArgs. With parameters Text,
        // OutText, Int32, the integer is at index 1.
        size_t index = 0;
        for (const ParamSpec& param : params) {
            if (param.kind == ParamKind::OutText)
                continue;
            qint64 min = 0, max = 0;
            if (rangeOf(param.kind, min, max) && index < in.size()) {
                const qint64 value = argInteger(in, index);
                // A UInt16 given 70000 stops here; narrowed to 16 bits it would become 4464. The
                // message goes to both rltMsg and the outcome.
                if (value < min || value > max) {
                    client.rltMsg =
                        QStringLiteral("%1 takes %2 to %3, not %4").arg(param.name).arg(min).arg(max).arg(value);
                    return CallOutcome::refusal(client.rltMsg);
                }
            }
            ++index;
        }
        return invoke(client, in, out);
    };
    return entry;
}

std::vector<OperationEntry> buildCatalog()
{
    using K = ParamKind;
    std::vector<OperationEntry> entries;
    for (const LanOperation& op : lanOperations()) {
        // op is captured by reference, so the table's elements must stay in place as long as the
        // catalog is used. The cloud entries below rely on the same.
        entries.push_back({op.name, op.params, [&op](TFaceClient& client, const InArgs& in, const OutArgs& out) {
                               return client.runLan(op, in, out);
                           }});
    }
    entries.push_back({"DownloadImg",
                       {{"ftpUrl", K::Text}, {"ASourceFile", K::Text}, {"ADestFile", K::Text}},
                       [](TFaceClient& client, const InArgs& in, const OutArgs&) {
                           return client.runDownload(argText(in, 0), argText(in, 1), argText(in, 2));
                       }});

    // auth takes the instance's version and application id unless given its own.
    entries.push_back({"auth",
                       {{"versionNo", K::Text}, {"appId", K::Text}},
                       [](TFaceClient& client, const InArgs& in, const OutArgs&) {
                           const QString& version = argText(in, 0);
                           const QString& application = argText(in, 1);
                           // An omitted argument arrives as empty text, so omitting it and passing
                           // "" have the same effect. The client's fields are read at call time.
                           return client.runAuth(version.isEmpty() ? client.versionNo : version,
                                                 application.isEmpty() ? client.appId : application);
                       }});
    for (const CloudOperation& op : cloudOperations()) {
        entries.push_back({op.name, op.params, [&op](TFaceClient& client, const InArgs& in, const OutArgs& out) {
                               return client.runCloud(op, in, out);
                           }});
    }
    entries.push_back(
        {"disBindingDevice", {{"deviceKey", K::Text}}, [](TFaceClient& client, const InArgs& in, const OutArgs&) {
             // Nothing is returned by this call, so the outcome carries the text it leaves in
             // rltMsg.
             client.disBindingDevice(argText(in, 0));
             return CallOutcome::refusal(client.rltMsg);
         }});
    // Done in one pass at the end, so an entry added above is covered without further work.
    for (OperationEntry& entry : entries)
        entry = checked(std::move(entry));
    return entries;
}

}  // namespace

const std::vector<OperationEntry>& operationCatalog()
{
    // Built on first use and const from then on, so pointers to its entries stay valid.
    static const std::vector<OperationEntry> catalog = buildCatalog();
    return catalog;
}

const OperationEntry* findOperation(const QString& name)
{
    // Points into the catalog's own elements. The lookup is exact, including case.
    static const QHash<QString, const OperationEntry*> index = indexByName<OperationEntry>(operationCatalog());
    return index.value(name, nullptr);
}

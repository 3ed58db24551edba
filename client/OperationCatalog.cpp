#include "OperationCatalog.h"

#include <QHash>

const std::vector<OperationEntry>& operationCatalog()
{
    static const std::vector<OperationEntry> catalog = [] {
        std::vector<OperationEntry> all = lanCatalogEntries();
        for (OperationEntry& entry : cloudCatalogEntries())
            all.push_back(std::move(entry));
        return all;
    }();
    return catalog;
}

const OperationEntry* findOperation(const QString& name)
{
    static const QHash<QString, const OperationEntry*> byName = [] {
        QHash<QString, const OperationEntry*> map;
        for (const OperationEntry& entry : operationCatalog())
            map.insert(entry.name, &entry);
        return map;
    }();
    return byName.value(name, nullptr);
}

const QString& argText(const InArgs& in, size_t index)
{
    return std::get<QString>(in.at(index));
}

qint64 argInteger(const InArgs& in, size_t index)
{
    return std::get<qint64>(in.at(index));
}

bool argFlag(const InArgs& in, size_t index)
{
    return std::get<bool>(in.at(index));
}

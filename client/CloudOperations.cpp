#include "OperationCatalog.h"

// The cloud platform's operations join the catalog here.
std::vector<OperationEntry> cloudCatalogEntries()
{
    return {};
}

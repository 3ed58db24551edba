#pragma once

#include "client/CallOutcome.h"
#include "client/OperationParams.h"

#include <QString>
#include <functional>
#include <vector>

class TFaceClient;

// The client's operations by name, above the client and its tables: what the command line, its help, batch
// lines, plan steps and the tests call. Each entry runs the typed operation it names.
struct OperationEntry {
    QString name;  // without the "Offline_" prefix: "openDoor", "findRecords", "CreateDevice"
    std::vector<ParamSpec> params;  // in declaration order, out-parameters included
    std::function<CallOutcome(TFaceClient&, const InArgs&, const OutArgs&)> invoke;
};

// Every operation of the client, LAN and cloud.
const std::vector<OperationEntry>& operationCatalog();
// The entry of `name`; null for a name the catalog does not hold, in every build type.
const OperationEntry* findOperation(const QString& name);

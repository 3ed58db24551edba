#pragma once

#include <QString>
#include <QStringList>

class TFaceClient;
struct OperationEntry;

// Runs one catalog operation from "--NAME VALUE" arguments and prints its outcome as one line of JSON:
// {"outcome":true,"rltMsg":"...","out":{"reData":"..."}}. Returns the exit status: 0 outcome true,
// 1 outcome false, 2 usage error (message on stderr).
int runOperationCommand(TFaceClient& client, const OperationEntry& entry, const QStringList& arguments);

// The help text: global options, then each operation with its parameters.
QString operationsHelp();

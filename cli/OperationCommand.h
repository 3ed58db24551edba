#pragma once

#include "cli/CtlOptions.h"
#include "client/OperationCall.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>

class TFaceClient;
struct OperationEntry;

// Sets up a client from the settings and the global options: limits, terminal, cloud fields, and the token
// gate's messages on stderr.
void configureClient(TFaceClient& client, const CtlOptions& options);

// Batch mode: one operation per line of `in` as JSON, {"op":"findRecords","args":{...},"id":7}, with an optional
// "ip" and "pass" that switch the terminal for this line and the ones after it. Prints one line per operation,
// in order, {"id":7,"outcome":true,"rltMsg":"...","out":{...}}; a line that cannot run gives "outcome":false
// with "error" and the batch goes on. Returns 0 when every outcome was true, else 1. In the reply form the whole
// reply is printed once as a JSON value, {"id":7,"outcome":true,"reply":{...},"out":{...}}, with the
// out-parameters that repeat it left out (see the README's "Batch output").
int runOperationBatch(TFaceClient& client, std::FILE* in, std::FILE* out,
                      CtlOptions::BatchForm form = CtlOptions::BatchForm::Escaped);

// The call that "--NAME VALUE" arguments give for `entry`; nullopt after a usage error on stderr.
std::optional<OperationCall> operationCallFromArguments(const OperationEntry& entry, const QStringList& arguments);

// Prints a call's outcome as one line of JSON and returns the exit status (see runOperationCommand).
int printOperationResult(const CallOutcome& result);

// Runs one catalog operation from "--NAME VALUE" arguments and prints its outcome as one line of JSON:
// {"outcome":true,"rltMsg":"...","out":{"reData":"..."}}. Returns the exit status: 0 outcome true,
// 1 outcome false, 2 usage error (message on stderr).
int runOperationCommand(TFaceClient& client, const OperationEntry& entry, const QStringList& arguments);

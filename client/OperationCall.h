#pragma once

#include "client/CallOutcome.h"
#include "client/OperationParams.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

class TFaceClient;

// One named operation with its arguments as text: a line of miravelctl's batch mode, a step of a fleet plan,
// a row of the history that can be sent again. The names are the catalog's (operation without "Offline_",
// parameter names as the code spells them).
struct OperationCall {
    QString op;
    QList<QPair<QString, QString>> args;  // in the order given; out-parameters may be given a start value
};

// Reads {"op":"findRecords","args":{"persongId":"10001","length":20,...}}: argument values as JSON strings,
// numbers (integral) or booleans; other members are left to the caller. nullopt with `error` set otherwise.
std::optional<OperationCall> operationCallFromJson(const QJsonObject& object, QString* error);

// Runs the call on `client`. Arguments not given take their kind's zero value; out-parameters given a start
// value keep it unless written. A call that cannot be sent comes back with its usage error, nothing sent. Never
// throws, except the cloud token gate's SilentAbort.
CallOutcome runOperationCall(TFaceClient& client, const OperationCall& call);

// Why `text` is no value for `param` (its kind's range or form), or empty text when it is one.
QString argumentError(const ParamSpec& param, const QString& text);

// Strict decimal integer within [min, max].
std::optional<qint64> parseDecimal(const QString& text, qint64 min, qint64 max);

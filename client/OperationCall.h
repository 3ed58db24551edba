#pragma once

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

// Why a call did not succeed, so that callers can tell a fault worth retrying from a refusal.
enum class CallFault {
    None,  // the outcome is true
    Usage,  // not sent: unknown operation or parameter, a value of the wrong kind
    Transport,  // no usable reply arrived (refused, unreachable, timed out, cancelled)
    Refused,  // a reply arrived and the terminal or platform said no, or the reply was unusable
};

struct CallResult {
    bool outcome = false;
    QString rltMsg;
    QByteArray rltMsgUtf8;  // rltMsg as UTF-8 when the client kept it so (the whole reply), else empty
    QList<QPair<QString, QString>> out;  // every out-parameter, in declaration order
    QList<QByteArray> outUtf8;  // beside `out`: its value as UTF-8 when the client kept it so, else null
    CallFault fault = CallFault::Usage;
    QString error;  // with CallFault::Usage: why nothing was sent
};

// Reads {"op":"findRecords","args":{"persongId":"10001","length":20,...}}: argument values as JSON strings,
// numbers (integral) or booleans; other members are left to the caller. nullopt with `error` set otherwise.
std::optional<OperationCall> operationCallFromJson(const QJsonObject& object, QString* error);

// Runs the call on `client`. Arguments not given take their kind's zero value. Never throws, except the
// cloud token gate's SilentAbort.
CallResult runOperationCall(TFaceClient& client, const OperationCall& call);

// Why `text` is no value for `param` (its kind's range or form), or empty text when it is one.
QString argumentError(const ParamSpec& param, const QString& text);

// Strict decimal integer within [min, max].
std::optional<qint64> parseDecimal(const QString& text, qint64 min, qint64 max);

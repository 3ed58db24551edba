#pragma once

#include "client/OperationCall.h"
#include "history/HistoryEntry.h"

#include <QString>
#include <QStringList>
#include <optional>

// A remembered exchange made ready to be sent again. The history keeps no secret and no whole picture, so
// those arguments must be given again before the call can go out.
struct RepeatPlan {
    OperationCall call;  // the arguments as kept
    QString target;  // the terminal's address or the cloud root the row went to
    bool cloud = false;
    QStringList secrets;  // argument names kept as "***"
    QStringList payloads;  // argument names kept as a picture's size and digest

    // Gives `name` its value again; false (and nothing changed) when it is not an argument of the call.
    bool supply(const QString& name, const QString& value);
    // True once every secret and payload has been given.
    bool complete() const { return secrets.isEmpty() && payloads.isEmpty(); }
};

namespace HistoryRepeat {

// The plan for `entry`; nullopt with `error` set when it cannot be sent again (an exchange the cloud page
// made by hand, an operation the client no longer has).
std::optional<RepeatPlan> plan(const HistoryEntry& entry, QString* error);

// The Base64 text of a picture file for a payload argument; empty with `error` set when it cannot be read.
QString pictureBase64(const QString& path, QString* error);

}  // namespace HistoryRepeat

#pragma once

#include <QString>

// A step's rltMsg as a person reads it. A terminal's refusal is a JSON reply; what it says is its "msg".
namespace StepMessage {

// The reply's "msg" when `rltMsg` is a JSON object (empty when it has none); any other text as it is.
QString plain(const QString& rltMsg);
// True when `rltMsg` is a JSON reply, i.e. the terminal answered (a refusal rather than a fault on the way).
bool isReply(const QString& rltMsg);
// True when the message is about the password (the terminal refused the one it was given).
bool aboutPassword(const QString& message);

}  // namespace StepMessage

#pragma once

#include <QString>

// A step's rltMsg as a person reads it. A terminal's refusal is a JSON reply; what it says is its "msg".
namespace StepMessage {

// The reply's "msg" when `rltMsg` is a JSON object (empty when it has none); any other text as it is.
QString plain(const QString& rltMsg);
// True when `rltMsg` is a JSON reply, i.e. the terminal answered (a refusal rather than a fault on the way).
bool isReply(const QString& rltMsg);
// True when `rltMsg` is the terminal's refusal of the password it was given: a JSON reply whose "msg" is about
// the password. A fault on the way that merely mentions a password is none.
bool passwordRefusal(const QString& rltMsg);

}  // namespace StepMessage

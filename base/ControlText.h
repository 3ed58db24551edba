#pragma once

#include <QString>

// Texts from outside (a terminal's posted fields) shown to a person: their control characters written out as
// \xNN, so that an escape sequence or a NUL never reaches the operator's terminal or the memo raw.
namespace ControlText {

QString escaped(const QString& text);

}  // namespace ControlText

#pragma once

#include <QString>

// Whether a terminal's refusal (its reply text) says the password was wrong. Terminals lock an account after
// a few wrong passwords, so a run never sends a refused password to the same terminal again.
bool isPasswordRefusal(const QString& rltMsg);

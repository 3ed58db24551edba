#pragma once

#include <exception>

// Raised by the cloud token gate after it has reported its message through the host's hook: the user action
// that started the operation ends quietly. The console's central error handler discards it.
class SilentAbort : public std::exception {
public:
    const char* what() const noexcept override { return "silent abort"; }
};

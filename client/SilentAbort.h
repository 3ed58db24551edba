#pragma once

#include "client/CallOutcome.h"

#include <exception>
#include <utility>

// Raised by the cloud token gate after it has reported its message through the host's hook: the user action
// that started the operation ends quietly. The console's central error handler discards it. It carries the
// gate's own outcome (the failed authentication, if one ran).
class SilentAbort : public std::exception {
public:
    SilentAbort() = default;
    explicit SilentAbort(CallOutcome gate)
        : m_gate(std::move(gate))
    {
    }
    const char* what() const noexcept override { return "silent abort"; }
    const CallOutcome& gate() const { return m_gate; }

private:
    CallOutcome m_gate;
};

#pragma once

#include <QString>
#include <chrono>

// Who holds a listener's port, asked through its GET /metrics: a Miravel listener run by the system service,
// one run by hand (miravelctl listen or a window), or something else (or nobody that answers).
namespace PortHolder {

enum class Kind { Unknown, MiravelCommand, MiravelService };

// `host` "0.0.0.0" (every address) is asked on 127.0.0.1. Waits at most `limit`.
Kind ask(const QString& host, quint16 port, std::chrono::milliseconds limit = std::chrono::milliseconds(1500));

}  // namespace PortHolder

#pragma once

#include <QString>
#include <cstdint>

class QProcess;

// A TCP port free on `host` (an IPv4 address) just now; 0 when none could be bound.
uint16_t freePort(const QString& host);
// Whether something accepts TCP connections on host:port.
bool acceptsConnections(const QString& host, uint16_t port);
// Sends `signal` to the server `process` and waits for it to end; kills it when it does not within 20 s.
void stopServer(QProcess& process, int signal);

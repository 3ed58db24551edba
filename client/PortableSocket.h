#pragma once

#include <QString>
#include <cstdint>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <poll.h>
#include <sys/socket.h>
#endif

// The few places where Windows sockets differ from POSIX ones, behind one name each: the handle type,
// start-up (WSAStartup), closing (closesocket), the error code (WSAGetLastError), blocking mode and poll.
namespace PortableSocket {

#ifdef _WIN32
using Handle = SOCKET;
inline constexpr Handle kInvalid = INVALID_SOCKET;
inline constexpr int kShutdownBoth = SD_BOTH;
inline constexpr int kNoSignal = 0;  // Windows raises no SIGPIPE
using PollEntry = WSAPOLLFD;
#else
using Handle = int;
inline constexpr Handle kInvalid = -1;
inline constexpr int kShutdownBoth = SHUT_RDWR;
inline constexpr int kNoSignal = MSG_NOSIGNAL;
using PollEntry = pollfd;
#endif

// Starts the socket layer once per process (WSAStartup on Windows, nothing elsewhere); false when it failed.
bool startUp();

// A new socket that child processes do not inherit.
Handle open(int family, int type, int protocol);
void close(Handle socket);
bool isValid(Handle socket);

// The last socket error of this thread (errno, or WSAGetLastError on Windows) and its text.
int lastError();
QString errorText(int code);
bool interrupted(int code);  // EINTR: the call is to be repeated
bool inProgress(int code);  // a non-blocking connect has started
int timedOutCode();  // the code a connect that took too long reports

bool setNonBlocking(Handle socket, bool nonBlocking);
int poll(PollEntry* entries, unsigned count, int timeoutMs);

}  // namespace PortableSocket

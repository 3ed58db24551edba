/*
 * Routes socket calls to Winsock or POSIX at compile time, so that callers hold one handle type
 * and one set of error tests. A socket begins at open(), which brings up the socket layer itself,
 * and ends at close(). After a failed call, the code from lastError() is what interrupted(),
 * inProgress() and errorText() take.
 */
#include "client/PortableSocket.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace PortableSocket {

bool startUp()
{
#ifdef _WIN32
    // The static's initialiser runs once, even when threads race to it, and its result is kept:
    // after a failed start every later call returns false too.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
#else
    return true;
#endif
}

Handle open(int family, int type, int protocol)
{
    if (!startUp())
        return kInvalid;
#ifdef _WIN32
    return ::WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
#else
    return ::socket(family, type | SOCK_CLOEXEC, protocol);
#endif
}

void close(Handle socket)
{
    if (!isValid(socket))
        return;
#ifdef _WIN32
    ::closesocket(socket);
#else
    ::close(socket);
#endif
}

bool isValid(Handle socket)
{
    return socket != kInvalid;
}

int lastError()
{
#ifdef _WIN32
    return ::WSAGetLastError();
#else
    return errno;
#endif
}

QString errorText(int code)
{
#ifdef _WIN32
    wchar_t* text = nullptr;
    ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // System messages end in a line break, hence the trim; a code without a message leaves the
    // pointer null and gives the bare number.
    const QString message = text ? QString::fromWCharArray(text).trimmed() : QString::number(code);
    ::LocalFree(text);
    return message;
#else
    return QString::fromLocal8Bit(std::strerror(code));
#endif
}

bool interrupted(int code)
{
#ifdef _WIN32
    return code == WSAEINTR;
#else
    return code == EINTR;
#endif
}

bool inProgress(int code)
{
#ifdef _WIN32
    // Winsock reports a started non-blocking connect as WSAEWOULDBLOCK, where POSIX uses
    // EINPROGRESS.
    return code == WSAEWOULDBLOCK || code == WSAEINPROGRESS;
#else
    return code == EINPROGRESS;
#endif
}

int timedOutCode()
{
#ifdef _WIN32
    return WSAETIMEDOUT;
#else
    return ETIMEDOUT;
#endif
}

bool setNonBlocking(Handle socket, bool nonBlocking)
{
#ifdef _WIN32
    u_long mode = nonBlocking ? 1 : 0;
    return ::ioctlsocket(socket, FIONBIO, &mode) == 0;
#else
    // The current flags are read first so that only O_NONBLOCK changes and the others survive.
    const int flags = ::fcntl(socket, F_GETFL, 0);
    if (flags < 0)
        return false;
    return ::fcntl(socket, F_SETFL, nonBlocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
#endif
}

int poll(PollEntry* entries, unsigned count, int timeoutMs)
{
#ifdef _WIN32
    return ::WSAPoll(entries, count, timeoutMs);
#else
    return ::poll(entries, count, timeoutMs);
#endif
}

}  // namespace PortableSocket

// The TCP record link's line reader, fed through a real loopback connection the input is written into.
#include "intake/TcpLinkSocket.h"

#include <arpa/inet.h>
#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int listener(quint16& port)
{
    static int socket = -1;
    static quint16 boundPort = 0;
    if (socket < 0) {
        socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(socket, 4);
        socklen_t length = sizeof address;
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
        boundPort = ntohs(address.sin_port);
    }
    port = boundPort;
    return socket;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;  // more than the socket buffers hold without a reader
    quint16 port = 0;
    const int server = listener(port);
    QString error;
    const std::shared_ptr<TcpLinkSocket> link = TcpLinkSocket::connectTo(QStringLiteral("127.0.0.1"), port, &error);
    if (!link)
        return 0;
    const int peer = ::accept(server, nullptr, nullptr);
    if (peer < 0)
        return 0;
    size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(peer, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    ::shutdown(peer, SHUT_WR);
    // Small limits as well as the link's own, so that both the length check and the CR LF case are reached.
    for (const int limit : {16384, 8}) {
        while (link->readLine(limit)) { }
    }
    ::close(peer);
    return 0;
}

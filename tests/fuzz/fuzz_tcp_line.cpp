// The TCP record link's line reader, fed through a real loopback connection the input is written into.
#include "intake/TcpLinkSocket.h"
#include "tests/support/LoopbackListener.h"

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One listener for the whole run, which calls in once per input.
LoopbackListener& listener()
{
    static LoopbackListener socket("127.0.0.1", 0, 4);
    return socket;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;  // more than the socket buffers hold without a reader
    LoopbackListener& server = listener();
    const quint16 port = server.port();
    QString error;
    const std::shared_ptr<TcpLinkSocket> link = TcpLinkSocket::connectTo(QStringLiteral("127.0.0.1"), port, &error);
    if (!link)
        return 0;
    const int peer = server.accept();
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

// Posts attendances to a callback listener at a fixed rate over kept-alive connections and counts the
// acknowledged ones (a reply with the listener's success body).
//   bench-forward-load HOST PORT RATE SECONDS CONNECTIONS
// Prints "sent N acknowledged M seconds S rate R".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// HOST must be a dotted IPv4 address, as inet_pton looks up no names. A failed connect closes the
// socket and returns -1; otherwise the caller owns the descriptor and must close it.
int connectTo(const char* host, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, host, &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Reads one reply; true when it is the listener's acknowledgement. `closing` tells a reply that ends the
// connection (the listener's limit of requests per connection).
bool readReply(int fd, std::string& buffer, bool& closing)
{
    // Loops until the buffer holds the headers and the Content-Length bytes after them, since one
    // recv may bring a part of a reply. A reply without that header counts as having no body. A
    // closed connection or a recv error returns false.
    for (;;) {
        const size_t end = buffer.find("\r\n\r\n");
        if (end != std::string::npos) {
            size_t length = 0;
            const size_t at = buffer.find("Content-Length: ");
            if (at != std::string::npos && at < end)
                length = std::strtoul(buffer.c_str() + at + 16, nullptr, 10);
            if (buffer.size() >= end + 4 + length) {
                // A missing header gives npos, the largest size_t, so the comparison is false; a
                // match inside the body lies past `end` and is ignored as well.
                closing = buffer.find("Connection: close") < end;
                const bool ok = buffer.compare(end + 4, length, R"({"result":1,"success":true})") == 0;
                // Bytes received after this reply stay in the buffer for the next call.
                buffer.erase(0, end + 4 + length);
                return ok;
            }
        }
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        buffer.append(chunk, static_cast<size_t>(n));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s HOST PORT RATE SECONDS CONNECTIONS\n", argv[0]);
        return 2;
    }
    const char* host = argv[1];
    const int port = std::atoi(argv[2]);
    const double rate = std::atof(argv[3]);
    const double seconds = std::atof(argv[4]);
    const int connections = std::atoi(argv[5]);
    std::atomic<long> sent{0};
    std::atomic<long> acknowledged{0};
    // The first slot lies 100 ms ahead, which gives the threads time to start and connect.
    const auto start = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    const auto stop = start + std::chrono::duration<double>(seconds);
    std::vector<std::thread> threads;
    for (int c = 0; c < connections; ++c)
        threads.emplace_back([&, c] {
            int fd = connectTo(host, port);
            std::string buffer;
            // Each connection sends every `connections`-th slot of the schedule.
            const auto step = std::chrono::duration<double>(connections / rate);
            for (long k = 0;; ++k) {
                // Due times count from the common start, not from the previous send, so a slow
                // reply doesn't shift later slots: sleep_until returns at once for a past time and
                // the thread catches up. With RATE 1000 and CONNECTIONS 10 the step is 10 ms;
                // connection 3 sends at 3, 13 and 23 ms, and the ten together make 1000 a second.
                const auto due = start +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     step * (static_cast<double>(k) + static_cast<double>(c) / connections));
                if (due >= stop)
                    break;
                std::this_thread::sleep_until(due);
                // A slot whose reconnect fails is skipped and not counted as sent.
                if (fd < 0 && (fd = connectTo(host, port)) < 0)
                    continue;
                const std::string body = "deviceKey=84E0F42A3B6C1D07&personId=P" + std::to_string(c) + "-" +
                    std::to_string(k) + "&time=1700000000000&type=face_0&ip=127.0.23.100";
                const std::string request = "POST /attendance HTTP/1.1\r\nHost: bench\r\nContent-Type: "
                                            "application/x-www-form-urlencoded\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body;
                ++sent;
                bool closing = false;
                // MSG_NOSIGNAL makes a write to a closed connection return an error; a SIGPIPE
                // would end the whole process.
                const bool ok =
                    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size()) &&
                    readReply(fd, buffer, closing);
                if (ok)
                    ++acknowledged;
                // The buffer is emptied with the socket, or bytes left from the old connection
                // would be read as the start of the next reply.
                if (!ok || closing) {
                    ::close(fd);
                    fd = -1;
                    buffer.clear();
                }
            }
            if (fd >= 0)
                ::close(fd);
        });
    for (std::thread& thread : threads)
        thread.join();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("sent %ld acknowledged %ld seconds %.2f rate %.1f\n", sent.load(), acknowledged.load(), took,
                static_cast<double>(acknowledged.load()) / took);
    return 0;
}

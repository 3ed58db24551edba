/*
 * Checks the loopback listener against real sockets: which addresses it refuses, how connections
 * are taken with and without blocking, how stop() ends a wait, and what a port conflict reports.
 * The listeners ask for port 0, apart from the one meant to collide, so the tests need no fixed
 * port.
 */
#include "tests/support/LoopbackListener.h"

#include <future>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// The helper's own tests keep to 127.0.16.0/24.
constexpr const char* kHost = "127.0.16.1";

}  // namespace

class RefusedAddress : public testing::TestWithParam<const char*> { };

TEST_P(RefusedAddress, IsNeverListenedOn)
{
    const LoopbackListener listener(GetParam(), 0);
    EXPECT_FALSE(listener.listening());
    EXPECT_NE(listener.error().find("not a loopback address"), std::string::npos) << listener.error();
}

INSTANTIATE_TEST_SUITE_P(BeyondThisMachine, RefusedAddress,
                         testing::Values("0.0.0.0", "192.0.2.1", "10.0.0.1", "128.0.0.1", "::1", "localhost", ""));

TEST(LoopbackListenerTest, AFreePortTakesConnectionsAndCarriesBytes)
{
    LoopbackListener listener(kHost, 0);
    ASSERT_TRUE(listener.listening()) << listener.error();
    ASSERT_NE(listener.port(), 0);
    EXPECT_FALSE(listener.hasWaiting());
    EXPECT_EQ(listener.acceptWaiting(), -1);  // nothing waits: no blocking

    // One thread can play both ends, because the kernel completes the connection from the backlog
    // before accept() is called.
    const int client = LoopbackListener::dial(kHost, listener.port());
    ASSERT_GE(client, 0);
    ASSERT_EQ(::send(client, "hi", 2, MSG_NOSIGNAL), 2);
    const int server = listener.accept();
    ASSERT_GE(server, 0);
    char read[2] = {};
    // MSG_WAITALL waits for both bytes, even if they arrive separately.
    EXPECT_EQ(::recv(server, read, sizeof read, MSG_WAITALL), 2);
    EXPECT_EQ(std::string(read, 2), "hi");
    ::close(server);
    ::close(client);
}

TEST(LoopbackListenerTest, AWaitingConnectionIsTakenWithoutBlocking)
{
    LoopbackListener listener(kHost, 0);
    ASSERT_TRUE(listener.listening());
    const int client = LoopbackListener::dial(kHost, listener.port());
    ASSERT_GE(client, 0);
    // The kernel completes the handshake on its own; on loopback it is there by the time connect() returns.
    for (int i = 0; i < 100000 && !listener.hasWaiting(); ++i)
        std::this_thread::yield();
    ASSERT_TRUE(listener.hasWaiting());
    const int server = listener.acceptWaiting();
    EXPECT_GE(server, 0);
    // The only connection has been taken, so a second call must return at once.
    EXPECT_EQ(listener.acceptWaiting(), -1);
    ::close(server);
    ::close(client);
}

TEST(LoopbackListenerTest, StopWakesABlockedAccept)
{
    LoopbackListener listener(kHost, 0);
    ASSERT_TRUE(listener.listening());
    // stop() may run before or after the thread reaches accept(), and both orders must give -1.
    // The future is declared after the listener, so it is destroyed first and waits for the
    // thread.
    std::future<int> accepted = std::async(std::launch::async, [&listener] { return listener.accept(); });
    listener.stop();
    EXPECT_EQ(accepted.get(), -1);
    EXPECT_EQ(listener.accept(), -1);
}

TEST(LoopbackListenerTest, ATakenPortIsReportedNotShared)
{
    LoopbackListener first(kHost, 0);
    ASSERT_TRUE(first.listening());
    // Address reuse lets a port be bound again after earlier connections, but not while another
    // socket listens on it.
    const LoopbackListener second(kHost, first.port());
    EXPECT_FALSE(second.listening());
    EXPECT_NE(second.error().find(std::string(kHost) + ":" + std::to_string(first.port())), std::string::npos)
        << second.error();
}

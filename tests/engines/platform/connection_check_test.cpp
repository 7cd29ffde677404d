/*
 * Checks ConnectionCheck::IsOnline against loopback ports that accept, refuse or never answer. The
 * silent port comes from a listener that accepts nothing and whose queue is filled first, which
 * lets the test time both the timeout and the cancel callback.
 */
#include "engines/platform/ConnectionCheck.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

TEST(ConnectionCheck, ReachableAndClosedPorts) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    EXPECT_TRUE(ConnectionCheck::IsOnline("127.0.0.1", server.serverPort(), 1000));
    // Read before closing, because a closed QTcpServer reports port 0.
    const quint16 port = server.serverPort();
    server.close();
    EXPECT_FALSE(ConnectionCheck::IsOnline("127.0.0.1", port, 1000));
}

TEST(ConnectionCheck, GivesUpWhenCancelled) {
    // A listener whose backlog is full: the kernel drops further SYNs, so a connect hangs.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    // The bind left the port at 0, so the kernel chose one; this reads it back.
    socklen_t length = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &length);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, so connect returns at once even when the queue is full. The sockets stay
        // open to keep their places until the checks are done.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        fillers.push_back(fd);
    }
    const quint16 port = ntohs(addr.sin_port);
    // Without a cancel the check waits out its time.
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(ConnectionCheck::IsOnline("127.0.0.1", port, 600, [] { return false; }));
    EXPECT_GE(clock.elapsed(), 550);

    clock.restart();
    // The callback turns true after 200 ms, far ahead of the 30 s limit.
    EXPECT_FALSE(ConnectionCheck::IsOnline("127.0.0.1", port, 30000, [&] { return clock.elapsed() > 200; }));
    EXPECT_LT(clock.elapsed(), 2000);
    for (int fd : fillers)
        ::close(fd);
    ::close(listener);
}

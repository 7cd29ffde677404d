#include "engines/platform/ConnectionCheck.h"

#include <QTcpServer>
#include <gtest/gtest.h>

TEST(ConnectionCheck, ReachableAndClosedPorts) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    EXPECT_TRUE(ConnectionCheck::IsOnline("127.0.0.1", server.serverPort(), 1000));
    const quint16 port = server.serverPort();
    server.close();
    EXPECT_FALSE(ConnectionCheck::IsOnline("127.0.0.1", port, 1000));
}

#include "download/package_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using testing::HasSubstr;

TEST(TestServerStart, AServerThatCannotStartFailsWithItsOwnErrorsAndIsNotLeftHalfStarted)
{
    testutil::UnixServer server;
    EXPECT_FALSE(server.Start(QUENLO_PYTHON, "/nonexistent/missing_server.py"));
    EXPECT_FALSE(server.running());
    EXPECT_EQ(server.port(), 0);
    // The interpreter's own message, and that the server ended rather than kept it waiting.
    EXPECT_THAT(server.failure(), HasSubstr("missing_server.py"));
    EXPECT_THAT(server.failure(), HasSubstr("ended with status 2"));
}

TEST(TestServerStart, AServerThatHasGoneIsStartedAgainByTheNextStart)
{
    testutil::UnixServer server;
    ASSERT_TRUE(server.Start(QUENLO_PYTHON, QUENLO_PACKAGE_SERVER)) << server.failure();
    ASSERT_TRUE(server.Send("QUIT\n"));
    std::string line;
    EXPECT_FALSE(server.ReadLine(line, 20000));  // the server closes its end as it goes
    ASSERT_TRUE(server.Start(QUENLO_PYTHON, QUENLO_PACKAGE_SERVER)) << server.failure();
    ASSERT_TRUE(server.Send("LOG /\n"));
    ASSERT_TRUE(server.ReadLine(line, 20000));
    EXPECT_EQ(line, "END");
}

}  // namespace

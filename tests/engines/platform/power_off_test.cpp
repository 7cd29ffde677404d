#include "engines/platform/PowerOff.h"
#include "support/RequireTool.h"
#include "support/StandInLogin.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

class PowerOffTest : public ::testing::Test {
protected:
    void SetUp() override {
        TUNVIRA_REQUIRE_TOOL("dbus-daemon");
        login = std::make_unique<StandInLogin>();
        ASSERT_TRUE(login->Error().isEmpty()) << login->Error().toStdString();
    }

    // Made anew for each test, so call counts and a set refusal do not carry over.
    std::unique_ptr<StandInLogin> login;
};

TEST_F(PowerOffTest, AsksTheLoginManagerWithoutAskingTheUser) {
    EXPECT_EQ(PowerOff::RequestOn(login->Address(), StandInLogin::Service), QString());
    EXPECT_EQ(login->Calls(), 1);
    EXPECT_FALSE(login->AskedTheUser());
}

TEST_F(PowerOffTest, ReportsARefusalAndAMissingService) {
    login->Refuse(true);
    // The service's own refusal text is passed on; the two failures below need only some text.
    EXPECT_EQ(PowerOff::RequestOn(login->Address(), StandInLogin::Service), "Access denied");
    EXPECT_FALSE(PowerOff::RequestOn(login->Address(), "org.test.nobody").isEmpty());
    EXPECT_FALSE(PowerOff::RequestOn("unix:path=/nonexistent/bus", StandInLogin::Service).isEmpty());
}

} // namespace

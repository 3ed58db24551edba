#include "fleet/StepMessage.h"

#include <gtest/gtest.h>

namespace {

struct RefusalCase {
    const char* rltMsg;
    bool passwordRefusal;
};

class PasswordRefusalTest : public ::testing::TestWithParam<RefusalCase> { };

// Only the terminal's own reply about the password stops a run and asks for the stored password; a fault on
// the way or a reply about something else that merely holds the word does not.
TEST_P(PasswordRefusalTest, OnlyTheTerminalsReplyAboutThePasswordCounts)
{
    EXPECT_EQ(StepMessage::passwordRefusal(QString::fromUtf8(GetParam().rltMsg)), GetParam().passwordRefusal)
        << GetParam().rltMsg;
}

INSTANTIATE_TEST_SUITE_P(Replies, PasswordRefusalTest,
                         ::testing::Values(RefusalCase{R"({"result":0,"msg":"wrong password"})", true},
                                           RefusalCase{R"({"result":0,"msg":"Pass error"})", true},
                                           RefusalCase{R"({"result":0,"msg":"pwd mismatch"})", true},
                                           RefusalCase{R"({"result":0,"msg":"密码错误"})", true},
                                           RefusalCase{R"({"result":0,"msg":"person not found"})", false},
                                           RefusalCase{R"({"result":0,"msg":"passage closed"})", false},
                                           RefusalCase{R"({"result":0,"password":"x","msg":"bad photo"})", false},
                                           RefusalCase{"connection refused while sending the password", false},
                                           RefusalCase{"wrong password", false}, RefusalCase{"", false}));

}  // namespace

/*
 * Checks how a CallOutcome classifies one finished call: done, refused, unanswered or never sent.
 * The parameterised test runs each table row through runOperationCall with a real TFaceClient,
 * against a ScriptedPeer that holds the row's reply or an address with no listener, then compares
 * the outcome's answers and its rebuilt text with the row. The second group skips the network and
 * fills outcomes by hand, so that the word matching can be tried on many messages.
 */
#include "client/CallOutcome.h"
#include "client/FaceClient.h"
#include "client/OperationCall.h"
#include "tests/support/ScriptedPeer.h"

#include <gtest/gtest.h>

// The outcome's questions, asked of real exchanges with a scripted terminal on a loopback address of its own.
namespace {

constexpr const char* kTerminal = "127.0.10.60";
constexpr const char* kNobody = "127.0.10.61";  // nothing listens there

std::string s(const QString& text)
{
    return text.toStdString();
}

// One row of the table. The initialisers are positional, so the six flags must stay in the order
// ok, noReply, unsent, refused, passwordRefused, absent; swapping two bools here would still
// compile and silently change what the rows expect.
struct OutcomeCase {
    const char* name;
    const char* reply;  // null: the call goes to an address where nothing listens
    OperationCall call;
    bool ok;
    bool noReply;
    bool unsent;
    bool refused;
    bool passwordRefused;
    bool absent;
    // This and rltMsg are compared as prefixes, so a fault's text may go on after "Connection
    // refused". An empty string therefore accepts whatever text comes.
    const char* words;
    const char* rltMsg;
    const char* reData;  // the out-parameter's value afterwards; null when the operation has none
};

class OutcomeQuestions : public ::testing::TestWithParam<OutcomeCase> { };

OperationCall call(const char* op, QList<QPair<QString, QString>> args = {})
{
    return OperationCall{QString::fromLatin1(op), std::move(args)};
}

}  // namespace

TEST_P(OutcomeQuestions, AnswerFromThePartsOfTheExchange)
{
    const OutcomeCase& c = GetParam();
    ScriptedPeer peer(kTerminal, 8090);
    if (c.reply)
        peer.queueJson(c.reply);
    TFaceClient client;
    client.Offline_initialize(QString::fromLatin1(c.reply ? kTerminal : kNobody), QStringLiteral("pw"));
    const CallOutcome outcome = runOperationCall(client, c.call);

    EXPECT_EQ(outcome.ok, c.ok) << c.name;
    EXPECT_EQ(outcome.noReply(), c.noReply) << c.name;
    // Shares the noReply column: in each row both questions must give the same answer.
    EXPECT_EQ(outcome.transportFault(), c.noReply) << c.name;
    EXPECT_EQ(outcome.unsent(), c.unsent) << c.name;
    EXPECT_EQ(outcome.refused(), c.refused) << c.name;
    EXPECT_EQ(outcome.passwordRefused(), c.passwordRefused) << c.name;
    EXPECT_EQ(outcome.absent(), c.absent) << c.name;
    EXPECT_EQ(s(outcome.words()).substr(0, std::string(c.words).size()), c.words) << c.name;
    // The text the client leaves in rltMsg is the one the outcome rebuilds.
    EXPECT_EQ(s(outcome.rltMsgText()), s(client.rltMsg)) << c.name;
    EXPECT_EQ(s(outcome.rltMsgText()).substr(0, std::string(c.rltMsg).size()), c.rltMsg) << c.name;
    // Null skips the check, while "" demands that reData is listed and empty, as in the refused
    // getDeviceKey row.
    if (c.reData) {
        ASSERT_EQ(outcome.out.size(), 1) << c.name;
        EXPECT_EQ(s(outcome.out[0].first), "reData") << c.name;
        EXPECT_EQ(s(outcome.outText(QStringLiteral("reData"))), c.reData) << c.name;
    }
    if (c.unsent) {
        EXPECT_TRUE(peer.requests().empty()) << c.name;
        EXPECT_EQ(outcome.startedUtcMs, 0) << c.name;
    } else {
        // A failed connection counts as started too, so the transport fault row needs a time here.
        // The duration may be 0, since a loopback exchange can end within a millisecond.
        EXPECT_LT(0, outcome.startedUtcMs) << c.name;
        EXPECT_LE(0, outcome.durationMs) << c.name;
    }
}

// The rows differ in where the call ends. A usage error stops before sending and is neither
// refused nor unanswered; a reply that is not JSON did arrive, so it counts as refused. For
// getDeviceKey the rltMsg is the whole reply body, for personCreate just its msg.
INSTANTIATE_TEST_SUITE_P(
    Table, OutcomeQuestions,
    ::testing::Values(
        OutcomeCase{"transport fault", nullptr, call("openDoor"), false, true, false, false, false, false,
                    "Connection refused", "Connection refused", nullptr},
        OutcomeCase{"refusal with a password msg", R"({"success":false,"msg":"wrong password"})", call("getDeviceKey"),
                    false, false, false, true, true, false, "wrong password",
                    R"({"success":false,"msg":"wrong password"})", ""},
        OutcomeCase{"refusal in Chinese", R"({"success":false,"msg":"密码错误"})", call("openDoor"), false, false,
                    false, true, true, false, "密码错误", R"({"success":false,"msg":"密码错误"})", nullptr},
        OutcomeCase{"absent", R"({"success":false,"msg":"person 10001 not found"})",
                    call("findPerson", {{QStringLiteral("id"), QStringLiteral("10001")}}), false, false, false, true,
                    false, true, "person 10001 not found", R"({"success":false,"msg":"person 10001 not found"})", ""},
        OutcomeCase{"absent in Chinese", R"({"success":false,"msg":"人员不存在"})",
                    call("findFace", {{QStringLiteral("personId"), QStringLiteral("7")}}), false, false, false, true,
                    false, true, "人员不存在", R"({"success":false,"msg":"人员不存在"})", ""},
        OutcomeCase{"a word that only looks like one", R"({"success":false,"msg":"passage closed"})", call("openDoor"),
                    false, false, false, true, false, false, "passage closed",
                    R"({"success":false,"msg":"passage closed"})", nullptr},
        OutcomeCase{"success with out values", R"({"success":true,"msg":"ok","data":"84E0F420000000AA"})",
                    call("getDeviceKey"), true, false, false, false, false, false, "ok",
                    R"({"success":true,"msg":"ok","data":"84E0F420000000AA"})", "84E0F420000000AA"},
        OutcomeCase{"success that reports only its msg", R"({"success":true,"msg":"person made","data":{"id":"g1"}})",
                    call("personCreate", {{QStringLiteral("id"), QStringLiteral("1")}}), true, false, false, false,
                    false, false, "person made", "person made", nullptr},
        OutcomeCase{"usage error", nullptr, call("openDoor", {{QStringLiteral("nonsense"), QStringLiteral("1")}}),
                    false, false, true, false, false, false, "openDoor has no parameter --nonsense", "", nullptr},
        OutcomeCase{"unusable reply", "not json at all", call("openDoor"), false, false, false, true, false, false, "",
                    "", nullptr}));

// The password judgement reads the terminal's own msg only: a fault on the way or a reply about something else
// that merely holds the word does not count.
TEST(OutcomeJudgements, PasswordAndAbsenceAreReadFromTheTerminalsMsg)
{
    struct Case {
        const char* msg;
        bool password;
        bool absent;
    };
    // "Pass error" counts as a password message and "passage closed" does not, so a plain search
    // for "pass" would fail here.
    for (const Case& c :
         {Case{"wrong password", true, false}, Case{"Pass error", true, false}, Case{"pwd mismatch", true, false},
          Case{"密码错误", true, false}, Case{"person not found", false, true},
          Case{"record does not exist", false, true}, Case{"No such face", false, true},
          Case{"未找到人员", false, true}, Case{"passage closed", false, false}, Case{"bad photo", false, false},
          Case{"", false, false}}) {
        CallOutcome refused;
        refused.replied = true;
        refused.message = QString::fromUtf8(c.msg);
        EXPECT_EQ(refused.passwordRefused(), c.password) << c.msg;
        EXPECT_EQ(refused.absent(), c.absent) << c.msg;
        // The same words as a fault's text, or in a reply that said yes, are no refusal at all.
        CallOutcome fault = CallOutcome::unanswered(QString::fromUtf8(c.msg));
        EXPECT_FALSE(fault.passwordRefused()) << c.msg;
        EXPECT_FALSE(fault.absent()) << c.msg;
        // Only ok changes on the same object, so a true answer before and a false one after show
        // that success alone rules both judgements out.
        refused.ok = true;
        EXPECT_FALSE(refused.passwordRefused()) << c.msg;
        EXPECT_FALSE(refused.absent()) << c.msg;
    }
    // Built from a text without a terminal's reply: it is a refusal, but its words are not the
    // terminal's, so they say nothing about the password.
    const CallOutcome problem = CallOutcome::refusal(QStringLiteral("wrong password"));
    EXPECT_TRUE(problem.refused());
    EXPECT_FALSE(problem.passwordRefused());
}

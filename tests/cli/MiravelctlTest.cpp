#include "tests/support/ProgramRun.h"
#include "tests/support/ScriptedPeer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {

constexpr const char* kTerminal = "127.0.0.3";

struct CtlRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

CtlRun miravelctl(const QStringList& arguments,
                  const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    const ProgramRun run = runProgram(QString::fromUtf8(MIRAVELCTL_PATH), arguments, env);
    return {run.exitCode, run.out, run.err};
}

class Miravelctl : public ::testing::Test {
protected:
    void SetUp() override { peer = std::make_unique<ScriptedPeer>(kTerminal, 8090); }
    std::unique_ptr<ScriptedPeer> peer;
};

}  // namespace

TEST_F(Miravelctl, OpenDoorPrintsTheOutcomeAsOneJsonLineAndExitsZero)
{
    const CtlRun run = miravelctl({"--ip", kTerminal, "--pass", "x", "openDoor"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.toStdString(), "{\"outcome\":true,\"rltMsg\":\"{\\\"success\\\":true}\",\"out\":{}}\n");
    EXPECT_EQ(peer->lastRequest().target, "/device/openDoorControl");
    EXPECT_EQ(peer->lastRequest().body, "pass=x");
}

TEST_F(Miravelctl, PasswordFromTheEnvironmentAndOutParametersWithTheirFinalValues)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MIRAVEL_PASS", "from env");
    peer->queueJson("{\"success\":true,\"data\":\"SN0001\"}");
    const CtlRun run = miravelctl({"--ip", kTerminal, "getDeviceKey"}, env);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(peer->lastRequest().target, "/getDeviceKey?pass=from%20env");
    EXPECT_EQ(run.json().value("out").toObject().value("reData").toString().toStdString(), "SN0001");
}

TEST_F(Miravelctl, FalseOutcomeExitsOneAndAnOutParameterKeepsItsStartingValue)
{
    peer->queueJson("{\"success\":false,\"msg\":\"wrong password\"}");
    const CtlRun run = miravelctl(
        {"--ip", kTerminal, "--pass", "x", "setPassword", "--oldPass", "a", "--newPass", "b", "--reData", "keep"});
    EXPECT_EQ(run.exitCode, 1);
    const QJsonObject json = run.json();
    EXPECT_FALSE(json.value("outcome").toBool());
    EXPECT_EQ(json.value("rltMsg").toString().toStdString(), "{\"success\":false,\"msg\":\"wrong password\"}");
    EXPECT_EQ(json.value("out").toObject().value("reData").toString().toStdString(), "keep");
    EXPECT_EQ(peer->lastRequest().body, "pass=x&oldPass=a&newPass=b");
}

TEST_F(Miravelctl, UnreachableTerminalIsAFalseOutcomeWithTheReason)
{
    const CtlRun run = miravelctl({"--ip", "127.0.0.251", "--connect-timeout-ms", "2000", "restartDevice"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.json().value("rltMsg").toString().contains("Connection refused")) << run.out.toStdString();
}

TEST(MiravelctlUsage, ErrorsExitTwoWithAMessageAndSendNothing)
{
    struct Case {
        QStringList arguments;
        const char* message;
    } cases[] = {
        {{"--ip", "127.0.0.3", "noSuchOperation"}, "unknown operation"},
        {{"--ip", "127.0.0.3", "setPassword", "--bogus", "1"}, "no parameter --bogus"},
        {{"--ip", "127.0.0.3", "setPassword", "--oldPass"}, "needs a value"},
        {{"--ip", "127.0.0.3", "setScreenOrt", "--orientation", "two"}, "decimal integer"},
        {{"--ip", "127.0.0.3", "setScreenOrt", "--orientation", "99999999999"}, "decimal integer"},
        {{"--read-timeout-ms", "soon", "openDoor"}, "whole number"},
        {{"--frobnicate", "openDoor"}, "unknown option"},
        {{}, "usage"},
    };
    for (const Case& c : cases) {
        const CtlRun run = miravelctl(c.arguments);
        EXPECT_EQ(run.exitCode, 2) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
}

TEST(MiravelctlUsage, HelpListsEveryOperationWithItsParameters)
{
    const CtlRun run = miravelctl({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    for (const char* expected : {"openDoor", "restartDevice", "reset [--reData out text]", "SetTime", "getDeviceKey",
                                 "setPassword [--oldPass text] [--newPass text] [--reData out text]",
                                 "findRecords [--persongId text] [--length int32]"})
        EXPECT_TRUE(run.out.contains(expected)) << expected;
}

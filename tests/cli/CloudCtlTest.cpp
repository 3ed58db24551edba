/*
 * Runs miravelctl's cloud operations as a separate process against a scripted platform on a
 * loopback address. A run first needs an application ID, then sends an auth request, and only
 * after a token comes back sends the operation itself. Each test stops at one of these stages and
 * checks the exit status, the output and how many requests got through.
 */
#include "tests/support/ProgramRun.h"
#include "tests/support/ScriptedPeer.h"

#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// miravelctl runs every cloud operation from the catalog; the token gate ends it with status 3.
namespace {

constexpr const char* kPlatform = "127.0.0.52";

struct CtlRun {
    int status = -1;
    QString out;
    QString err;
};

CtlRun miravelctl(const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // An inherited secret is removed, so the one passed on the command line is the only one in
    // play.
    environment.remove(QStringLiteral("MIRAVEL_APP_SECRET"));
    environment.insert(QStringLiteral("MIRAVEL_SETTINGS"), QStringLiteral("/nonexistent/miravel.ini"));
    const ProgramRun run = runProgram(QStringLiteral(MIRAVELCTL_PATH), arguments, environment);
    EXPECT_NE(run.exitCode, -1);
    return {run.exitCode, QString::fromUtf8(run.out), QString::fromUtf8(run.err)};
}

class CloudCtl : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port; baseUrl() then supplies the address for --url-root.
    void SetUp() override { peer = std::make_unique<ScriptedPeer>(kPlatform, 0); }
    QStringList cloud(const QStringList& rest) const
    {
        // Leaves out --app-id, so a test has to add it in front of the operation name or run
        // without one.
        return QStringList{"--url-root", QString::fromStdString(peer->baseUrl()), "--app-key", "K", "--app-secret",
                           "S"} +
            rest;
    }
    std::unique_ptr<ScriptedPeer> peer;
};

}  // namespace

TEST_F(CloudCtl, EmptyAppIdStopsWithStatus3AndTheMessageOnStderr)
{
    const CtlRun run = miravelctl(cloud({"CreateDevice", "--deviceKey", "DK"}));
    EXPECT_EQ(run.status, 3);
    // The command line speaks English, the gate's message too.
    EXPECT_NE(run.err.indexOf(QStringLiteral("No application ID (APP_ID) of the face platform is set yet")), -1)
        << run.err.toStdString();
    // Han matches Chinese characters, so any untranslated piece of the message fails here.
    EXPECT_FALSE(run.err.contains(QRegularExpression(QStringLiteral("\\p{Han}")))) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    EXPECT_EQ(peer->requests().size(), 0u);
}

TEST_F(CloudCtl, RefusedAuthStopsWithStatus3)
{
    peer->queueJson("{\"result\":0,\"msg\":\"wrong key\"}");
    const CtlRun run = miravelctl(cloud({"--app-id", "APP1", "QueryPerson", "--guid", "PG"}));
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.indexOf(QStringLiteral("Authentication failed: wrong key")), -1) << run.err.toStdString();
    // Only the auth request went out; QueryPerson itself was not sent.
    ASSERT_EQ(peer->requests().size(), 1u);
    EXPECT_EQ(peer->requests()[0].target, "/v1/APP1/auth");
}

TEST_F(CloudCtl, OperationRunsAfterAuthAndPrintsItsOutcome)
{
    // Replies are used in the order they are queued: the first answers auth with the token, the
    // second answers CreatePhoto.
    peer->queueJson("{\"result\":1,\"msg\":\"ok\",\"data\":\"TOK\"}");
    peer->queueJson("{\"result\":1,\"msg\":\"made\",\"data\":{\"guid\":\"IMG1\"}}");
    const CtlRun run =
        miravelctl(cloud({"--app-id", "APP1", "CreatePhoto", "--userGuid", "PG", "--img", "abc", "--imgType", "1"}));
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.trimmed().toStdString(),
              "{\"outcome\":true,\"rltMsg\":\"made\","
              "\"out\":{\"imgGuid\":\"IMG1\",\"reData\":\"{\\\"guid\\\":\\\"IMG1\\\"}\"}}");
    ASSERT_EQ(peer->requests().size(), 2u);
    // The token from the auth reply is sent in the body, and userGuid and imgType go out under the
    // names guid and type.
    EXPECT_EQ(peer->requests()[1].body, "versionNo=v1&appId=APP1&token=TOK&guid=PG&img=abc&type=1");
    // The token is not printed.
    EXPECT_EQ(run.out.indexOf("TOK"), -1);
}

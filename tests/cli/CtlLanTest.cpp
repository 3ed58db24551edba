/*
 * Runs the built miravelctl as a child process and checks both ends of each LAN operation: the
 * request that reached the peer and the JSON object printed on stdout. A test starts its peer on
 * the loopback address, prepares the reply or the file to serve, runs the command through runCtl
 * and then compares exit status, request and output. The reply has to be queued before the command
 * starts, since the peer answers while it runs.
 */
#include "tests/support/FtpServerProcess.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScriptedPeer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

// LAN operations from the shell: the built miravelctl against a scripted terminal (8090) and a real FTP
// server (8010), both on a loopback address of this binary's own.
namespace {

namespace fs = std::filesystem;

constexpr const char* kTerminal = "127.0.0.13";

struct CtlRun {
    int status = -1;
    std::string out;
    QJsonObject json;  // stdout parsed
};

CtlRun runCtl(const std::vector<std::string>& args)
{
    QStringList arguments;
    for (const std::string& arg : args)
        arguments.append(QString::fromStdString(arg));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A password set in the tester's shell would otherwise be picked up by runs that give no
    // --pass.
    environment.remove(QStringLiteral("MIRAVEL_PASS"));
    const ProgramRun program = runProgram(QString::fromUtf8(MIRAVELCTL), arguments, environment);
    CtlRun run;
    run.status = program.exitCode;
    run.out = program.out.toStdString();
    // Output that is not a JSON object parses to an empty QJsonObject, so a later look-up yields
    // an undefined value and the outcome reads as false.
    run.json = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
    return run;
}

std::string text(const QJsonValue& value)
{
    return value.toString().toStdString();
}

}  // namespace

TEST(CtlLan, FindRecordsSendsTheRecordQueryAndPrintsTheDataObject)
{
    ScriptedPeer peer(kTerminal, 8090);
    peer.queueJson("{\"data\": {\"pageInfo\": {\"total\": 0}, \"records\": []}, \"success\": true}");
    const CtlRun run = runCtl({"--ip", kTerminal, "--pass", "pw", "findRecords", "--persongId", "10001", "--length",
                               "20", "--index", "0", "--startTime", "0", "--endTime", "0"});
    EXPECT_EQ(run.status, 0) << run.out;
    ASSERT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(peer.lastRequest().method, "GET");
    // The option is spelled --persongId but the query key is personId; zero times are sent too,
    // not dropped as unset.
    EXPECT_EQ(peer.lastRequest().target, "/findRecords?pass=pw&personId=10001&length=20&index=0&startTime=0&endTime=0");
    EXPECT_TRUE(run.json.value("outcome").toBool()) << run.out;
    EXPECT_EQ(text(run.json.value("out").toObject().value("reData")), "{\"pageInfo\":{\"total\":0},\"records\":[]}");
}

TEST(CtlLan, SetConfigTurnsTypedArgumentsIntoTheConfigObject)
{
    ScriptedPeer peer(kTerminal, 8090);
    peer.queueJson("{\"data\":{},\"success\":true}");
    const CtlRun run = runCtl({"--ip", kTerminal, "--pass", "pw", "setConfig", "--companyName", "门口", "--isReboot",
                               "true", "--recStrangerTimesThreshold", "3", "--ttsModStrangerType", "100",
                               "--ttsModType", "100", "--delayTimeForCloseDoor", "500"});
    EXPECT_EQ(run.status, 0) << run.out;
    ASSERT_EQ(peer.requests().size(), 1u);
    const std::string body = peer.lastRequest().body;
    // rfind with position 0 matches at the start alone. This is an ASSERT because substr(15) below
    // cuts off exactly this 15-character prefix and would throw on a shorter body.
    ASSERT_EQ(body.rfind("pass=pw&config=", 0), 0u) << body;
    const QJsonObject config =
        QJsonDocument::fromJson(QByteArray::fromPercentEncoding(QByteArray::fromStdString(body.substr(15)))).object();
    // Six settings were given but the object carries 24 keys, so those left out on the command
    // line are sent as well.
    EXPECT_EQ(config.size(), 24);
    EXPECT_EQ(config.value("companyName"), QJsonValue("门口"));
    EXPECT_EQ(config.value("isReboot"), QJsonValue(true));
    EXPECT_EQ(config.value("recStrangerTimesThreshold"), QJsonValue("3"));
    // The same input 100 becomes a string here and a number for ttsModType: the JSON type follows
    // the parameter, not the look of the argument.
    EXPECT_EQ(config.value("ttsModStrangerType"), QJsonValue("100"));
    EXPECT_EQ(config.value("ttsModType"), QJsonValue(100));
    EXPECT_EQ(config.value("delayTimeForCloseDoor"), QJsonValue(500));
    EXPECT_EQ(text(run.json.value("out").toObject().value("reData")), "{}");
}

TEST(CtlLan, ArgumentOfTheWrongTypeIsAUsageError)
{
    const CtlRun run = runCtl({"--ip", kTerminal, "findRecords", "--length", "twenty"});
    EXPECT_EQ(run.status, 2);
}

TEST(CtlLan, DownloadImgFetchesThePhotoOrPrintsTheServersRefusal)
{
    const fs::path root = fs::temp_directory_path() / ("miravel-ctl-ftp-" + std::to_string(::getpid()));
    fs::create_directories(root / "a");
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the server can serve it.
    std::ofstream(root / "a/b.jpg", std::ios::binary) << "photo b";
    FtpServerProcess server(kTerminal, root.string());
    ASSERT_EQ(server.startError(), "");

    const fs::path dest = root / "local";
    fs::create_directories(dest);
    // The host in the URL is a mere "h"; the file still comes from the server at the --ip address,
    // which finds a/b.jpg under its root.
    const CtlRun ok = runCtl({"--ip", kTerminal, "DownloadImg", "--ftpUrl", "ftp://h/a/b.jpg", "--ASourceFile", "b.jpg",
                              "--ADestFile", (dest / "b.jpg").string()});
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_TRUE(ok.json.value("outcome").toBool()) << ok.out;
    std::stringstream got;
    got << std::ifstream(dest / "b.jpg", std::ios::binary).rdbuf();
    EXPECT_EQ(got.str(), "photo b");

    const CtlRun missing = runCtl({"--ip", kTerminal, "DownloadImg", "--ftpUrl", "ftp://h/a/c.jpg", "--ASourceFile",
                                   "c.jpg", "--ADestFile", (dest / "c.jpg").string()});
    EXPECT_EQ(missing.status, 1) << missing.out;
    EXPECT_EQ(text(missing.json.value("rltMsg")), "550 No such file or directory.");
    // A refused download must not leave an empty or partial file at the destination.
    EXPECT_FALSE(fs::exists(dest / "c.jpg"));
    fs::remove_all(root);
}

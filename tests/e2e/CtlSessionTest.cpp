/*
 * Runs the miravelctl program once per step against a SimTerminal living in the test process, and
 * judges the steps by exit code, by the printed JSON and, where it matters, by the simulator's own
 * state. The fixture starts the terminal before the test and stops it afterwards; ctl() adds the
 * address and a password to a command and returns the outcome as a CtlRun. The steps build on one
 * another, so their order counts: the person comes before its face, the face before the download,
 * and the password change before the calls that rely on it.
 */
#include "sim/RequestFields.h"
#include "sim/SimLog.h"
#include "sim/SimTerminal.h"
#include "sim/TerminalState.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestPictures.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

// A scripted commissioning session with the built miravelctl against the simulated terminal: every step a
// process of its own, as a batch script would run it. The terminal's ports are fixed (8090, 8010), so this
// binary's simulator has a loopback address of its own.
namespace {

constexpr const char* kTerminal = "127.0.0.81";
constexpr const char* kDeviceKey = "E2E00000000000C1";
constexpr const char* kStartPass = "ctl-start-1357";
constexpr const char* kNewPass = "ctl-next-8642";

struct CtlRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    // Output that is no JSON object parses to an empty object, so the two accessors below then
    // give empty strings instead of failing. Assert the exit code first, or a crash looks like an
    // empty answer.
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
    // The reply sits as a string at out.reData in the printed object. Where that string is JSON
    // itself, as for personCreate and findFace, the caller has to parse it a second time.
    QString reData() const { return json().value("out").toObject().value("reData").toString(); }
    QString rltMsg() const { return json().value("rltMsg").toString(); }
    std::string describe() const { return (out + err).toStdString(); }
};

class CtlSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(workDir.isValid());
        SimOptions options;
        options.host = kTerminal;
        options.deviceKey = kDeviceKey;
        options.password = kStartPass;
        options.heartbeatInterval = std::chrono::milliseconds(0);
        log = std::make_unique<SimLog>([](const std::string&) {});
        sim = std::make_unique<SimTerminal>(options, log.get());
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even when an assertion in SetUp failed, and sim is still null
        // if the temporary directory was the problem.
        if (sim)
            sim->stop();
    }

    // The password goes through MIRAVEL_PASS, so it does not stand in the process list.
    CtlRun ctl(const QString& password, const QStringList& arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MIRAVEL_PASS"), password);
        const ProgramRun run = runProgram(
            QString::fromUtf8(MIRAVELCTL_PATH),
            QStringList{QStringLiteral("--ip"), QString::fromLatin1(kTerminal)} + arguments, env, workDir.path());
        return {run.exitCode, run.out, run.err};
    }

    QTemporaryDir workDir;
    // Declared before sim on purpose: members are destroyed in reverse order, so the terminal goes
    // before the log whose raw pointer it was given.
    std::unique_ptr<SimLog> log;
    std::unique_ptr<SimTerminal> sim;
};

}  // namespace

TEST_F(CtlSession, CommissionsATerminalFromTheShell)
{
    const QString pass = QString::fromLatin1(kStartPass);

    CtlRun run = ctl(pass, {"getDeviceKey"});
    ASSERT_EQ(run.exitCode, 0) << run.describe();
    EXPECT_EQ(run.reData().toStdString(), kDeviceKey);

    run = ctl(pass, {"personCreate", "--id", "30001", "--name", QString::fromUtf8("周 Ctl"), "--idcardNum", "77"});
    ASSERT_EQ(run.exitCode, 0) << run.describe();
    EXPECT_EQ(QJsonDocument::fromJson(run.reData().toUtf8()).object().value("id").toString().toStdString(), "30001");
    RequestFields byId;
    byId.add("id", "30001");
    // Asks the simulator directly, past the program, so a reply that merely echoes the request
    // cannot pass for a stored person.
    const LanReply person = sim->state().personFind(byId);
    ASSERT_TRUE(person.ok);
    EXPECT_EQ(person.data.toObject().value("name").toString(), QString::fromUtf8("周 Ctl"));

    const QByteArray face = TestPictures::face(96, 128);
    run = ctl(pass,
              {"faceCreate", "--personId", "30001", "--faceId", "C30001", "--imgBase64",
               QString::fromLatin1(face.toBase64()), "--isEasyWay", "true"});
    ASSERT_EQ(run.exitCode, 0) << run.describe();
    EXPECT_EQ(sim->state().counts().faces, 1);

    run = ctl(pass, {"findFace", "--personId", "30001"});
    ASSERT_EQ(run.exitCode, 0) << run.describe();
    const QJsonArray faces = QJsonDocument::fromJson(run.reData().toUtf8()).array();
    ASSERT_EQ(faces.size(), 1) << run.describe();
    const QJsonObject listed = faces.first().toObject();
    EXPECT_EQ(listed.value("faceId").toString().toStdString(), "C30001");
    const QString path = listed.value("path").toString();
    // Fatal, because the download below takes both its URL and its source file name from this
    // path.
    ASSERT_TRUE(path.startsWith(QStringLiteral("ftp://%1:8010/").arg(kTerminal))) << path.toStdString();

    // The listed photo comes back by FTP with the bytes that were registered.
    const QString name = path.section(QLatin1Char('/'), -1);
    const QString dest = workDir.filePath(QStringLiteral("downloaded.jpg"));
    run = ctl(pass, {"DownloadImg", "--ftpUrl", path, "--ASourceFile", name, "--ADestFile", dest});
    ASSERT_EQ(run.exitCode, 0) << run.describe();
    QFile downloaded(dest);
    ASSERT_TRUE(downloaded.open(QIODevice::ReadOnly));
    EXPECT_EQ(downloaded.readAll(), face);
    // The path part of the URL is the simulator's own name for the file: the scheme, host and port
    // 8010 fall away. A file it does not have becomes an empty array, which cannot match the
    // picture.
    EXPECT_EQ(sim->state().readFile(QUrl(path).path().toStdString()).value_or(QByteArray()), face);

    // A new password: from now on only it opens the door.
    const QString newPass = QString::fromLatin1(kNewPass);
    run = ctl(pass, {"setPassword", "--oldPass", pass, "--newPass", newPass});
    ASSERT_EQ(run.exitCode, 0) << run.describe();
    EXPECT_EQ(sim->state().password(), newPass);

    run = ctl(newPass, {"openDoor"});
    EXPECT_EQ(run.exitCode, 0) << run.describe();
    EXPECT_TRUE(run.rltMsg().contains(QStringLiteral("door opened"))) << run.describe();
    // The same command as just before with the old password, so the password alone explains the
    // different result.
    run = ctl(pass, {"openDoor"});
    EXPECT_EQ(run.exitCode, 1) << run.describe();
    EXPECT_TRUE(run.rltMsg().contains(QStringLiteral("wrong password"))) << run.describe();

    run = ctl(newPass, {"reset"});
    ASSERT_EQ(run.exitCode, 0) << run.describe();
    const TerminalState::Counts counts = sim->state().counts();
    EXPECT_EQ(counts.persons, 0);
    EXPECT_EQ(counts.faces, 0);
    EXPECT_EQ(counts.photos, 0);
    // The refusal names the person, not the password: the reset cleared the records but left the
    // new password in force.
    run = ctl(newPass, {"findFace", "--personId", "30001"});
    EXPECT_EQ(run.exitCode, 1) << run.describe();
    EXPECT_TRUE(run.rltMsg().contains(QStringLiteral("person 30001 not found"))) << run.describe();
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);  // the picture writers' plugins
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

/*
 * Runs the built miravelctl as a child process and judges it by exit code, stdout and stderr.
 * Tests on the fixture talk to a scripted terminal that records requests and plays queued replies;
 * the others need no terminal and cover usage errors, help, photo resizing and which libraries a
 * command loads. Exit codes follow one scheme throughout: 0 for success, 1 for an operation that
 * failed, 2 for a command line that was refused. Tests that touch stored data point
 * MIRAVEL_DATA_DIR at a temporary folder, which successive runs within a test share.
 */
#include "tests/support/ProgramRun.h"
#include "tests/support/ScriptedPeer.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr const char* kTerminal = "127.0.0.3";

struct CtlRun {
    // Starts at a value that none of the expected exit codes (0, 1, 2) equals.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    // Parses stdout anew on each call. If stdout is not a JSON object the result is empty, so a
    // look-up gives an undefined value rather than an error.
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

CtlRun miravelctl(const QStringList& arguments,
                  const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    const ProgramRun run = runProgram(QString::fromUtf8(MIRAVELCTL_PATH), arguments, env);
    return {run.exitCode, run.out, run.err};
}

// Gives each test its own scripted terminal: GoogleTest builds a new fixture object per test, so
// recorded requests and queued replies do not carry over, and the peer is destroyed with the
// fixture. A reply for a test goes into the queue before miravelctl runs.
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
    // No reply was queued, so the peer's standing answer {"success":true} comes back. It is
    // embedded in rltMsg as a string, hence the escaped quotes, and one newline ends the line.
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
    // The space in the password is percent-encoded as %20 in the query, not written as a plus
    // sign.
    EXPECT_EQ(peer->lastRequest().target, "/getDeviceKey?pass=from%20env");
    EXPECT_EQ(run.json().value("out").toObject().value("reData").toString().toStdString(), "SN0001");
}

TEST_F(Miravelctl, FalseOutcomeExitsOneAndAnOutParameterKeepsItsStartingValue)
{
    peer->queueJson("{\"success\":false,\"msg\":\"wrong password\"}");
    // reData is an out parameter, so the value given here is its starting value: it stays out of
    // the request body checked below and, as the operation fails, is printed back unchanged.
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
    // Nothing is expected to listen on this loopback address, so the connection is refused at once
    // and the 2000 ms limit is not used up. The failure still yields a JSON object with the reason
    // in rltMsg, not a usage error.
    const CtlRun run = miravelctl({"--ip", "127.0.0.251", "--connect-timeout-ms", "2000", "restartDevice"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.json().value("rltMsg").toString().contains("Connection refused")) << run.out.toStdString();
}

TEST(MiravelctlUsage, ErrorsExitTwoWithAMessageAndSendNothing)
{
    // Each message is a fragment searched for in stderr, not the whole text. The number
    // 99999999999 is well-formed but above the 32-bit maximum of 2147483647, so it is refused like
    // the word "two" instead of being wrapped or cut.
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
        // Stdout is reserved for results, so a script that parses it gets nothing at all from a
        // refused command line.
        EXPECT_TRUE(run.out.isEmpty());
    }
}

// Every command group reads its arguments with the same parser; each keeps its own words for a usage error.
TEST(MiravelctlUsage, EveryCommandGroupNamesTheArgumentAtFault)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Data folder and settings file both lie in the temporary folder, and none.ini is not created,
    // so the tester's own devices, history and settings cannot affect the messages.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MIRAVEL_DATA_DIR"), dir.path());
    env.insert(QStringLiteral("MIRAVEL_SETTINGS"), dir.filePath(QStringLiteral("none.ini")));
    struct Case {
        QStringList arguments;
        // The complete last line of stderr without its newline; unlike the fragments of the test
        // above, the program prefix counts, as in "miravelctl roster:".
        const char* stderrLine;
    } cases[] = {
        {{"--pass"}, "miravelctl: --pass needs a value"},
        {{"--max-time-ms", "-1", "openDoor"},
         "miravelctl: --max-time-ms takes a whole number of milliseconds, not \"-1\""},
        {{"openDoor", "now"}, "miravelctl: unexpected argument \"now\" for openDoor"},
        {{"listen", "--bogus"}, "miravelctl: unknown argument --bogus"},
        {{"listen", "loud"}, "miravelctl: unknown argument loud"},
        {{"events", "list", "--kind"}, "miravelctl: --kind needs a value"},
        {{"devices", "add", "--colour", "red"}, "miravelctl: unknown option --colour"},
        {{"fleet", "run", "--plan"}, "miravelctl: --plan needs a value"},
        {{"roster", "import", "--csv", "a.csv", "--bogus"}, "miravelctl roster: unknown argument --bogus"},
        {{"history", "list", "--limit", "3"}, "miravelctl: history list has no option --limit"},
        {{"history", "repeat", "7", "--ip"}, "miravelctl: history repeat: unexpected argument --ip"},
        {{"history", "repeat", "7", "--picture", "img"}, "miravelctl: history repeat: unexpected argument --picture"},
        {{"report", "--pages", "2"}, "miravelctl: report has no option --pages"},
        {{"resizePhoto", "--imgFile"}, "miravelctl: --imgFile needs a value"},
    };
    // The expected text must fill a line of its own: it is either the whole of stderr or follows a
    // newline. For "miravelctl: --pass needs a value" a match at the end of a longer line would
    // satisfy endsWith but fail the second condition.
    for (const Case& c : cases) {
        const CtlRun run = miravelctl(c.arguments, env);
        EXPECT_EQ(run.exitCode, 2) << c.arguments.join(' ').toStdString();
        // The last line: a program that starts the GUI module may say something about its runtime folder first.
        EXPECT_TRUE(run.err.endsWith(QByteArray(c.stderrLine) + '\n') &&
                    (run.err.size() == qsizetype(std::strlen(c.stderrLine)) + 1 ||
                     run.err.endsWith('\n' + QByteArray(c.stderrLine) + '\n')))
            << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
}

TEST(MiravelctlUsage, HelpListsEveryOperationWithItsParameters)
{
    const CtlRun run = miravelctl({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    // These are substrings of the help text. The findRecords entry stops after its second
    // parameter, since further ones follow it; "out" before a type marks an out parameter.
    for (const char* expected : {"openDoor", "restartDevice", "reset [--reData out text]", "SetTime", "getDeviceKey",
                                 "setPassword [--oldPass text] [--newPass text] [--reData out text]",
                                 "findRecords [--persongId text] [--length int32]"})
        EXPECT_TRUE(run.out.contains(expected)) << expected;
}

namespace {

// Writes a plain one-colour picture and returns its path. The format is forced to BMP whatever
// suffix the name has, which lets a caller produce a file whose name and content disagree. It uses
// EXPECT_TRUE because a fatal ASSERT cannot be used in a function that returns a value.
QString writeBmp(const QTemporaryDir& dir, const QString& name, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path, "BMP"));
    return path;
}

}  // namespace

TEST(MiravelctlPhoto, ResizePhotoShrinksTheFileInPlaceAsJpeg)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A BMP under a .png name: the file keeps its name and becomes a JPEG of the upload size.
    const QString path = writeBmp(dir, QStringLiteral("photo.png"), QSize(1280, 960));
    const CtlRun run = miravelctl({"resizePhoto", "--imgFile", path});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.toStdString(), "{\"outcome\":true,\"rltMsg\":\"\",\"out\":{}}\n");
    QImageReader reader(path);
    // By default the reader lets the file suffix guide it, and this one still says .png. Deciding
    // by content has to be switched on before format and size are read.
    reader.setDecideFormatFromContent(true);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    // Both sides are halved, 1280 to 640 and 960 to 480, so the proportions are kept.
    EXPECT_EQ(reader.size(), QSize(640, 480));
}

TEST(MiravelctlPhoto, ResizePhotoOfABrokenOrMissingFileIsFalseAndLeavesIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString garbage = dir.filePath(QStringLiteral("garbage.jpg"));
    {
        // The inner scope closes the file, which flushes the bytes to disk before miravelctl opens
        // it.
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\xff\xd8 not a picture");
    }
    const CtlRun broken = miravelctl({"resizePhoto", "--imgFile", garbage});
    EXPECT_EQ(broken.exitCode, 1);
    // The default of true makes the check strict: output without an outcome, or output that is not
    // JSON, counts as true and fails the test. An explicit false is needed to pass.
    EXPECT_FALSE(broken.json().value("outcome").toBool(true)) << broken.out.toStdString();
    QFile kept(garbage);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The file must be byte for byte what it was, so a failed resize may not truncate or rewrite
    // it.
    EXPECT_EQ(kept.readAll(), QByteArray("\xff\xd8 not a picture"));

    // A file that cannot be read is a failed operation with exit code 1, while a wrong or
    // incomplete option, as in the two runs after it, is a usage error with exit code 2.
    EXPECT_EQ(miravelctl({"resizePhoto", "--imgFile", dir.filePath(QStringLiteral("none.jpg"))}).exitCode, 1);
    const CtlRun unknown = miravelctl({"resizePhoto", "--width", "10"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.err.contains("resizePhoto has no parameter --width")) << unknown.err.toStdString();
    EXPECT_EQ(miravelctl({"resizePhoto", "--imgFile"}).exitCode, 2);
}

// The operations start without the image code: only resizePhoto's process loads QtGui.
TEST(MiravelctlPhoto, AnOperationLoadsNoQtGuiButResizePhotoDoes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Makes the glibc dynamic loader report on stderr the libraries it loads, so library names can
    // be searched for in run.err next to the program's own messages.
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    env.insert(QStringLiteral("MIRAVEL_DATA_DIR"), dir.path());
    const CtlRun operation =
        miravelctl({"--ip", kTerminal, "--connect-timeout-ms", "500", "getDeviceKey"}, env);  // nobody listens
    EXPECT_EQ(operation.exitCode, 1) << operation.err.toStdString();
    // Has to hold for the next check to mean anything: with no trace on stderr, the absence of
    // libQt6Gui would prove nothing.
    EXPECT_TRUE(operation.err.contains("libQt6Core")) << "LD_DEBUG gave no list of loaded libraries";
    EXPECT_FALSE(operation.err.contains("libQt6Gui"));

    const QString path = writeBmp(dir, QStringLiteral("small.bmp"), QSize(64, 48));
    const CtlRun resize = miravelctl({"resizePhoto", "--imgFile", path}, env);
    EXPECT_EQ(resize.exitCode, 0);
    EXPECT_TRUE(resize.err.contains("libQt6Gui"));
}

// The commands that read the journal or the history or keep the device list run in miravelctl itself: none
// starts miravelctl-tools, whose image, face, sink and report libraries a handed-over command loads.
TEST(MiravelctlReading, JournalHistoryAndDeviceListCommandsStartNoSecondProgram)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    env.insert(QStringLiteral("MIRAVEL_DATA_DIR"), dir.path());
    const QString journal = dir.filePath(QStringLiteral("none.db"));
    // The rows run in order against the same data folder: "devices add" stores the door that
    // "devices list" and the later runs of this test find there. Each row gives the exit code and
    // a fragment expected in stderr.
    const struct {
        QStringList arguments;
        int exitCode;
        QByteArray says;
    } lean[] = {
        {{"events", "health", "--journal", journal}, 1, "there is no event journal at"},
        {{"events", "list", "--journal", journal}, 1, "there is no event journal at"},
        {{"events", "list", "--journal", dir.path()}, 1, "is a folder, not a file"},
        {{"history", "list"}, 0, ""},
        {{"devices", "add", "--name", "door", "--ip", kTerminal}, 0, ""},
        {{"devices", "list"}, 0, ""},
    };
    for (const auto& command : lean) {
        const CtlRun run = miravelctl(command.arguments, env);
        const std::string name = command.arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(run.exitCode, command.exitCode) << name << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(command.says)) << name;
        EXPECT_TRUE(run.err.contains("libQt6Core")) << name << ": LD_DEBUG gave no list of loaded libraries";
        // LD_DEBUG is inherited by a program that miravelctl starts, so the libraries of a
        // handed-over command would show up in this stderr as well. Finding none of these names is
        // what shows that the command stayed in miravelctl.
        for (const char* heavy : {"libqt6keychain", "libQt6Network", "libopencv", "libdlib", "liblapack", "libpqxx",
                                  "libmosquitto", "libQt6Gui"})
            EXPECT_FALSE(run.err.contains(heavy)) << name << " loads " << heavy;
    }
    // Lists the devices once more without the loader's trace and looks at stdout, which shows that
    // the entry added in the loop outlived the process that wrote it.
    QProcessEnvironment quiet = env;
    quiet.remove(QStringLiteral("LD_DEBUG"));
    const CtlRun listed = miravelctl({"devices", "list"}, quiet);
    EXPECT_TRUE(listed.out.contains("\"name\":\"door\"")) << listed.out.toStdString();

    // The devices and fleet commands that reach the terminals or the keyring go to miravelctl-fleet (the keyring's
    // library tells it), which loads none of them either.
    const struct {
        QStringList arguments;
        int exitCode;
        QByteArray says;
    } fleet[] = {
        {{"devices", "remove", "hall"}, 1, "hall"},
        {{"fleet", "run"}, 2, "fleet run needs --plan FILE"},
    };
    for (const auto& command : fleet) {
        const CtlRun run = miravelctl(command.arguments, env);
        const std::string name = command.arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(run.exitCode, command.exitCode) << name << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(command.says)) << name << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("libqt6keychain")) << name << ": not run by miravelctl-fleet";
        // Shorter than the list above: libqt6keychain is required here, and libQt6Network is not
        // ruled out for commands that reach terminals.
        for (const char* heavy : {"libopencv", "libdlib", "liblapack", "libpqxx", "libmosquitto", "libQt6Gui"})
            EXPECT_FALSE(run.err.contains(heavy)) << name << " loads " << heavy;
    }

    // A command that needs the sinks, the roster or the report is still handed over to miravelctl-tools (whose
    // report code brings QtGui), and the checks above see it.
    for (const QStringList& handed : {QStringList{"events", "forward-status", "--journal", journal},
                                      QStringList{"devices", "set", "door", "--note", "hall"}}) {
        const CtlRun run = miravelctl(handed, env);
        EXPECT_TRUE(run.err.contains("libQt6Gui")) << handed.join(QLatin1Char(' ')).toStdString();
    }
}

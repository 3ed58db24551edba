/*
 * Drives the client's photo download against FTP peers on loopback and checks its outcome from
 * several sides: the returned bool, rltMsg, the fault code, the commands the server logged and the
 * names left in the destination directory. One real server over a temporary root serves a whole
 * test suite, while a test gets its own directory and client. The server's session log grows from
 * test to test, so SetUp notes its length and later checks count from there. Faults after RETR
 * come from a scripted server instead. A client has to be bound with Offline_initialize before it
 * downloads, and the limits are set before the call they apply to.
 */
#include "client/FtpDownload.h"
#include "client/FaceClient.h"
#include "tests/client/ScriptedFtpServer.h"
#include "tests/support/FtpServerProcess.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/TestTexts.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// Photo downloads against a real FTP server (pyftpdlib) in active mode. The FTP port is fixed, so this binary
// serves from loopback addresses of its own.
namespace {

namespace fs = std::filesystem;

// The port is the same for all peers, so the address alone tells them apart. The refused login
// test has two servers running at once, which works only because kServer and kLockedServer differ.
constexpr const char* kServer = "127.0.0.11";
constexpr const char* kNobody = "127.0.0.12";  // nothing listens there
constexpr const char* kUrlHost = "127.0.0.14";  // named in photo URLs only; never contacted
constexpr const char* kLockedServer = "127.0.0.15";  // refuses anonymous logins
constexpr const char* kSilentServer = "127.0.0.16";  // accepts and never greets
constexpr const char* kStallingServer = "127.0.0.100";  // opens the data connection for RETR and sends nothing

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string readFile(const fs::path& path)
{
    // A file that can't be opened reads as an empty string, so a missing download shows up as a
    // difference in content and not as an error of its own.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before the function returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> names(const fs::path& dir)
{
    // Lists one level only. A leftover under a temporary name would appear here too, which is how
    // the tests notice partial files.
    std::vector<std::string> result;
    for (const auto& entry : fs::directory_iterator(dir))
        result.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order; sorting lets the result be compared with a literal
    // list.
    std::sort(result.begin(), result.end());
    return result;
}

fs::path makeTempDir(const char* prefix)
{
    // mkdtemp replaces the six X characters in place, so it needs a writable string and not a
    // literal.
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    return fs::path(::mkdtemp(pattern.data()));
}

// The commands after the login, with the data port of EPRT/PORT left out since it changes every time.
std::vector<std::string> afterLogin(std::vector<std::string> commands)
{
    // The list came in by value, so shortening a command below leaves the server's log as it was.
    // A session without PASS gives an empty result.
    std::vector<std::string> result;
    bool loggedIn = false;
    for (std::string& command : commands) {
        if (command.rfind("PASS", 0) == 0) {
            loggedIn = true;
            continue;
        }
        if (!loggedIn)
            continue;
        if (command.rfind("EPRT", 0) == 0 || command.rfind("PORT", 0) == 0)
            command = command.substr(0, 4);
        result.push_back(command);
    }
    return result;
}

std::string binaryPhoto()
{
    std::string bytes;
    for (int i = 0; i < 70000; ++i)
        bytes.push_back(static_cast<char>((i * 7) % 256));  // every byte value, CR and LF included
    return bytes;
}

// Fixture for all tests that need the real server. The parameterized suites derived from it run
// SetUpTestSuite and TearDownTestSuite again for themselves, so each gets a root and a server of
// its own; suites run one after another, so the static pointers serve one at a time.
class FtpDownloadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        root = new fs::path(makeTempDir("miravel-ftproot-"));
        writeFile(*root / "p.jpg", "photo at the root");
        writeFile(*root / "a/b/c.jpg", binaryPhoto());
        writeFile(*root / "a/b/my photo.jpg", "a name with a blank");
        writeFile(*root / "x/y/p.jpg", "photo in x/y");
        // Started last, once the photos it is to serve are in place.
        server = new FtpServerProcess(kServer, root->string());
    }
    static void TearDownTestSuite()
    {
        // The server ends before its root directory is removed, since it serves from there until
        // then.
        delete server;
        fs::remove_all(*root);
        delete root;
    }
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a server that did not
        // start is reported as such and not as a row of failed downloads.
        ASSERT_EQ(server->startError(), "");
        dest = makeTempDir("miravel-photos-");
        client.Offline_initialize(QString::fromLatin1(kServer), QStringLiteral("pw"));
        // A marker: a successful download must leave the message untouched, and an empty start
        // value could not show that.
        client.rltMsg = QStringLiteral("before");
        // Earlier tests of the suite used the same server, so its log is rarely empty here. New
        // sessions are the ones from this index on.
        sessionsBefore = server->sessions().size();
    }
    void TearDown() override { fs::remove_all(dest); }

    // The commands of the one session the last call opened.
    std::vector<std::string> lastSession()
    {
        // The count includes the sessions of earlier tests. The server may finish its side of a
        // session after the client's call has returned, so reading the log without this wait could
        // miss the last commands.
        server->waitForClosedSessions(sessionsBefore + 1);
        const auto sessions = server->sessions();
        EXPECT_EQ(sessions.size(), sessionsBefore + 1);
        // EXPECT_EQ does not stop the function, and back() on an empty list is undefined, hence
        // the check.
        return sessions.empty() ? std::vector<std::string>{} : afterLogin(sessions.back());
    }

    // Static because GoogleTest builds a new fixture object for each test, while the root and the
    // server have to last for the suite.
    static fs::path* root;
    static FtpServerProcess* server;
    fs::path dest;
    size_t sessionsBefore = 0;
    // New for each test, so no binding, limit or message carries over.
    TFaceClient client;
};

fs::path* FtpDownloadTest::root = nullptr;
FtpServerProcess* FtpDownloadTest::server = nullptr;

}  // namespace

TEST(PhotoDirectory, IsTheUrlsSegmentsBetweenHostAndFileName)
{
    // The expected directory is the text after the host up to the last slash. "/a//p.jpg" gives
    // "/a/", and "/a/" gives "/a" because the segment after the last slash counts as the file name
    // even when it is empty. Where nothing is left, as with "/c.jpg" or no URL at all, the answer
    // is "/".
    const std::pair<const char*, const char*> cases[] = {
        {"ftp://h/a/b/c.jpg", "/a/b"},
        {"ftp://h/a/c.jpg", "/a"},
        {"ftp://h:21/x/y/p.jpg", "/x/y"},
        {"ftp://h/a/", "/a"},
        {"ftp://h//a/p.jpg", "//a"},  // empty pieces are kept
        {"ftp://h/a//p.jpg", "/a/"},
        {"ftp://h/c.jpg", "/"},  // the server root, not an empty name
        {"ftp://h", "/"},
        {"", "/"},
    };
    for (const auto& [url, directory] : cases)
        EXPECT_EQ(s(FtpDownload::photoDirectory(QString::fromLatin1(url))), directory) << url;
}

namespace {

// One successful download: what is asked for, which file under the root it must equal and what the
// server must have been told.
struct DownloadCase {
    const char* name;
    std::string ftpUrl;
    // Passed on its own and used in RETR; it may differ from the URL's last segment.
    const char* sourceFile;
    const char* serverFile;  // under the server root
    // In the form afterLogin returns: in order, without the login and without data ports.
    std::vector<std::string> commands;
};

// GoogleTest finds this through the type's namespace and prints the case by its name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const DownloadCase& c, std::ostream* os)
{
    *os << c.name;
}

// The fixture brings the server and client, the interface brings GetParam; TEST_P needs both.
class Downloads : public FtpDownloadTest, public ::testing::WithParamInterface<DownloadCase> { };

// A std::string so that the tables can join it to literals with +, which two character pointers do
// not allow.
const std::string kHost = kUrlHost;

}  // namespace

TEST_P(Downloads, FetchTheFileFromTheTerminalsFtpServiceAndLeaveTheMessageAlone)
{
    const DownloadCase& c = GetParam();
    const fs::path target = dest / "photo.jpg";
    // The message is printed only on failure, where it holds the reason.
    EXPECT_TRUE(client.Offline_DownloadImg(q(c.ftpUrl), QString::fromUtf8(c.sourceFile), q(target.string())))
        << s(client.rltMsg);
    EXPECT_EQ(s(client.rltMsg), "before");
    EXPECT_EQ(readFile(target), readFile(*root / c.serverFile));
    // The photo must be the sole entry, so no helper file may stay behind after a success either.
    EXPECT_EQ(names(dest), std::vector<std::string>{"photo.jpg"});
    EXPECT_EQ(lastSession(), c.commands);
}

// The expected order follows from active mode: the client names its own port with EPRT and the
// server connects back to it for RETR, so EPRT has to come first. CWD is sent only where the
// wanted directory differs from the one PWD reported.
INSTANTIATE_TEST_SUITE_P(Table, Downloads,
                         ::testing::Values(
                             // The URL's host and port are not contacted: the terminal's own address and port 8010 are.
                             DownloadCase{"nestedDirectory",
                                          "ftp://" + kHost + ":21/a/b/c.jpg",
                                          "c.jpg",
                                          "a/b/c.jpg",
                                          {"PWD", "CWD /a/b", "EPRT", "TYPE I", "RETR c.jpg", "QUIT"}},
                             DownloadCase{"otherDirectory",
                                          "ftp://" + kHost + ":21/x/y/p.jpg",
                                          "p.jpg",
                                          "x/y/p.jpg",
                                          {"PWD", "CWD /x/y", "EPRT", "TYPE I", "RETR p.jpg", "QUIT"}},
                             // The server already reports "/", so no CWD is sent.
                             DownloadCase{"photoAtTheRoot",
                                          "ftp://" + kHost + "/p.jpg",
                                          "p.jpg",
                                          "p.jpg",
                                          {"PWD", "EPRT", "TYPE I", "RETR p.jpg", "QUIT"}},
                             // The file name is its own argument; the URL's last segment plays no part.
                             DownloadCase{"fileNameWithABlank",
                                          "ftp://" + kHost + "/a/b/ignored.jpg",
                                          "my photo.jpg",
                                          "a/b/my photo.jpg",
                                          {"PWD", "CWD /a/b", "EPRT", "TYPE I", "RETR my photo.jpg", "QUIT"}}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// One refused download, with the server's reply that must reach the caller and the commands up to
// the refusal.
struct FaultCase {
    const char* name;
    std::string ftpUrl;
    const char* sourceFile;
    // Whether a photo already lies at the target, which a failed download must not touch.
    bool destExists;
    const char* rltMsg;
    std::vector<std::string> commands;
};

void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

class Refusals : public FtpDownloadTest, public ::testing::WithParamInterface<FaultCase> { };

}  // namespace

TEST_P(Refusals, GiveTheServersReplyAndLeaveNoPartialFile)
{
    const FaultCase& c = GetParam();
    const fs::path target = dest / "photo.jpg";
    if (c.destExists)
        writeFile(target, "the photo from before");
    EXPECT_FALSE(client.Offline_DownloadImg(q(c.ftpUrl), QString::fromUtf8(c.sourceFile), q(target.string())));
    EXPECT_EQ(s(client.rltMsg), c.rltMsg);
    // With an old photo, the directory must hold just that file with its old bytes; without one,
    // it must stay empty. Opening the target for writing before the server agreed would break the
    // first case.
    if (c.destExists) {
        EXPECT_EQ(names(dest), std::vector<std::string>{"photo.jpg"});
        EXPECT_EQ(readFile(target), "the photo from before");
    } else {
        EXPECT_EQ(names(dest), std::vector<std::string>{});
    }
    EXPECT_EQ(lastSession(), c.commands);
}

// A refused CWD ends the attempt at once: for "/zz" no EPRT, TYPE or RETR follows. QUIT is sent
// after each of these refusals, so the session is closed in order.
INSTANTIATE_TEST_SUITE_P(Table, Refusals,
                         ::testing::Values(FaultCase{"missingFile",
                                                     "ftp://" + kHost + "/a/b/none.jpg",
                                                     "none.jpg",
                                                     false,
                                                     "550 No such file or directory.",
                                                     {"PWD", "CWD /a/b", "EPRT", "TYPE I", "RETR none.jpg", "QUIT"}},
                                           FaultCase{"missingFileKeepsTheOldLocalFile",
                                                     "ftp://" + kHost + "/a/b/none.jpg",
                                                     "none.jpg",
                                                     true,
                                                     "550 No such file or directory.",
                                                     {"PWD", "CWD /a/b", "EPRT", "TYPE I", "RETR none.jpg", "QUIT"}},
                                           FaultCase{"missingDirectory",
                                                     "ftp://" + kHost + "/zz/c.jpg",
                                                     "c.jpg",
                                                     false,
                                                     "550 No such file or directory.",
                                                     {"PWD", "CWD /zz", "QUIT"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FtpDownloadTest, ReplacesAnExistingLocalFile)
{
    const fs::path target = dest / "c.jpg";
    // The old file has 200000 bytes and the new one 70000. Writing over it without cutting it off
    // would leave 130000 old bytes at the end.
    writeFile(target, std::string(200000, 'x'));  // longer than the new photo
    EXPECT_TRUE(client.Offline_DownloadImg("ftp://h/a/b/c.jpg", "c.jpg", q(target.string()))) << s(client.rltMsg);
    EXPECT_EQ(readFile(target), binaryPhoto());
    EXPECT_EQ(names(dest), std::vector<std::string>{"c.jpg"});
}

// A failed download in the middle must neither disturb the one after it nor leave its session
// open.
TEST_F(FtpDownloadTest, EachDownloadOnTheSameInstanceIsASessionOfItsOwn)
{
    EXPECT_TRUE(client.Offline_DownloadImg("ftp://h/a/b/c.jpg", "c.jpg", q((dest / "1.jpg").string())));
    EXPECT_FALSE(client.Offline_DownloadImg("ftp://h/a/b/none.jpg", "none.jpg", q((dest / "2.jpg").string())));
    EXPECT_TRUE(client.Offline_DownloadImg("ftp://h/p.jpg", "p.jpg", q((dest / "3.jpg").string())));
    EXPECT_EQ(readFile(dest / "1.jpg"), binaryPhoto());
    EXPECT_EQ(readFile(dest / "3.jpg"), "photo at the root");
    // The extra parentheses keep the preprocessor from taking the comma inside the braces for one
    // between macro arguments. 2.jpg is absent because its download failed.
    EXPECT_EQ(names(dest), (std::vector<std::string>{"1.jpg", "3.jpg"}));
    // Three calls make three sessions, the failed one included.
    server->waitForClosedSessions(sessionsBefore + 3);
    const auto sessions = server->sessions();
    ASSERT_EQ(sessions.size(), sessionsBefore + 3);
    // Starts behind the sessions of earlier tests. Each new session must log in afresh and end
    // with QUIT.
    for (size_t i = sessionsBefore; i < sessions.size(); ++i) {
        EXPECT_EQ(sessions[i].front(), "USER anonymous");
        EXPECT_EQ(sessions[i].back(), "QUIT");
    }
}

TEST_F(FtpDownloadTest, UnreachableServerIsAClearFalseAndARebindTakesEffectOnTheNextDownload)
{
    const fs::path target = dest / "p.jpg";
    // The binding from SetUp is replaced, so the next call goes to an address that refuses the
    // connection.
    client.Offline_initialize(QString::fromLatin1(kNobody), QStringLiteral("pw"));
    EXPECT_FALSE(client.Offline_DownloadImg("ftp://h/p.jpg", "p.jpg", q(target.string())));
    EXPECT_EQ(s(client.rltMsg), std::string("Connection refused (") + kNobody + ":8010)");
    EXPECT_EQ(names(dest), std::vector<std::string>{});

    // The same instance is bound back, which shows that the address is taken at each download and
    // that the fault left nothing behind that blocks the next one.
    client.Offline_initialize(QString::fromLatin1(kServer), QStringLiteral("pw"));
    EXPECT_TRUE(client.Offline_DownloadImg("ftp://h/p.jpg", "p.jpg", q(target.string()))) << s(client.rltMsg);
    EXPECT_EQ(readFile(target), "photo at the root");
}

TEST_F(FtpDownloadTest, RefusedLoginGivesTheServersReply)
{
    // With an account given on the command line, the anonymous login is turned away. It serves the
    // same root, so the photo exists and only the login can fail.
    FtpServerProcess locked(kLockedServer, root->string(), {"-u", "operator", "-P", "secret"});
    ASSERT_EQ(locked.startError(), "");
    client.Offline_initialize(QString::fromLatin1(kLockedServer), QString());
    EXPECT_FALSE(client.Offline_DownloadImg("ftp://h/p.jpg", "p.jpg", q((dest / "p.jpg").string())));
    // Only the reply code and its blank are compared; the wording after it is left to the server.
    EXPECT_EQ(client.rltMsg.left(4), QStringLiteral("530 ")) << s(client.rltMsg);
    EXPECT_EQ(names(dest), std::vector<std::string>{});
}

TEST_F(FtpDownloadTest, ServerThatNeverGreetsEndsAtTheReadLimit)
{
    ScriptedPeer silent(kSilentServer, 8010);  // an HTTP peer waits for a request, so it never greets
    TFaceClient shortPatience;
    FtpLimits limits;
    // In FTP the server speaks first, so the client waits for a greeting before it sends anything.
    // This limit ends that wait after 300 ms.
    limits.read = std::chrono::milliseconds(300);
    shortPatience.setFtpLimits(limits);
    shortPatience.Offline_initialize(QString::fromLatin1(kSilentServer), QString());
    EXPECT_FALSE(shortPatience.Offline_DownloadImg("ftp://h/p.jpg", "p.jpg", q((dest / "p.jpg").string())));
    EXPECT_EQ(s(shortPatience.rltMsg), std::string("Read timed out (") + kSilentServer + ":8010)");
    EXPECT_EQ(names(dest), std::vector<std::string>{});
}

TEST_F(FtpDownloadTest, LocalFileThatCannotBeCreatedFailsBeforeAnyTraffic)
{
    // The parent directories do not exist and the download does not create them.
    EXPECT_FALSE(client.Offline_DownloadImg("ftp://h/p.jpg", "p.jpg", q((dest / "no/such/dir/p.jpg").string())));
    EXPECT_TRUE(client.rltMsg.startsWith("Cannot create the local file")) << s(client.rltMsg);
    // An unchanged count shows that the local file is tried before the server is contacted.
    EXPECT_EQ(server->sessions().size(), sessionsBefore);
}

TEST_F(FtpDownloadTest, NamesThatCouldEndTheCommandLineAreNotSent)
{
    // FTP commands end at CR LF, so the first name, put into RETR as it stands, would reach the
    // server as two commands: "RETR c.jpg" and "DELE c.jpg". The second case does the same through
    // the directory and CWD.
    const std::pair<const char*, const char*> cases[] = {
        {"ftp://h/a/b/c.jpg", "c.jpg\r\nDELE c.jpg"},
        {"ftp://h/a\r\nDELE x/c.jpg", "c.jpg"},
        {"ftp://h/a/b/", ""},  // no file name: nothing to retrieve
    };
    for (const auto& [url, file] : cases) {
        // Cleared in each round, so that a message found afterwards comes from this call and not
        // from the round before.
        client.rltMsg.clear();
        EXPECT_FALSE(client.Offline_DownloadImg(QString::fromLatin1(url), QString::fromLatin1(file),
                                                q((dest / "p.jpg").string())));
        EXPECT_FALSE(client.rltMsg.isEmpty());
    }
    EXPECT_EQ(names(dest), std::vector<std::string>{});
    // The names are refused before a connection is made, so the log has not grown.
    EXPECT_EQ(server->sessions().size(), sessionsBefore);
}

TEST_F(FtpDownloadTest, TransferThatStallsAfterTheLoginEndsAtTheReadLimit)
{
    ScriptedFtpServer stalling(kStallingServer, {});
    ASSERT_TRUE(stalling.ready());
    TFaceClient shortPatience;
    FtpLimits limits;
    // The limit applies to a silent data connection just as it does to a missing greeting.
    limits.read = std::chrono::milliseconds(300);
    shortPatience.setFtpLimits(limits);
    shortPatience.Offline_initialize(QString::fromLatin1(kStallingServer), QString());
    EXPECT_FALSE(shortPatience.Offline_DownloadImg("ftp://h/p.jpg", "p.jpg", q((dest / "p.jpg").string())));
    // Shows that the script got as far as its stall, so the timeout belongs to the transfer and
    // not to an earlier step.
    EXPECT_TRUE(stalling.stalled());
    EXPECT_EQ(s(shortPatience.rltMsg), std::string("Read timed out (") + kStallingServer + ":8010)");
    EXPECT_EQ(names(dest), std::vector<std::string>{});
}

TEST_F(FtpDownloadTest, StalledTransferEndsAtOnceWhenTheRequestIsCancelled)
{
    ScriptedFtpServer stalling(kStallingServer, {});
    ASSERT_TRUE(stalling.ready());
    // Hides the fixture's client of the same name, which keeps its binding to the real server.
    TFaceClient client;  // the default idle limit of 30 s: only the cancel ends the wait here
    client.Offline_initialize(QString::fromLatin1(kStallingServer), QString());
    // The download blocks the test's own thread, so the cancel must come from another. It waits
    // for the stall first, because the test is about ending a transfer under way and not one that
    // has yet to start.
    std::thread canceller([&] {
        while (!stalling.stalled())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        client.cancelRunningRequest();
    });
    // An EXPECT and not an ASSERT: leaving the test here would destroy a thread that has not been
    // joined, which ends the whole process.
    EXPECT_FALSE(client.Offline_DownloadImg("ftp://h/p.jpg", "p.jpg", q((dest / "p.jpg").string())));
    canceller.join();
    EXPECT_EQ(s(client.rltMsg), "Cancelled");
    EXPECT_EQ(names(dest), std::vector<std::string>{});
}

namespace {

using After = ScriptedFtpServer::AfterRetr;
using Code = TransportFault::Code;

// One misbehaving server, the limits the client works under and the fault that must come of it.
// The limits are chosen so that only one of them can be reached first.
struct HostileCase {
    const char* name;
    // An address of its own for each case, and it appears in the expected message.
    const char* host;
    ScriptedFtpServer::Script script;
    FtpLimits limits;
    Code code;
    std::string message;  // the start of rltMsg
};

void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << c.name;
}

// Sets all the limits a case depends on; the connect limit is the same for all. The arguments are
// the read limit, the total limit and the largest file in bytes.
FtpLimits limitsOf(int readMs, int totalMs, long long maxBytes)
{
    FtpLimits limits;
    limits.connect = std::chrono::milliseconds(2000);
    limits.read = std::chrono::milliseconds(readMs);
    limits.total = std::chrono::milliseconds(totalMs);
    limits.maxFileBytes = maxBytes;
    return limits;
}

class HostileServers : public FtpDownloadTest, public ::testing::WithParamInterface<HostileCase> { };

}  // namespace

// Servers that misbehave after RETR end the download with their own fault and leave no file behind.
TEST_P(HostileServers, EndTheDownloadWithTheirFaultAndLeaveNoFile)
{
    const HostileCase& c = GetParam();
    ScriptedFtpServer hostile(c.host, c.script);
    ASSERT_TRUE(hostile.ready());
    TFaceClient patient;
    CallOutcome outcome;
    // Offline_DownloadImg returns only a bool, so the fault code is taken from the exchange
    // record. The observer writes to a local variable and is used only while that variable lives.
    patient.setExchangeObserver([&outcome](const ExchangeRecord& record) { outcome = record.outcome; });
    patient.setFtpLimits(c.limits);
    patient.Offline_initialize(QString::fromLatin1(c.host), QString());
    EXPECT_FALSE(patient.Offline_DownloadImg("ftp://h/p.jpg", "p.jpg", q((dest / "p.jpg").string())));
    EXPECT_TRUE(hostile.stalled());
    // Only the start is compared, as long as the expected text. A shorter message is not an error
    // for substr; it simply compares unequal.
    EXPECT_EQ(s(patient.rltMsg).substr(0, c.message.size()), c.message) << s(patient.rltMsg);
    EXPECT_EQ(outcome.fault.code, c.code) << s(patient.rltMsg);
    EXPECT_EQ(names(dest), std::vector<std::string>{});
}

// The numbers decide which limit ends a case. The trickling server stays within 5000 ms between
// bytes but not within 600 ms in all. Of the two oversized files, one really sends 5000 bytes
// against a limit of 1000, while the other sends just 500 and is refused for the 5000 it
// announces. The dropped file sends 400 of 1000 announced bytes, so a closed data connection alone
// does not count as a complete file.
INSTANTIATE_TEST_SUITE_P(Table, HostileServers,
                         ::testing::Values(
                             // The wait for the data connection counts against the read limit.
                             HostileCase{"opensNoDataConnection",
                                         "127.0.10.1",
                                         {After::NoDataConnection},
                                         limitsOf(300, 60000, 1 << 20),
                                         Code::ReadTimedOut,
                                         "Read timed out (127.0.10.1:8010)"},
                             // Bytes that keep trickling never reach the idle limit; the total limit ends them.
                             HostileCase{"tricklesForever",
                                         "127.0.10.2",
                                         {After::Trickle, {}, -1, {}, 50},
                                         limitsOf(5000, 600, 1 << 20),
                                         Code::TotalTimedOut,
                                         "The download took longer than 600 ms (127.0.10.2:8010)"},
                             HostileCase{"sendsMoreThanTheLimit",
                                         "127.0.10.3",
                                         {After::Send, std::string(5000, 'p')},
                                         limitsOf(5000, 60000, 1000),
                                         Code::FileTooLarge,
                                         "The file is larger than 1000 bytes (127.0.10.3:8010)"},
                             HostileCase{"announcesMoreThanTheLimit",
                                         "127.0.10.4",
                                         {After::Send, std::string(500, 'p'), 5000},
                                         limitsOf(5000, 60000, 1000),
                                         Code::FileTooLarge,
                                         "The file is larger than 1000 bytes (127.0.10.4:8010)"},
                             HostileCase{
                                 "dataFromAnotherAddress",
                                 "127.0.10.5",
                                 {After::Send, "not the photo", -1, "127.0.10.99"},
                                 limitsOf(5000, 60000, 1 << 20),
                                 Code::FtpForeignDataPeer,
                                 "The data connection came from 127.0.10.99, not from the server (127.0.10.5:8010)"},
                             HostileCase{"dropsTheDataConnectionMidFile",
                                         "127.0.10.6",
                                         {After::Send, std::string(400, 'p'), 1000},
                                         limitsOf(5000, 60000, 1 << 20),
                                         Code::FileIncomplete,
                                         "The file arrived incomplete: 400 of 1000 bytes (127.0.10.6:8010)"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A server that says 150 and then nothing, not even to QUIT: the download ends at its read limit and the
// teardown waits a second at most, so the client is gone long before the server's late answer; or, with the
// total limit all but spent, no wait at all. No file either way.
TEST_F(FtpDownloadTest, ASilentServerAfter150HoldsNeitherTheCallNorItsTeardown)
{
    struct Case {
        const char* host;
        FtpLimits limits;
        Code code;
    };
    // In the first case the read limit of 300 ms ends the wait. In the second the total of 700 ms
    // comes long before the read limit of 5000 ms.
    const Case cases[] = {
        {"127.0.10.8", limitsOf(300, 60000, 1 << 20), Code::ReadTimedOut},
        {"127.0.10.9", limitsOf(5000, 700, 1 << 20), Code::TotalTimedOut},
    };
    for (const Case& c : cases) {
        ScriptedFtpServer silent(c.host, {After::NoDataConnection, {}, -1, {}, 100, 6000});
        ASSERT_TRUE(silent.ready());
        TFaceClient client;
        client.setFtpLimits(c.limits);
        client.Offline_initialize(QString::fromLatin1(c.host), QString());
        // Gives the outcome directly, so no observer is needed. The client object lives until the
        // end of the round, so the check that it left early speaks of this call and not of its
        // destructor.
        const CallOutcome outcome = client.runDownload("ftp://h/p.jpg", "p.jpg", q((dest / "p.jpg").string()));
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.fault.code, c.code) << s(client.rltMsg);
        EXPECT_TRUE(silent.stalled());
        // The wait for the server's answer to QUIT ended on the client's side, long before the answer.
        EXPECT_TRUE(silent.clientLeftBeforeTheAnswer()) << c.host;
        EXPECT_EQ(names(dest), std::vector<std::string>{});
    }
}

TEST_F(FtpDownloadTest, FileOfTheAnnouncedSizeWithinTheLimitArrivesWhole)
{
    // The content, the announced size and the limit are all 1000 bytes, so the test stands on the
    // boundary: a file exactly as large as the limit is still accepted.
    ScriptedFtpServer server("127.0.10.7", {After::Send, std::string(1000, 'p'), 1000});
    ASSERT_TRUE(server.ready());
    TFaceClient fetching;
    fetching.setFtpLimits(limitsOf(5000, 60000, 1000));
    fetching.Offline_initialize(QStringLiteral("127.0.10.7"), QString());
    EXPECT_TRUE(fetching.Offline_DownloadImg("ftp://h/p.jpg", "p.jpg", q((dest / "p.jpg").string())))
        << s(fetching.rltMsg);
    EXPECT_EQ(readFile(dest / "p.jpg"), std::string(1000, 'p'));
}

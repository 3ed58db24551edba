/*
 * Runs the roster commands of the real command-line program against simulated terminals and judges
 * them by exit status, JSON output lines, report files and what the simulators hold afterwards.
 * The fixture gives each test a fresh folder, two running simulators and a device list naming
 * them. Successive program runs share state only through that folder, so a test imports or copies
 * people before it syncs them. Two tests put a simulator in its own process to freeze it mid-run,
 * and one measures the program's peak memory.
 */
#include "client/FaceClient.h"
#include "fleet/Inventory.h"
#include "sim/TerminalState.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/SimGroup.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Simulators and program get the same password, so a test provokes a refusal by changing only the
// program's environment.
constexpr const char* kPass = "ctl-pass";
// The order matters: SetUp starts the simulators and names the devices from it, so index 0 is
// door-1 and index 1 is door-2.
const char* const kHosts[] = {"127.0.13.21", "127.0.13.22"};

// Blank lines are dropped, so the final line break adds no entry. A line that is not a JSON object
// becomes an empty object and still counts, which lets the size checks notice stray output.
QList<QJsonObject> jsonLines(const QByteArray& out)
{
    QList<QJsonObject> lines;
    for (const QByteArray& line : out.split('\n'))
        if (!line.trimmed().isEmpty())
            lines << QJsonDocument::fromJson(line).object();
    return lines;
}

QByteArray picture(const char* name)
{
    // EXPECT is used because gtest's ASSERT macros need a function returning void. A missing
    // picture fails the test but still returns, with empty bytes.
    QFile file(QStringLiteral(TEST_PICTURES_DIR "/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

class RosterCtl : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_env.insert("MIRAVEL_DATA_DIR", m_dir.filePath("data"));
        // No test writes this file, so the settings of the machine running the tests stay out of
        // the result.
        m_env.insert("MIRAVEL_SETTINGS", m_dir.filePath("none.ini"));
        m_env.insert("MIRAVEL_PASS", kPass);
        m_env.insert("MIRAVEL_FLEET_RETRY_ATTEMPTS", "1");
        QDir().mkpath(m_dir.filePath("photos"));
        for (const char* host : kHosts) {
            std::string error;
            ASSERT_TRUE(m_sims.start(SimGroup::quiet(host, kPass), &error)) << error;
        }
        // m_env reaches only the child programs. Inventory runs inside the test process, so the
        // variable is set here for the seeding and removed again at the end.
        qputenv("MIRAVEL_DATA_DIR", m_dir.filePath("data").toUtf8());
        Inventory inventory;
        QString error;
        QDir().mkpath(m_dir.filePath("data"));
        ASSERT_TRUE(inventory.open(m_dir.filePath("data/fleet.db"), &error)) << error.toStdString();
        for (int i = 0; i < 2; ++i) {
            FleetDevice device;
            device.name = QStringLiteral("door-%1").arg(i + 1);
            device.ip = QString::fromLatin1(kHosts[i]);
            // Both devices carry the tag, so selecting "lobby" addresses two terminals with one
            // word.
            device.tags = {QStringLiteral("lobby")};
            ASSERT_TRUE(inventory.add(device, &error)) << error.toStdString();
        }
        qunsetenv("MIRAVEL_DATA_DIR");
    }

    ProgramRun ctl(const QStringList& arguments)
    {
        // The environment is read at each call, so a test can change m_env between two runs and
        // the next run sees it.
        return runProgram(QStringLiteral(MIRAVELCTL_PATH), QStringList{"roster"} + arguments, m_env, m_dir.path());
    }
    void writeFile(const QString& name, const QByteArray& bytes)
    {
        // The name is relative to the test's folder, and its subfolder must exist already; SetUp
        // makes "photos". A failed ASSERT here leaves only this helper, and the calling test goes
        // on.
        QFile file(m_dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Declared first and so destroyed last: the simulators are gone before the folder is removed.
    QTemporaryDir m_dir;
    QProcessEnvironment m_env = QProcessEnvironment::systemEnvironment();
    SimGroup m_sims;
};

// `program` with `arguments` and `environment`, its output into `outPath`: its exit status and peak RSS in KiB.
std::pair<int, long> runMeasured(const QByteArray& program, const QStringList& arguments,
                                 const QProcessEnvironment& environment, const QString& outPath)
{
    // These arrays own the bytes that argv points into, so they have to stay alive and unchanged
    // until the spawn. The program comes first, as argv[0].
    std::vector<QByteArray> argBytes{program};
    for (const QString& argument : arguments)
        argBytes.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : argBytes)
        argv.push_back(argument.data());
    // posix_spawn takes no count: a null pointer has to end this array and the environment's.
    argv.push_back(nullptr);
    std::vector<QByteArray> envBytes;
    for (const QString& entry : environment.toStringList())
        envBytes.push_back(entry.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& entry : envBytes)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray out = QFile::encodeName(outPath);
    // Output goes to a file, not a pipe, because nothing reads while wait4 blocks; a full pipe
    // would then stall the child for good.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // The error comes back as the return value, not in errno. PATH is not searched, so the program
    // has to be given as a path.
    const int spawned = ::posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return {-1, 0};
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, where getrusage with RUSAGE_CHILDREN would give
    // the highest of all children waited for so far.
    if (::wait4(pid, &status, 0, &usage) != pid)
        return {-1, 0};
    // A child ended by a signal has no exit status and gives -1. Failures to spawn or wait give a
    // peak of 0, which would pass an upper bound, so callers must check the status as well.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

}  // namespace

// 16 PNGs of 4800 × 4800 pixels and a few KB each (just inside photo_max_pixels, so all are decoded) and one
// good photo: every one judged, and the import's peak memory bounded by what one or two checks hold, not by
// how many photos or threads there are.
TEST_F(RosterCtl, AnImportOfDecompressionBombsStaysWithinItsMemory)
{
    QString csv = QStringLiteral("id,name,photo\n");
    for (int i = 0; i < 16; ++i) {
        // One bit per pixel keeps the source image at 600 × 4800 bytes, about 2.9 MB, while the
        // pixel count is what a decoder has to expand.
        QImage bomb(4800, 4800, QImage::Format_Mono);
        // QImage leaves new pixels uninitialised. Clearing them gives defined content and the long
        // equal runs that let PNG shrink the file to a few KB.
        bomb.fill(0);
        bomb.setPixel(i, i, 1);  // each its own, so none is judged from the cache
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(bomb.save(&buffer, "PNG"));
        ASSERT_LT(png.size(), 16 * 1024);
        writeFile(QStringLiteral("photos/b%1.png").arg(i), png);
        csv += QStringLiteral("b%1,Bomb %1,b%1.png\n").arg(i);
    }
    writeFile("photos/good.jpg", picture("face-enrol.jpg"));
    csv += QStringLiteral("good,Good,good.jpg\n");
    writeFile("bombs.csv", csv.toUtf8());

    QProcessEnvironment environment = m_env;
    // The bound is the program's: AddressSanitizer's quarantine (in such a build) would hold what it freed.
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    // Options already set are kept and this one goes last, since a later value wins:
    // "detect_leaks=0" becomes "detect_leaks=0:quarantine_size_mb=16".
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) +
                           QStringLiteral("quarantine_size_mb=16"));
    const auto [status, peakKiB] = runMeasured(
        MIRAVELCTL_PATH,
        {"roster", "import", "--dry-run", "--csv", m_dir.filePath("bombs.csv"), "--photos", m_dir.filePath("photos")},
        environment, m_dir.filePath("bombs.jsonl"));
    EXPECT_EQ(status, 1);  // some refused
    QFile out(m_dir.filePath("bombs.jsonl"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QList<QJsonObject> lines = jsonLines(out.readAll());
    // Sixteen bombs and the good photo, in the order of the CSV, which is why index 16 below is
    // the good one.
    ASSERT_EQ(lines.size(), 17);
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(lines[i].value("reasons").toArray().contains("no_face")) << i;  // decoded and searched
    EXPECT_EQ(lines[16].value("status").toString(), "ok");
    // At four bytes per pixel one picture takes 4800 × 4800 × 4 bytes, about 88 MiB. Sixteen held
    // at once would need about 1.4 GiB, so the limit leaves room for a few but not for all.
    EXPECT_LT(peakKiB, 700L * 1024) << "peak RSS in KiB";
}

TEST_F(RosterCtl, ImportPrintsOneLinePerRowAndSaysByItsStatusWhetherAllWereAccepted)
{
    writeFile("photos/1.jpg", picture("face-enrol.jpg"));
    writeFile("photos/2.jpg", picture("face-two.jpg"));
    writeFile("photos/3.jpg", picture("face-one.jpg"));
    // Without a photo column the picture is found by the id: row 1 takes photos/1.jpg.
    writeFile("good.csv", "id,name\n1,One\n");
    writeFile("mixed.csv", "id,name\n1,One\n2,Two\n3,Three\n");

    ProgramRun run =
        ctl({"import", "--csv", m_dir.filePath("mixed.csv"), "--photos", m_dir.filePath("photos"), "--dry-run"});
    // One refused row is enough for status 1, even though the first row was accepted.
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    const QList<QJsonObject> lines = jsonLines(run.out);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].value("status").toString(), "ok");
    EXPECT_EQ(lines[0].value("reasons").toArray(), QJsonArray());
    EXPECT_EQ(lines[1].value("id").toString(), "2");
    EXPECT_EQ(lines[1].value("status").toString(), "rejected");
    EXPECT_TRUE(lines[1].value("reason").toString().contains("2 faces"));
    EXPECT_EQ(lines[1].value("reasons").toArray(), QJsonArray({"several_faces"}));
    EXPECT_EQ(lines[2].value("reasons").toArray(), QJsonArray({"cropped", "eyes_too_close"}));  // fixed, still refused
    EXPECT_TRUE(ctl({"list"}).out.trimmed().isEmpty());  // a dry run stores nothing

    // The same first row without --dry-run, so now it is stored, and the checks below work on this
    // single person.
    run = ctl({"import", "--csv", m_dir.filePath("good.csv"), "--photos", m_dir.filePath("photos")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(jsonLines(ctl({"list"}).out).size(), 1);

    // The stored photo judged again under a stricter profile.
    EXPECT_EQ(ctl({"check"}).exitCode, 0);
    // Set for one run only and removed right after it, so the list below runs without the strict
    // profile.
    m_env.insert("MIRAVEL_PHOTO_PROFILE", "strict");
    run = ctl({"check"});
    m_env.remove("MIRAVEL_PHOTO_PROFILE");
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    const QList<QJsonObject> checked = jsonLines(run.out);
    ASSERT_EQ(checked.size(), 1);
    EXPECT_EQ(checked[0].value("reasons").toArray(), QJsonArray({"eyes_too_close"}));
    // The list still shows the strict reason although the variable is gone, so check has stored
    // its verdict and not merely printed it.
    EXPECT_EQ(jsonLines(ctl({"list"}).out).value(0).value("reasons").toArray(), QJsonArray({"eyes_too_close"}));

    // A CSV that does not exist, a missing --photos, an unknown option and an unknown command all
    // count as usage errors, apart from the 1 of refused rows.
    EXPECT_EQ(ctl({"import", "--csv", m_dir.filePath("absent.csv"), "--photos", m_dir.filePath("photos")}).exitCode, 2);
    EXPECT_EQ(ctl({"import", "--csv", m_dir.filePath("good.csv")}).exitCode, 2);
    EXPECT_EQ(ctl({"import", "--bogus"}).exitCode, 2);
    EXPECT_EQ(ctl({"frobnicate"}).exitCode, 2);
}

TEST_F(RosterCtl, ARosterThatCannotBeOpenedFailsWithStatusOneNotTheUsageStatus)
{
    // Like devices, history and events: a store that is refused is a failure (1); only a usage error is 2.
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath("data/roster.db")));
    // A folder now stands where the database file belongs, so opening it fails whatever the user's
    // rights are, even for root.
    for (const QStringList& arguments : {QStringList{"list"}, QStringList{"check"}}) {
        const ProgramRun run = ctl(arguments);
        EXPECT_EQ(run.exitCode, 1) << arguments.join(' ').toStdString() << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("roster.db is a folder, not a file")) << run.err.toStdString();
    }
    // The store is still blocked here, yet the bad option decides the status: a usage error wins
    // over a store that cannot be opened.
    EXPECT_EQ(ctl({"list", "--bogus"}).exitCode, 2);
}

TEST_F(RosterCtl, SyncsToTheSelectedTerminalsThroughTheJobEngine)
{
    writeFile("photos/face.jpg", picture("face-enrol.jpg"));
    // Both rows name the same picture through the photo column, so the file need not be called
    // after an id. The second row leaves its pass time empty.
    writeFile("roster.csv", "id,name,photo,passtime1\na1,Ann,face.jpg,08:00:00-17:00:00\nb2,Bob,face.jpg,\n");
    ASSERT_EQ(ctl({"import", "--csv", m_dir.filePath("roster.csv"), "--photos", m_dir.filePath("photos")}).exitCode, 0);

    ProgramRun run = ctl({"sync", "--devices", "lobby", "--dry-run"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    int creates = 0;
    for (const QJsonObject& line : jsonLines(run.out))
        creates += line.value("change").toString() == "create" ? 1 : 0;
    // Two people on each of the two terminals tagged "lobby" make four changes.
    EXPECT_EQ(creates, 4);
    // The dry run has announced the creations but sent none of them.
    EXPECT_EQ(m_sims[0]->state().counts().persons, 0);

    const QString report = m_dir.filePath("sync.csv");
    run = ctl({"sync", "--devices", "door-1,door-2", "--parallel", "2", "--report", report});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    // The output mixes two kinds of line: one per person and terminal with "status", one per
    // terminal with "outcome". A missing key reads as an empty string, so each counter passes over
    // the other kind, giving 2 × 2 = 4 and 2.
    int personsOk = 0, terminalsOk = 0;
    for (const QJsonObject& line : jsonLines(run.out)) {
        personsOk += line.value("status").toString() == "ok" ? 1 : 0;
        terminalsOk += line.value("outcome").toString() == "ok" ? 1 : 0;
    }
    EXPECT_EQ(personsOk, 4);
    EXPECT_EQ(terminalsOk, 2);
    EXPECT_TRUE(QFile::exists(report));
    for (auto& sim : m_sims) {
        EXPECT_EQ(sim->state().counts().persons, 2);
        EXPECT_EQ(sim->state().counts().faces, 2);
    }

    // A second look after a complete sync must find nothing left to do; lines without "change" are
    // not about a person's difference and are skipped.
    run = ctl({"sync", "--dry-run"});
    for (const QJsonObject& line : jsonLines(run.out)) {
        if (line.contains("change")) {
            EXPECT_EQ(line.value("change").toString(), "unchanged") << line.value("id").toString().toStdString();
        }
    }

    // A selection that matches no device is a usage error, not an empty success.
    EXPECT_EQ(ctl({"sync", "--devices", "nobody"}).exitCode, 2);
    EXPECT_EQ(ctl({"sync", "--parallel", "zero"}).exitCode, 2);
}

TEST_F(RosterCtl, SyncReportsAWrongPasswordPerPersonAndExitsOne)
{
    writeFile("photos/a1.jpg", picture("face-enrol.jpg"));
    writeFile("roster.csv", "id,name\na1,Ann\n");
    ASSERT_EQ(ctl({"import", "--csv", m_dir.filePath("roster.csv"), "--photos", m_dir.filePath("photos")}).exitCode, 0);
    // Changed only after the import; the simulators were started with the right password and keep
    // it, so each request of the sync is refused.
    m_env.insert("MIRAVEL_PASS", "wrong");
    const ProgramRun run = ctl({"sync", "--devices", "door-1"});
    EXPECT_EQ(run.exitCode, 1);
    bool failed = false;
    // All conditions have to hold on one and the same line, so a failure of another person or at
    // another step cannot satisfy the check piecemeal.
    for (const QJsonObject& line : jsonLines(run.out))
        failed = failed ||
            (line.value("id").toString() == "a1" && line.value("status").toString() == "failed" &&
             line.value("step").toString() == "getDeviceKey" &&
             line.value("message").toString() == QLatin1String("getDeviceKey refused: wrong password") &&
             line.value("rltMsg").toString().contains("wrong password"));
    EXPECT_TRUE(failed) << run.out.toStdString();
    // A dry run does not take the refusal for a terminal without persons.
    const ProgramRun dry = ctl({"sync", "--devices", "door-1", "--dry-run"});
    EXPECT_EQ(dry.exitCode, 1);
    EXPECT_TRUE(dry.out.contains("\"change\":\"unknown\"")) << dry.out.toStdString();
    EXPECT_FALSE(dry.out.contains("\"change\":\"create\""));
}

TEST_F(RosterCtl, CopiesFromATerminalByName)
{
    // The person is put straight onto door-1, past the roster, so the copy is the only way it can
    // get into the roster.
    TFaceClient client;
    client.Offline_initialize(QString::fromLatin1(kHosts[0]), QString::fromLatin1(kPass));
    QString g, d;
    ASSERT_TRUE(client.Offline_createPerson("c1", "Copied", "", g, d));
    ASSERT_TRUE(client.Offline_createFace("c1", "c1", QString::fromLatin1(picture("face-enrol.jpg").toBase64()), g, d));

    // An id the terminal does not have is absent, not failed: the others were copied, so the exit is 0.
    ProgramRun run = ctl({"copy-from", "door-1", "--ids", "c1,missing"});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    const QList<QJsonObject> lines = jsonLines(run.out);
    // One line for each requested id, in the order of --ids, including the one that was not found.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].value("status").toString(), "ok");
    EXPECT_EQ(lines[0].value("faces").toInt(), 1);
    EXPECT_EQ(lines[1].value("status").toString(), "absent");
    // A brace would mean that the terminal's raw JSON reply had been passed on as the message.
    EXPECT_FALSE(lines[1].value("message").toString().contains(QLatin1Char('{'))) << run.out.toStdString();
    EXPECT_FALSE(ctl({"list"}).out.contains("\"missing\"")) << ctl({"list"}).out.toStdString();
    // A refusal is a failure, said in words: the copy exits 1.
    QProcessEnvironment wrong = m_env;
    // A copy of the environment, so the later runs through ctl() keep the right password.
    wrong.insert("MIRAVEL_PASS", "wrong");
    const ProgramRun refused = runProgram(QStringLiteral(MIRAVELCTL_PATH),
                                          {"roster", "copy-from", "door-1", "--ids", "c1"}, wrong, m_dir.path());
    EXPECT_EQ(refused.exitCode, 1) << refused.out.toStdString();
    const QList<QJsonObject> refusedLines = jsonLines(refused.out);
    ASSERT_EQ(refusedLines.size(), 1) << refused.out.toStdString();
    EXPECT_EQ(refusedLines[0].value("status").toString(), "failed");
    EXPECT_EQ(refusedLines[0].value("message").toString(), "findPerson refused: wrong password");
    // The copy's exchanges are in the history as the copy's, its "missing" lookup as absent, not failed.
    const ProgramRun copied =
        runProgram(QStringLiteral(MIRAVELCTL_PATH), {"history", "list", "--op", "findPerson"}, m_env, m_dir.path());
    // History is a command beside roster, so it is run directly, not through ctl(), which would
    // put "roster" in front.
    EXPECT_TRUE(copied.out.contains("\"source\":\"copy-from\"")) << copied.out.toStdString();
    EXPECT_TRUE(copied.out.contains("\"absent\":true")) << copied.out.toStdString();

    // Closes the circle: what was copied from door-1 goes out to door-2, and the face counted
    // there can only have come through the roster.
    run = ctl({"sync", "--devices", "door-2"});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    EXPECT_EQ(m_sims[1]->state().counts().faces, 1);
    EXPECT_EQ(ctl({"copy-from"}).exitCode, 2);
}

// A terminal whose interface is on another port is copied from there, as the device list has it.
TEST_F(RosterCtl, CopiesFromATerminalOnAnotherPort)
{
    // This address is not among the fixture's hosts, so it has no device entry until the test adds
    // one below.
    SimOptions options = SimGroup::quiet("127.0.13.23", kPass);
    options.lanPort = 8091;
    options.ftpPort = 8011;
    std::string simError;
    ASSERT_TRUE(m_sims.start(options, &simError)) << simError;
    TFaceClient client;
    // The port here, the simulator's lanPort and the device entry's port must be the same number.
    client.bind(QStringLiteral("127.0.13.23"), QString::fromLatin1(kPass), 8091);
    QString g, d;
    ASSERT_TRUE(client.Offline_createPerson("p1", "Ported", "", g, d));
    {
        // The block ends the Inventory object before the program opens the same database.
        Inventory inventory;
        QString error;
        ASSERT_TRUE(inventory.open(m_dir.filePath("data/fleet.db"), &error)) << error.toStdString();
        FleetDevice device;
        device.name = QStringLiteral("ported");
        device.ip = QStringLiteral("127.0.13.23");
        device.port = 8091;
        ASSERT_TRUE(inventory.add(device, &error)) << error.toStdString();
    }
    // The command names only the device; the port can reach the program through the device list
    // alone.
    const ProgramRun run = ctl({"copy-from", "ported", "--ids", "p1"});
    const QList<QJsonObject> lines = jsonLines(run.out);
    ASSERT_EQ(lines.size(), 1) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(lines[0].value("status").toString(), "ok") << run.out.toStdString();
}

namespace {

// A simulator in a process of its own, so that the test can freeze it with SIGSTOP.
class SimProcess {
public:
    // A started process is not yet a listening one, so this polls with a real request until an
    // answer comes. The pauses alone allow 200 × 50 ms, or 10 seconds. On false, *error says
    // whether the launch failed or no answer came.
    bool start(const QString& host, QString* error)
    {
        m_process.start(
            QStringLiteral(MIRAVEL_SIM_PATH),
            {"--host", host, "--password", kPass, "--device-key", "SIM-FROZEN", "--heartbeat-interval", "0"});
        if (!m_process.waitForStarted(10000)) {
            *error = m_process.errorString();
            return false;
        }
        TFaceClient client;
        client.Offline_initialize(host, QString::fromLatin1(kPass));
        QString key;
        for (int i = 0; i < 200; ++i) {
            if (client.Offline_getDeviceKey(key))
                return true;
            QThread::msleep(50);
        }
        *error = QStringLiteral("the simulator at %1 never answered").arg(host);
        return false;
    }
    void signal(int number) { ::kill(static_cast<pid_t>(m_process.processId()), number); }
    // Also ends a simulator that a test has left stopped. The wait of up to 5 seconds lets the
    // process be gone before its QProcess is destroyed.
    ~SimProcess()
    {
        signal(SIGCONT);
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
};

}  // namespace

// A terminal that freezes in the middle of a sync costs the fault limit's persons, not every remaining one:
// the rest are reported "not attempted" and a retry can pick them up.
TEST_F(RosterCtl, ATerminalFrozenMidSyncIsGivenUpAfterTheFaultLimit)
{
    SimProcess frozen;
    QString error;
    ASSERT_TRUE(frozen.start(QStringLiteral("127.0.13.23"), &error)) << error.toStdString();
    {
        // The same seeding as in SetUp, in a block so that the inventory is closed before the
        // program runs.
        qputenv("MIRAVEL_DATA_DIR", m_dir.filePath("data").toUtf8());
        Inventory inventory;
        ASSERT_TRUE(inventory.open(m_dir.filePath("data/fleet.db"), &error)) << error.toStdString();
        FleetDevice device;
        device.name = QStringLiteral("frozen");
        device.ip = QStringLiteral("127.0.13.23");
        ASSERT_TRUE(inventory.add(device, &error)) << error.toStdString();
        qunsetenv("MIRAVEL_DATA_DIR");
    }
    QByteArray csv = "id,name\n";
    const int persons = 12;
    // Twelve people leave plenty of work after the freeze. They share one picture, but each needs
    // a file of its own because it is found by the id.
    for (int i = 0; i < persons; ++i) {
        writeFile(QStringLiteral("photos/p%1.jpg").arg(i), picture("face-enrol.jpg"));
        csv += QStringLiteral("p%1,Person %1\n").arg(i).toUtf8();
    }
    writeFile("roster.csv", csv);
    ASSERT_EQ(ctl({"import", "--csv", m_dir.filePath("roster.csv"), "--photos", m_dir.filePath("photos")}).exitCode, 0);

    QProcessEnvironment env = m_env;
    // The short read timeout makes a request to the frozen terminal fail after 300 ms, and the
    // limit of 2 is the number subtracted in the last count below.
    env.insert("MIRAVEL_FLEET_READ_TIMEOUT_MS", "300");
    env.insert("MIRAVEL_FLEET_FAULT_LIMIT", "2");
    const QString report = m_dir.filePath("frozen.jsonl");
    QProcess sync;
    sync.setProcessEnvironment(env);
    sync.setWorkingDirectory(m_dir.path());
    // Started as a QProcess because ctl() returns only once the program has ended, and this test
    // has to act in the middle of the run.
    sync.start(QStringLiteral(MIRAVELCTL_PATH), {"roster", "sync", "--devices", "frozen", "--report", report});
    ASSERT_TRUE(sync.waitForStarted(10000));
    QByteArray out;
    // Frozen once the first person is through.
    while (!out.contains("\"status\"") && sync.state() == QProcess::Running) {
        // The pieces are collected, since a read may cut a word in two. A quiet second just goes
        // round again, and a program that ends early ends the loop.
        sync.waitForReadyRead(1000);
        out += sync.readAllStandardOutput();
    }
    // More people may get through before the signal lands, so the checks below count from the
    // number that succeeded and not from a fixed one.
    frozen.signal(SIGSTOP);
    ASSERT_TRUE(sync.waitForFinished(60000));
    out += sync.readAllStandardOutput();
    EXPECT_EQ(sync.exitCode(), 1);
    int notAttempted = 0, ok = 0;
    for (const QJsonObject& line : jsonLines(out)) {
        if (!line.contains("status"))
            continue;
        ok += line.value("status").toString() == "ok" ? 1 : 0;
        // A match adds 1. The text sits in the message of lines that also have a status, so these
        // people are reported like the others and not left out.
        notAttempted += line.value("message").toString().contains("not attempted: the terminal stopped answering");
    }
    // At least one success shows the terminal froze during the sync, not before it. With one
    // success, 12 - 1 - 2 = 9 people at least must be reported as not attempted; with three, 7.
    EXPECT_GE(ok, 1) << out.toStdString();
    // At most the two persons whose steps met the freeze were sent to; the rest were not tried at all.
    EXPECT_GE(notAttempted, persons - ok - 2) << out.toStdString();
    QFile written(report);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("not attempted: the terminal stopped answering"));
}

// SIGTERM in the middle of a sync ends it with its report, which says what was cancelled.
TEST_F(RosterCtl, SigtermDuringASyncWritesItsReportWithCancelled)
{
    SimProcess frozen;
    QString error;
    ASSERT_TRUE(frozen.start(QStringLiteral("127.0.13.24"), &error)) << error.toStdString();
    {
        qputenv("MIRAVEL_DATA_DIR", m_dir.filePath("data").toUtf8());
        Inventory inventory;
        ASSERT_TRUE(inventory.open(m_dir.filePath("data/fleet.db"), &error)) << error.toStdString();
        FleetDevice device;
        device.name = QStringLiteral("stuck");
        device.ip = QStringLiteral("127.0.13.24");
        ASSERT_TRUE(inventory.add(device, &error)) << error.toStdString();
        qunsetenv("MIRAVEL_DATA_DIR");
    }
    writeFile("photos/a1.jpg", picture("face-enrol.jpg"));
    writeFile("roster.csv", "id,name\na1,Ann\n");
    ASSERT_EQ(ctl({"import", "--csv", m_dir.filePath("roster.csv"), "--photos", m_dir.filePath("photos")}).exitCode, 0);
    frozen.signal(SIGSTOP);  // every request now waits, with no read limit, until the signal

    QProcessEnvironment env = m_env;
    // With no read limit the waiting request cannot end by itself, so only the signal can finish
    // the sync.
    env.insert("MIRAVEL_FLEET_READ_TIMEOUT_MS", "0");
    const QString report = m_dir.filePath("cancelled.csv");
    QProcess sync;
    sync.setProcessEnvironment(env);
    sync.start(QStringLiteral(MIRAVELCTL_PATH), {"roster", "sync", "--devices", "stuck", "--report", report});
    ASSERT_TRUE(sync.waitForStarted(10000));
    // The report file stands before the first terminal is reached, so its presence says the run is under way.
    for (int i = 0; i < 200 && !QFile::exists(report); ++i)
        QThread::msleep(50);
    // The wait above gives up after about 10 seconds; without the file there is no sign that the
    // run has begun, and a signal would prove nothing.
    ASSERT_TRUE(QFile::exists(report));
    QThread::msleep(200);  // into the getDeviceKey that waits
    ::kill(static_cast<pid_t>(sync.processId()), SIGTERM);
    // The terminal stays frozen throughout, so finishing in time shows that the signal breaks off
    // the waiting request.
    ASSERT_TRUE(sync.waitForFinished(30000));
    // A process killed by SIGTERM's default action would be reported as CrashExit; a normal exit
    // means the program caught the signal and ended by itself.
    EXPECT_EQ(sync.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sync.exitCode(), 1);
    QFile written(report);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray text = written.readAll();
    // The commas on both sides make it a whole CSV field, not a word within a message.
    EXPECT_TRUE(text.contains(",cancelled,")) << text.toStdString();
}

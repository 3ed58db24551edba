#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

// The window ends its session as on a close when a signal ends it: a real Miravel on the offscreen platform
// gets SIGTERM, SIGINT or SIGHUP and writes its [Session] fields into its settings file.
namespace {

// The signals the process catches, from /proc (its "SigCgt" mask); 0 once it is gone.
unsigned long long caughtSignals(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigCgt:", 0) == 0)
            return std::stoull(line.substr(7), nullptr, 16);
    return 0;
}

bool catches(unsigned long long mask, int signal)
{
    return (mask >> (signal - 1)) & 1u;
}

}  // namespace

class SessionSignals : public testing::TestWithParam<int> { };

TEST_P(SessionSignals, theSessionFieldsAreWrittenAndTheProgramEndsAsTheSignalSays)
{
    const int signal = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string settings = dir.filePath(QStringLiteral("miravel.ini")).toStdString();
    const std::string data = dir.filePath(QStringLiteral("data")).toStdString();
    std::vector<std::string> environment{"QT_QPA_PLATFORM=offscreen", "MIRAVEL_SETTINGS=" + settings,
                                         "MIRAVEL_DATA_DIR=" + data};
    for (char** variable = environ; *variable; ++variable) {
        const std::string text = *variable;
        if (text.rfind("QT_QPA_PLATFORM=", 0) != 0 && text.rfind("MIRAVEL_", 0) != 0)
            environment.push_back(text);
    }
    std::vector<char*> envp;
    for (std::string& text : environment)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments{MIRAVEL_PATH, "--ip", "127.0.0.77", "--callback-host", "127.0.0.78"};
    std::vector<char*> argv;
    for (std::string& text : arguments)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, MIRAVEL_PATH, nullptr, nullptr, argv.data(), envp.data()), 0);
    // It catches the three signals once its window exists; until then a signal would end it at once.
    for (;;) {
        const unsigned long long mask = caughtSignals(pid);
        if (catches(mask, SIGTERM) && catches(mask, SIGINT) && catches(mask, SIGHUP))
            break;
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "Miravel ended before it caught the signals";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(kill(pid, signal), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal, not by itself";
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);

    const QSettings saved(QString::fromStdString(settings), QSettings::IniFormat);
    EXPECT_EQ(saved.value(QStringLiteral("Session/edtIP")).toString(), QStringLiteral("127.0.0.77"));
    EXPECT_EQ(saved.value(QStringLiteral("Session/edtUrl")).toString(),
              QStringLiteral("http://127.0.0.78:9901/attendance"));
    EXPECT_EQ(saved.value(QStringLiteral("Session/edtHeartBeat")).toString(),
              QStringLiteral("http://127.0.0.78:9901/heartbeat"));
}

INSTANTIATE_TEST_SUITE_P(
    EachSignal, SessionSignals, testing::Values(SIGTERM, SIGINT, SIGHUP), [](const testing::TestParamInfo<int>& info) {
        return std::string(info.param == SIGTERM ? "SIGTERM" : info.param == SIGINT ? "SIGINT" : "SIGHUP");
    });

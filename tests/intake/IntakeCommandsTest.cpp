#include "tests/intake/IntakeProbes.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

namespace {

// Reads stdout lines of `process` until `count` lines arrived or it ends.
QStringList readLines(QProcess& process, int count)
{
    QStringList lines;
    while (lines.size() < count) {
        if (process.canReadLine()) {
            lines.append(QString::fromUtf8(process.readLine()).chopped(1));
            continue;
        }
        if (!process.waitForReadyRead(20000))
            break;
    }
    return lines;
}

int stopWith(QProcess& process, int signal)
{
    ::kill(static_cast<pid_t>(process.processId()), signal);
    EXPECT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    return process.exitCode();
}

}  // namespace

TEST(IntakeCommandsTest, ListenPrintsWhatTheMemoWouldShowUntilSignalled)
{
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        QProcess ctl;
        ctl.start(QStringLiteral(MIRAVELCTL_PATH), {"listen", "--host", "127.0.0.1", "--port", "0"});
        ASSERT_TRUE(ctl.waitForStarted());
        const QStringList start = readLines(ctl, 1);
        ASSERT_EQ(start.size(), 1) << ctl.readAllStandardError().toStdString();
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d http服务已开启，端口(\\d+)$"))
                .match(start.front());
        ASSERT_TRUE(match.hasMatch()) << start.front().toStdString();
        const auto port = static_cast<uint16_t>(match.captured(1).toUInt());

        const RawReply record = rawExchange(port,
                                            formPost("/attendance", "deviceKey=K&personId=%E4%BD%A0&time=0",
                                                     "application/x-www-form-urlencoded; charset=utf-8"));
        EXPECT_EQ(record.body, R"({"result":1,"success":true})");
        EXPECT_EQ(readLines(ctl, 3), (QStringList{"deviceKey=K", "personId=你", "time=0"}));
        EXPECT_EQ(rawExchange(port, formPost("/heartbeat", "deviceKey=K&time=0&ip=I&personCount=3&faceCount=4")).status,
                  200);
        const QStringList beat = readLines(ctl, 1);
        ASSERT_EQ(beat.size(), 1);
        EXPECT_TRUE(beat.front().startsWith(QStringLiteral("心跳："))) << beat.front().toStdString();
        EXPECT_TRUE(beat.front().endsWith(QStringLiteral(" I K 3 4"))) << beat.front().toStdString();
        EXPECT_EQ(stopWith(ctl, signal), 0);
    }
}

// The listener speaks the interface language in all it says: its printed lines, its own messages and the texts
// of the libraries it passes on (a setting warned about, a journal refused, records refused with 503).
TEST(IntakeCommandsTest, ListenSpeaksOneLanguageOnStderr)
{
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    for (const char* language : {"zh_CN", "en"}) {
        SCOPED_TRACE(language);
        const bool chinese = QByteArray(language) == "zh_CN";
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("MIRAVEL_DATA_DIR", dir.path());
        environment.insert("MIRAVEL_SETTINGS", dir.filePath("none.ini"));
        environment.insert("MIRAVEL_LANGUAGE", language);
        environment.insert("MIRAVEL_LISTEN_PRINT_QUEUE", "lots");
        QProcess ctl;
        ctl.setProcessEnvironment(environment);
        // A folder where the journal should be: refused, tried again, records answered 503.
        ctl.start(QStringLiteral(MIRAVELCTL_PATH),
                  {"listen", "--host", "127.0.0.1", "--port", "0", "--journal", dir.path(), "--forward",
                   "mqtt://127.0.0.1:1/site"});
        ASSERT_TRUE(ctl.waitForStarted());
        const QStringList start = readLines(ctl, 1);
        ASSERT_EQ(start.size(), 1) << ctl.readAllStandardError().toStdString();
        EXPECT_EQ(start.front().contains(han), chinese) << start.front().toStdString();
        const auto port = static_cast<uint16_t>(start.front().section(QRegularExpression("\\D+"), -1).toUInt());
        EXPECT_EQ(rawExchange(port, formPost("/attendance", "deviceKey=K&personId=P&time=0")).status, 503);
        EXPECT_EQ(stopWith(ctl, SIGTERM), 0);

        const QStringList lines = QString::fromUtf8(ctl.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
        EXPECT_GE(lines.size(), 4) << lines.join('\n').toStdString();  // setting, journal, forwarding, 503
        for (const QString& line : lines)
            EXPECT_EQ(line.contains(han), chinese) << line.toStdString();
        EXPECT_TRUE(lines.join('\n').contains("listen_print_queue")) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines.join('\n').contains("503")) << lines.join('\n').toStdString();
    }
}

TEST(IntakeCommandsTest, ListenOnAPortInUseFails)
{
    QProcess first;
    first.start(QStringLiteral(MIRAVELCTL_PATH), {"listen", "--host", "127.0.0.43", "--port", "9901"});
    ASSERT_EQ(readLines(first, 1).size(), 1);
    QProcess second;
    second.start(QStringLiteral(MIRAVELCTL_PATH), {"listen", "--host", "127.0.0.43", "--port", "9901"});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(second.readAllStandardError().contains("127.0.0.43:9901"));
    EXPECT_EQ(stopWith(first, SIGTERM), 0);

    QProcess usage;
    usage.start(QStringLiteral(MIRAVELCTL_PATH), {"listen", "--port", "x"});
    ASSERT_TRUE(usage.waitForFinished(20000));
    EXPECT_EQ(usage.exitCode(), 2);
}

TEST(IntakeCommandsTest, TcpLinkPrintsPushesAndReconnects)
{
    RecordServer server;
    QProcess ctl;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MIRAVEL_TCP_RECONNECT_MS", "50");
    ctl.setProcessEnvironment(environment);
    ctl.start(QStringLiteral(MIRAVELCTL_PATH),
              {"tcp-link", "--host", "127.0.0.1", "--port", QString::number(server.port())});
    ASSERT_TRUE(server.waitForLines(0, 1));
    EXPECT_TRUE(QString::fromStdString(server.linesOf(0).front()).startsWith(R"({"action":101,"appId":")"));
    server.pushLine(R"({"action":201,"deviceKey":"K","personGuid":"P","showTime":"T"})");
    EXPECT_EQ(readLines(ctl, 1), QStringList{"K P T"});
    server.closeConnections();
    EXPECT_EQ(readLines(ctl, 1), QStringList{QStringLiteral("准备重连...")});
    ASSERT_TRUE(server.waitForLines(1, 1));
    EXPECT_EQ(stopWith(ctl, SIGINT), 0);

    server.stop();
    QProcess refused;
    refused.start(QStringLiteral(MIRAVELCTL_PATH), {"tcp-link", "--port", QString::number(server.port())});
    ASSERT_TRUE(refused.waitForFinished(20000));
    EXPECT_EQ(refused.exitCode(), 1);
    EXPECT_TRUE(refused.readAllStandardError().contains("Connection refused"));
}

TEST(IntakeCommandsTest, AddressesAreReadByTheIpv4ReaderAndTcpLinkTakesItsSettings)
{
    // A malformed listener_host is warned about by name and the default (every address) used; never looked up.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MIRAVEL_LISTENER_HOST", "127.1");
    QProcess ctl;
    ctl.setProcessEnvironment(environment);
    ctl.start(QStringLiteral(MIRAVELCTL_PATH), {"listen", "--port", "0", "--no-journal"});
    ASSERT_TRUE(ctl.waitForStarted());
    ASSERT_EQ(readLines(ctl, 1).size(), 1);
    EXPECT_EQ(stopWith(ctl, SIGTERM), 0);
    const QByteArray warning = ctl.readAllStandardError();
    EXPECT_TRUE(warning.contains("listener_host") && warning.contains("\"127.1\"") && warning.contains("0.0.0.0"))
        << warning.toStdString();

    // --host takes only what the reader takes.
    for (const char* host : {"127.1", "999.1.1.1", "localhost"}) {
        for (const char* command : {"listen", "tcp-link"}) {
            QProcess refused;
            refused.start(QStringLiteral(MIRAVELCTL_PATH), {command, "--host", host, "--port", "1"});
            ASSERT_TRUE(refused.waitForFinished(20000));
            EXPECT_EQ(refused.exitCode(), 2) << command << ' ' << host;
            EXPECT_TRUE(refused.readAllStandardError().contains("is not an IPv4 address")) << command << ' ' << host;
        }
    }

    // tcp-link without options connects where tcp_link_host and tcp_link_port say.
    RecordServer server;
    QProcessEnvironment linkEnvironment = QProcessEnvironment::systemEnvironment();
    linkEnvironment.insert("MIRAVEL_TCP_LINK_HOST", "127.0.0.1");
    linkEnvironment.insert("MIRAVEL_TCP_LINK_PORT", QString::number(server.port()));
    QProcess link;
    link.setProcessEnvironment(linkEnvironment);
    link.start(QStringLiteral(MIRAVELCTL_PATH), {"tcp-link", "--no-journal"});
    ASSERT_TRUE(server.waitForLines(0, 1)) << link.readAllStandardError().toStdString();
    EXPECT_EQ(stopWith(link, SIGTERM), 0);
}

int main(int argc, char** argv)
{
    // listen keeps a journal in the data folder: a folder of this run's own.
    QTemporaryDir data;
    qputenv("MIRAVEL_DATA_DIR", data.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

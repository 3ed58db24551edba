// `miravelctl listen` as a Type=notify service: what it tells the socket NOTIFY_SOCKET names (bound here, as
// systemd binds it), and its lines on the journal's stream (JOURNAL_STREAM).
#include "tests/intake/IntakeProbes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The notify socket: one datagram per sd_notify call.
class NotifySocket {
public:
    // Binds at once, so it must be constructed before the service starts. The path has to fit
    // sun_path with a terminating zero, which the zeroed struct supplies. Binding creates a file
    // that closing the socket does not remove.
    explicit NotifySocket(const QString& path)
        : m_path(path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray bytes = path.toLocal8Bit();
        std::memcpy(address.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~NotifySocket() { ::close(m_fd); }

    // The next datagram; empty when none came within `limitMs`.
    QByteArray next(int limitMs = 20000)
    {
        // poll gives 0 on a timeout and -1 on an error; both come back as an empty result, as does
        // an empty datagram.
        pollfd wait{m_fd, POLLIN, 0};
        if (::poll(&wait, 1, limitMs) != 1)
            return {};
        char buffer[4096];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        return n > 0 ? QByteArray(buffer, static_cast<int>(n)) : QByteArray();
    }
    // The next datagram that holds `text`, the others skipped; empty when none came within the limit.
    QByteArray waitFor(const QByteArray& text)
    {
        // Skipped datagrams are gone for later calls. The limit starts afresh with each datagram,
        // so it bounds the silence between messages and not the whole wait.
        for (QByteArray message = next(); !message.isEmpty(); message = next())
            if (message.contains(text))
                return message;
        return {};
    }
    // Whatever is waiting now, without waiting.
    QList<QByteArray> pending()
    {
        QList<QByteArray> messages;
        for (QByteArray message = next(0); !message.isEmpty(); message = next(0))
            messages << message;
        return messages;
    }

private:
    QString m_path;
    int m_fd = -1;
};

// A loopback port nobody listens on right now.
uint16_t freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays 0, so bind picks a free one and getsockname writes it back into address.
    // Closing the socket frees the number for the service, which the test must know in advance to
    // connect before READY=1.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Tries a bare TCP connection and sends nothing. Success shows that a socket is listening on the
// port, not that the program has taken the connection up.
bool accepts(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Starts from the test's own environment and points the settings and data paths into the temporary
// folder. NOTIFY_SOCKET must name the same path the NotifySocket is bound to. JOURNAL_STREAM is
// removed because the test may itself run under systemd and would pass it on.
QProcessEnvironment serviceEnvironment(const QTemporaryDir& dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("NOTIFY_SOCKET", dir.filePath("notify"));
    env.insert("MIRAVEL_SETTINGS", dir.filePath("miravel.ini"));
    env.insert("MIRAVEL_DATA_DIR", dir.filePath("data"));
    env.remove("JOURNAL_STREAM");
    return env;
}

}  // namespace

TEST(ServiceNotify, ReadyOnlyOnceThePortAcceptsAndTheJournalIsOpenThenStoppingOnSigterm)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    NotifySocket socket(dir.filePath("notify"));
    const uint16_t port = freePort();
    // The journal's folder is not there yet: the port listens, but the service is not ready.
    const QString journal = dir.filePath("later/events.db");
    QProcess ctl;
    ctl.setProcessEnvironment(serviceEnvironment(dir));
    ctl.start(QStringLiteral(MIRAVELCTL_PATH),
              {"listen", "--host", "127.0.0.1", "--port", QString::number(port), "--journal", journal});
    ASSERT_TRUE(ctl.waitForStarted());
    // Once this line is out the port must accept. The notify socket is emptied only after that, so
    // a READY=1 sent too early is caught.
    ASSERT_TRUE(ctl.waitForReadyRead(20000)) << ctl.readAllStandardError().toStdString();  // the start line
    EXPECT_TRUE(accepts(port));
    for (const QByteArray& message : socket.pending())
        EXPECT_FALSE(message.contains("READY=1")) << "ready without a journal";

    // The folder is all that changes; the running service has to notice it and open the journal
    // without being told.
    ASSERT_TRUE(QDir(dir.path()).mkdir("later"));
    ASSERT_FALSE(socket.waitFor("READY=1").isEmpty()) << ctl.readAllStandardError().toStdString();
    // At the moment it said so, both hold.
    EXPECT_TRUE(QFileInfo(journal).isFile());
    EXPECT_TRUE(accepts(port));

    ::kill(static_cast<pid_t>(ctl.processId()), SIGTERM);
    EXPECT_FALSE(socket.waitFor("STOPPING=1").isEmpty());
    ASSERT_TRUE(ctl.waitForFinished(20000));
    // The signal has to be handled and end in an ordinary exit.
    EXPECT_EQ(ctl.exitCode(), 0);
}

TEST(ServiceNotify, TheWatchdogIsFedAtHalfItsIntervalOnlyWhenSystemdAsksForIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const bool watchdog : {true, false}) {
        SCOPED_TRACE(watchdog);
        // Bound anew in each round, before the service that reports to it starts.
        NotifySocket socket(dir.filePath("notify"));
        QProcessEnvironment env = serviceEnvironment(dir);
        // 200000 microseconds are 0.2 s, so at half the interval a beat is due every 0.1 s. The
        // checks below cover the text and order of the beats, not their pace.
        if (watchdog)
            env.insert("WATCHDOG_USEC", "200000");
        QProcess ctl;
        ctl.setProcessEnvironment(env);
        ctl.start(QStringLiteral(MIRAVELCTL_PATH), {"listen", "--host", "127.0.0.1", "--port", "0", "--no-journal"});
        ASSERT_TRUE(ctl.waitForStarted());
        ASSERT_FALSE(socket.waitFor("READY=1").isEmpty());
        if (watchdog) {
            // next() skips nothing, so three beats must follow READY=1 with no other message
            // between them.
            for (int beat = 0; beat < 3; ++beat)
                EXPECT_EQ(socket.next(), "WATCHDOG=1") << beat;
        }
        ::kill(static_cast<pid_t>(ctl.processId()), SIGTERM);
        // Without a watchdog the next message is the stop.
        const QByteArray last = watchdog ? socket.waitFor("STOPPING=1") : socket.next();
        // With a watchdog more beats may be queued ahead of the stop, and waitFor drops them.
        // Without one, next() also shows that no beat came after READY=1.
        EXPECT_EQ(last, "STOPPING=1");
        ASSERT_TRUE(ctl.waitForFinished(20000));
        // The socket's file outlives the socket, and the next round's bind to the same path would
        // fail while it exists.
        QFile::remove(dir.filePath("notify"));
    }
}

// JOURNAL_STREAM holds the device and inode of the journal's stream. A plain file plays that
// stream here: naming its numbers makes the service treat output to it as going to the journal.
TEST(ServiceNotify, OnTheJournalsStreamLinesCarryTheirPriorityAndNoTimeOfTheirOwn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath("out.log");
    const QString err = dir.filePath("err.log");
    // The file must exist before it can have an inode to name. QProcess later truncates it without
    // replacing it, so the numbers stay valid and each round starts with an empty file.
    QFile(out).open(QIODevice::WriteOnly);
    struct stat info { };
    ASSERT_EQ(::stat(out.toLocal8Bit().constData(), &info), 0);
    for (const bool journal : {true, false}) {
        SCOPED_TRACE(journal);
        QProcessEnvironment env = serviceEnvironment(dir);
        // No notify socket is bound in this test.
        env.remove("NOTIFY_SOCKET");
        // The expected lines below are English text.
        env.insert("MIRAVEL_LANGUAGE", "en");
        if (journal)
            env.insert("JOURNAL_STREAM", QStringLiteral("%1:%2").arg(info.st_dev).arg(info.st_ino));
        QProcess ctl;
        ctl.setProcessEnvironment(env);
        ctl.setStandardOutputFile(out);
        ctl.setStandardErrorFile(err);
        // A journal in a folder that is not there: the 503 error on stderr, which is not the journal's stream.
        ctl.start(QStringLiteral(MIRAVELCTL_PATH),
                  {"listen", "--host", "127.0.0.1", "--port", "0", "--journal", dir.filePath("none/events.db")});
        ASSERT_TRUE(ctl.waitForStarted());
        QByteArray printed;
        // Output goes to a file, so QProcess has nothing to signal and the file is read again
        // every 50 ms, up to 400 times or about 20 s, until a whole line is there.
        for (int i = 0; i < 400 && !printed.contains('\n'); ++i) {
            ::usleep(50000);
            QFile file(out);
            file.open(QIODevice::ReadOnly);
            printed = file.readAll();
        }
        ::kill(static_cast<pid_t>(ctl.processId()), SIGTERM);
        ASSERT_TRUE(ctl.waitForFinished(20000));
        // Read after the process has ended, so the error text is complete.
        QFile errors(err);
        errors.open(QIODevice::ReadOnly);
        const QByteArray errorText = errors.readAll();
        // On the stream a line starts with its syslog priority, <6> for information, directly
        // followed by the text. Elsewhere it starts with a date and time and has no priority.
        if (journal) {
            EXPECT_TRUE(printed.startsWith("<6>HTTP service started, port ")) << printed.toStdString();
            // stderr is another file: no priorities there.
            EXPECT_FALSE(errorText.contains("<3>")) << errorText.toStdString();
        } else {
            EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d HTTP service started, port ")
                            .match(QString::fromUtf8(printed))
                            .hasMatch())
                << printed.toStdString();
        }
        // Holds in both rounds, since stderr is never the named stream here.
        EXPECT_TRUE(errorText.startsWith("miravelctl: the event journal cannot be opened")) << errorText.toStdString();
    }
    // stderr on the journal's stream: the error carries <3>.
    struct stat errInfo { };
    // The file is left over from the rounds above, so it already has an inode; its old text is
    // cleared when the process starts.
    ASSERT_EQ(::stat(err.toLocal8Bit().constData(), &errInfo), 0);
    QProcessEnvironment env = serviceEnvironment(dir);
    env.remove("NOTIFY_SOCKET");
    env.insert("JOURNAL_STREAM", QStringLiteral("%1:%2").arg(errInfo.st_dev).arg(errInfo.st_ino));
    QProcess ctl;
    ctl.setProcessEnvironment(env);
    ctl.setStandardErrorFile(err);
    // The bad port makes the program end by itself, so no signal is needed, and the error must be
    // the only line on stderr.
    ctl.start(QStringLiteral(MIRAVELCTL_PATH), {"listen", "--port", "not-a-port"});
    ASSERT_TRUE(ctl.waitForFinished(20000));
    QFile errors(err);
    errors.open(QIODevice::ReadOnly);
    EXPECT_EQ(errors.readAll(), "<3>miravelctl: --port takes a port number, not \"not-a-port\"\n");
}

int main(int argc, char** argv)
{
    // Created before the tests so that QProcess has an application object. Its event loop is never
    // run; the blocking waitFor calls do that work.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

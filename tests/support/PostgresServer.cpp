/*
 * Runs a throwaway PostgreSQL server as a child process. init() creates the database files once;
 * start() then launches the postmaster on them and polls until it answers, and stop() ends it. The
 * files stay in m_dir between runs, so a test can stop and start again with its data kept. When
 * the test runs as root, the folder is given to the `postgres` user, and initdb and the server
 * switch to that user before they are executed.
 */
#include "tests/support/PostgresServer.h"

#include "tests/support/LocalServer.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace {

const QString kBin = QStringLiteral("/usr/lib/postgresql/15/bin/");

// PostgreSQL refuses to run as root: its processes become the `postgres` user.
void becomePostgres()
{
    if (::geteuid() != 0)
        return;
    if (const passwd* user = ::getpwnam("postgres")) {
        // The group goes first, because after setuid() the process may no longer change it. This
        // runs in the forked child, so a failure leaves through _exit(), which skips the exit
        // handlers inherited from the test, and the program is not executed as root.
        if (::setgid(user->pw_gid) != 0 || ::setuid(user->pw_uid) != 0)
            ::_exit(126);
    }
}

// The temporary folder is open to its owner alone, so initdb, running as `postgres`, could not
// create "data" in it without this.
void handOver(const QString& path)
{
    if (::geteuid() != 0)
        return;
    if (const passwd* user = ::getpwnam("postgres")) [[maybe_unused]]
        const int ignored = ::chown(path.toLocal8Bit().constData(), user->pw_uid, user->pw_gid);
}

}  // namespace

// Port 0 takes a free port on the host. freePort() reads m_host, which is set by then because it
// is declared before m_port.
PostgresServer::PostgresServer(QString host, uint16_t port)
    : m_host(std::move(host))
    , m_port(port ? port : freePort(m_host))
{
}

PostgresServer::~PostgresServer()
{
    stop();
}

bool PostgresServer::init(QString* error)
{
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    handOver(m_dir.path());
    QProcess initdb;
    initdb.setChildProcessModifier(becomePostgres);
    initdb.setWorkingDirectory(m_dir.path());
    initdb.start(kBin + QStringLiteral("initdb"),
                 {"-D", m_dir.filePath(QStringLiteral("data")), "-A", "trust", "-U", "postgres", "--no-sync", "-E",
                  "UTF8", "--locale=C"});
    if (!initdb.waitForFinished(120000) || initdb.exitCode() != 0) {
        *error = QStringLiteral("initdb failed: %1").arg(QString::fromLocal8Bit(initdb.readAllStandardError()));
        return false;
    }
    return true;
}

bool PostgresServer::start(QString* error)
{
    m_server.setChildProcessModifier(becomePostgres);
    m_server.setWorkingDirectory(m_dir.path());
    // The server's log stays in its folder, for a failing test to be read there.
    m_server.setStandardOutputFile(m_dir.filePath(QStringLiteral("server.log")), QIODevice::Append);
    // Both streams append to one file, so neither overwrites the other and a restart keeps the
    // earlier log.
    m_server.setStandardErrorFile(m_dir.filePath(QStringLiteral("server.log")), QIODevice::Append);
    // -k keeps the Unix socket in the test's own folder instead of a shared system directory. The
    // three settings turned off trade durability in a machine crash for speed.
    m_server.start(kBin + QStringLiteral("postgres"),
                   {"-D", m_dir.filePath(QStringLiteral("data")), "-h", m_host, "-p", QString::number(m_port), "-k",
                    m_dir.path(), "-c", "fsync=off", "-c", "synchronous_commit=off", "-c", "full_page_writes=off"});
    if (!m_server.waitForStarted(20000)) {
        *error = QStringLiteral("postgres did not start");
        return false;
    }
    // Ready once it accepts a connection and answers the start-up (pg_isready).
    for (int attempt = 0; attempt < 600; ++attempt) {
        QProcess ready;
        ready.start(kBin + QStringLiteral("pg_isready"), {"-h", m_host, "-p", QString::number(m_port), "-t", "1"});
        if (ready.waitForFinished(5000) && ready.exitCode() == 0)
            return true;
        if (m_server.state() == QProcess::NotRunning)
            break;
        QThread::msleep(100);
    }
    *error = QStringLiteral("postgres is not ready on %1:%2").arg(m_host).arg(m_port);
    return false;
}

namespace {

// The PIDs whose parent is `parent`, from /proc.
std::vector<pid_t> childrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        // Entries of /proc that are not numbers are not processes.
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process may end between the listing and this open; it is simply left out.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The program name stands in parentheses and may itself hold spaces or ")", so the split
        // starts after the last one. From "812 (postgres) S 800 ..." the fields are "S", "800",
        // ..., and fields[1] is the parent's PID.
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == parent)
            children.push_back(pid);
    }
    return children;
}

}  // namespace

qint64 PostgresServer::pid() const
{
    return m_server.state() == QProcess::NotRunning ? 0 : m_server.processId();
}

void PostgresServer::pause()
{
    const auto postmaster = static_cast<pid_t>(pid());
    // Without this check kill(0, ...) would signal the test's own process group.
    if (postmaster == 0)
        return;
    ::kill(postmaster, SIGSTOP);  // first, so that it starts no new process meanwhile
    for (const pid_t child : childrenOf(postmaster))
        ::kill(child, SIGSTOP);
}

void PostgresServer::resume()
{
    const auto postmaster = static_cast<pid_t>(pid());
    if (postmaster == 0)
        return;
    for (const pid_t child : childrenOf(postmaster))
        ::kill(child, SIGCONT);
    ::kill(postmaster, SIGCONT);
}

void PostgresServer::stop()
{
    // A frozen process would not act on SIGINT until continued; for a running one SIGCONT changes
    // nothing.
    resume();
    stopServer(m_server, SIGINT);  // fast shutdown
}

QString PostgresServer::url() const
{
    return QStringLiteral("postgresql://postgres@%1:%2/postgres").arg(m_host).arg(m_port);
}

std::string PostgresServer::conninfo() const
{
    return QStringLiteral("host=%1 port=%2 dbname=postgres user=postgres").arg(m_host).arg(m_port).toStdString();
}

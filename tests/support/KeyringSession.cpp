/*
 * Brings up a private D-Bus daemon and a keyring daemon in a temporary home, then points the
 * current process at them. start() builds one environment step by step: folders first, then the
 * bus address once the bus has printed it, and hands it to the programs it launches. The order is
 * fixed, because the keyring needs the bus address and the final wait needs both daemons.
 */
#include "tests/support/KeyringSession.h"

#include <QDir>
#include <QFile>

namespace {

// Asks politely first and kills after 5 seconds; an empty pointer, as after a start() that failed
// early, is fine.
void stop(std::unique_ptr<QProcess>& process)
{
    if (!process)
        return;
    process->terminate();
    if (!process->waitForFinished(5000)) {
        process->kill();
        process->waitForFinished(5000);
    }
    process.reset();
}

}  // namespace

KeyringSession::KeyringSession() = default;

KeyringSession::~KeyringSession()
{
    // The keyring is a client of the bus, so it goes first. Both end before the members are
    // destroyed, and with them the temporary home.
    stop(m_keyring);
    stop(m_bus);
}

// error must not be null, since failures write to it unchecked. Daemons already started by a
// failed call run until the destructor.
bool KeyringSession::start(QString* error)
{
    if (!m_home.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString home = m_home.path();
    QDir(home).mkpath(QStringLiteral("data"));
    QDir(home).mkpath(QStringLiteral("run"));
    // The runtime directory has to be accessible to its owner alone.
    QFile::setPermissions(home + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.insert(QStringLiteral("HOME"), home);
    m_environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    m_environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));

    m_bus = std::make_unique<QProcess>();
    m_bus->setProcessEnvironment(m_environment);
    m_bus->start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_bus->waitForStarted(10000)) {
        *error = QStringLiteral("dbus-daemon did not start: %1").arg(m_bus->errorString());
        return false;
    }
    QByteArray address;
    // The address may arrive in pieces, so reading goes on until the newline. A timeout or the end
    // of the daemon also ends the loop.
    while (!address.contains('\n') && m_bus->waitForReadyRead(10000))
        address += m_bus->readAllStandardOutput();
    address = address.trimmed();
    if (address.isEmpty()) {
        *error = QStringLiteral("dbus-daemon printed no address");
        return false;
    }
    // Must precede the keyring's start, as a process gets the environment set at that time.
    m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address));

    // --unlock reads the login keyring's password from stdin and creates the keyring when there is none.
    m_keyring = std::make_unique<QProcess>();
    m_keyring->setProcessEnvironment(m_environment);
    m_keyring->start(
        QStringLiteral("gnome-keyring-daemon"),
        {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!m_keyring->waitForStarted(10000)) {
        *error = QStringLiteral("gnome-keyring-daemon did not start: %1").arg(m_keyring->errorString());
        return false;
    }
    m_keyring->write("test-keyring-password");
    m_keyring->waitForBytesWritten(10000);
    // End of input marks the end of the password, which is written without a newline.
    m_keyring->closeWriteChannel();
    // It serves once its Secret Service name is on the bus.
    QProcess wait;
    wait.setProcessEnvironment(m_environment);
    wait.start(QStringLiteral("gdbus"),
               {QStringLiteral("wait"), QStringLiteral("--session"), QStringLiteral("--timeout"), QStringLiteral("20"),
                QStringLiteral("org.freedesktop.secrets")});
    // The 30 seconds exceed gdbus's own limit of 20, so normally gdbus itself reports the timeout
    // through its exit code.
    if (!wait.waitForFinished(30000) || wait.exitCode() != 0) {
        *error = QStringLiteral("gnome-keyring-daemon did not come up: %1")
                     .arg(QString::fromUtf8(m_keyring->readAllStandardError()));
        return false;
    }
    // Done last, so a failed start() leaves this process's own environment as it was.
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"})
        qputenv(name, m_environment.value(QString::fromLatin1(name)).toUtf8());
    qunsetenv("XDG_CURRENT_DESKTOP");
    return true;
}

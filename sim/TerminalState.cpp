/*
 * Keeps one simulated terminal's state behind a single mutex and answers its password, clock,
 * reset and door requests. Methods that outside callers use take the lock themselves when they
 * touch shared state, while the private helpers expect it to be held already, since a std::mutex
 * must not be locked twice by one thread. Requests arrive as decoded fields and leave as a
 * LanReply, and a refused one has changed nothing. The FTP file methods read the photo store under
 * the same lock.
 */
#include "sim/TerminalState.h"

#include "base/AppSettings.h"
#include "base/Clock.h"
#include "client/TimeStamps.h"
#include "sim/CallbackUrl.h"
#include "sim/PhotoMaker.h"
#include "sim/SimOptions.h"
#include "sim/TerminalInput.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUuid>
#include <algorithm>
#include <arpa/inet.h>

using namespace TerminalInput;

// The simulated terminal's state: addresses, password, clock, device control, counts and the FTP files.

TerminalState::TerminalState(const SimOptions& options)
    : m_allowRemoteCallbacks(options.allowRemoteCallbacks)
    , m_maxRecords(std::max<size_t>(options.maxRecords, 1))
    , m_password(options.password.empty() ? AppSettings::factoryPassword() : QString::fromStdString(options.password))
    , m_deviceKey(QString::fromStdString(options.deviceKey))
{
}

void TerminalState::setAddresses(const QString& ip, const QString& ftpBase)
{
    std::lock_guard lock(m_mutex);
    m_ip = ip;
    m_ftpBase = ftpBase;
}

bool TerminalState::passwordMatches(const QString& pass) const
{
    std::lock_guard lock(m_mutex);
    return pass == m_password;
}

QString TerminalState::password() const
{
    std::lock_guard lock(m_mutex);
    return m_password;
}

// Takes no lock, so that a method already holding it can ask for the time; now() is the locking
// way in.
qint64 TerminalState::nowLocked() const
{
    return DateTimeToUnixMs(Clock::localNow()) + m_clockOffset;
}

qint64 TerminalState::now() const
{
    std::lock_guard lock(m_mutex);
    return nowLocked();
}

QString TerminalState::photoUrl(const std::string& file) const
{
    // Joined as they stand, with no separator added. m_ftpBase can change in setAddresses, so the
    // caller must hold the lock.
    return m_ftpBase + QString::fromStdString(file);
}

// ---- Device control and identity ----

LanReply TerminalState::setPassword(const RequestFields& f)
{
    const QString oldPass = f.text(QStringLiteral("oldPass")), newPass = f.text(QStringLiteral("newPass"));
    std::lock_guard lock(m_mutex);
    // Check and change share one lock, so a second request naming the same old password is
    // compared with what the first one left.
    if (oldPass != m_password)
        return LanReply::refused(QStringLiteral("oldPass is not the current password"));
    if (newPass.isEmpty() || newPass.size() > 64)
        return LanReply::refused(QStringLiteral("newPass must hold 1 to 64 characters"));
    m_password = newPass;
    return LanReply::success(QStringLiteral("password changed"));
}

LanReply TerminalState::setTime(const RequestFields& f)
{
    const auto timestamp = integer(f.text(QStringLiteral("timestamp")));
    if (!timestamp)
        return LanReply::refused(QStringLiteral("timestamp must be milliseconds as an integer"));
    std::lock_guard lock(m_mutex);
    // Keeping the difference lets the clock run on from the given time. With the PC at 1,000,000
    // and a timestamp of 1,600,000 the offset is 600,000, and five seconds later now() gives
    // 1,605,000. An earlier timestamp gives a negative offset.
    m_clockOffset = *timestamp - DateTimeToUnixMs(Clock::localNow());
    return LanReply::success(QStringLiteral("time set")).about(QStringLiteral("timestamp=%1").arg(*timestamp));
}

LanReply TerminalState::getDeviceKey(const RequestFields&)
{
    std::lock_guard lock(m_mutex);
    return LanReply::success(QStringLiteral("ok"), m_deviceKey);
}

LanReply TerminalState::reset(const RequestFields&)
{
    std::lock_guard lock(m_mutex);
    clearLocked();
    return LanReply::success(QStringLiteral("reset done: persons, faces, records and settings cleared"));
}

// The caller holds the lock, so nobody sees persons gone while their faces remain. Password,
// device key, addresses, clock offset and m_serial are not touched: after a reset a client still
// needs the password it last set.
void TerminalState::clearLocked()
{
    m_persons.clear();
    m_faces.clear();
    m_records.clear();
    m_photos.clear();
    m_config = m_identifyModel = m_netInfo = m_wifi = QJsonObject();
    m_screenOrt = m_screenMode = 1;
    m_bigScreenInfo.clear();
    m_logo.clear();
    m_background.clear();
    m_identifyUrl.clear();
    m_heartbeatUrl.clear();
    m_imgRegUrl.clear();
}

LanReply TerminalState::restartDevice(const RequestFields&)
{
    // Only the reply is simulated: no state changes, so no lock is needed.
    return LanReply::success(QStringLiteral("restarting"));
}

LanReply TerminalState::openDoor(const RequestFields&)
{
    return LanReply::success(QStringLiteral("door opened"));
}

TerminalState::Counts TerminalState::counts() const
{
    std::lock_guard lock(m_mutex);
    return Counts{static_cast<int>(m_persons.size()), static_cast<int>(m_faces.size()),
                  static_cast<int>(m_records.size()), static_cast<int>(m_photos.count())};
}

QJsonObject TerminalState::settingsSnapshot() const
{
    std::lock_guard lock(m_mutex);
    return QJsonObject{{QStringLiteral("config"), m_config},
                       {QStringLiteral("identifyModel"), m_identifyModel},
                       {QStringLiteral("netInfo"), m_netInfo},
                       {QStringLiteral("wifi"), m_wifi},
                       {QStringLiteral("screenOrt"), m_screenOrt},
                       {QStringLiteral("screenMode"), m_screenMode},
                       {QStringLiteral("bigScreenInfo"), m_bigScreenInfo},
                       {QStringLiteral("logoBytes"), m_logo.size()},
                       {QStringLiteral("backgroundBytes"), m_background.size()},
                       {QStringLiteral("identifyCallBack"), m_identifyUrl},
                       {QStringLiteral("heartBeat"), m_heartbeatUrl},
                       {QStringLiteral("imgRegCallBack"), m_imgRegUrl},
                       {QStringLiteral("clockOffset"), m_clockOffset}};
}

std::optional<QByteArray> TerminalState::readFile(const std::string& path) const
{
    // The result is returned by value, so the bytes stay usable after the lock is released, even
    // if a reset empties the store meanwhile.
    std::lock_guard lock(m_mutex);
    return m_photos.file(path);
}

bool TerminalState::isDirectory(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    return m_photos.isDirectory(path);
}

std::vector<std::string> TerminalState::listDirectory(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    return m_photos.list(path);
}

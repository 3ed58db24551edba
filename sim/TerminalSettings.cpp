/*
 * Checks and stores what requests set on the terminal: network, wifi, screen, pictures,
 * configuration and callback addresses. Checks come before the member is written under m_mutex, so
 * a refusal leaves the earlier setting in place. Operations of the same shape share a helper that
 * gets its target member by reference: setOneOrTwo for two-way choices, mergeConfig for JSON
 * settings and setCallback for addresses. decodePicture is the common gate for sent pictures, here
 * and for faces. The callback addresses end up in the events that recognition, heartbeat and photo
 * taking build.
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

// The simulated terminal's settings: network, display, recognition configuration and callback addresses.

// ---- Settings ----

LanReply TerminalState::setNetInfo(const RequestFields& f)
{
    const auto mode = integer(f.text(QStringLiteral("isDHCPMod")));
    if (!mode || (*mode != 1 && *mode != 2))
        return LanReply::refused(QStringLiteral("isDHCPMod must be 1 (DHCP) or 2 (manual)"));
    QJsonObject net{{QStringLiteral("isDHCPMod"), *mode}};
    // All four addresses are required in manual mode, so a missing DNS is refused. In DHCP mode
    // they are stored as sent, unchecked. net is filled apart from m_netInfo, so a refusal halfway
    // leaves no mixed settings.
    for (const char* name : {"ip", "gateway", "subnetMask", "DNS"}) {
        const QString value = f.text(QLatin1String(name));
        if (*mode == 2 && !isIpv4(value))
            return LanReply::refused(QStringLiteral("%1 must be an IPv4 address in manual mode").arg(name));
        net.insert(QLatin1String(name), value);
    }
    std::lock_guard lock(m_mutex);
    m_netInfo = net;
    return LanReply::success(QStringLiteral("network settings stored (the simulator keeps its own address)"))
        .about(QStringLiteral("isDHCPMod=%1").arg(*mode));
}

LanReply TerminalState::setWifi(const RequestFields& f)
{
    const auto wifi = jsonObject(f.text(QStringLiteral("wifiMsg")));
    if (!wifi)
        return LanReply::refused(QStringLiteral("wifiMsg must be a JSON object"));
    std::lock_guard lock(m_mutex);
    // The object replaces the earlier one whole, unlike the configuration, which is merged.
    m_wifi = *wifi;
    return LanReply::success(QStringLiteral("wifi settings stored"))
        .about(QStringLiteral("ssId=") + memberText(*wifi, "ssId"));
}

LanReply TerminalState::setOneOrTwo(int& target, const RequestFields& f, const char* name, const char* meanings,
                                    const char* done)
{
    const QString field = QLatin1String(name);
    const auto value = integer(f.text(field));
    if (!value || (*value != 1 && *value != 2))
        return LanReply::refused(QStringLiteral("%1 must be %2").arg(field, QLatin1String(meanings)));
    // target is a member that m_mutex guards. Passing the reference reads nothing, so the lock is
    // needed only from here on, and the check above makes the cast to int lossless.
    std::lock_guard lock(m_mutex);
    target = static_cast<int>(*value);
    return LanReply::success(QLatin1String(done)).about(QStringLiteral("%1=%2").arg(field).arg(*value));
}

LanReply TerminalState::setScreenOrt(const RequestFields& f)
{
    return setOneOrTwo(m_screenOrt, f, "orientation", "1 (landscape) or 2 (portrait)", "orientation set");
}

LanReply TerminalState::setScreenMode(const RequestFields& f)
{
    return setOneOrTwo(m_screenMode, f, "screenMode", "1 (traditional) or 2 (custom)", "screen mode set");
}

LanReply TerminalState::setBigScreenInfo(const RequestFields& f)
{
    const QString info = f.text(QStringLiteral("info"));
    std::lock_guard lock(m_mutex);
    // Any text is taken, and an empty one blanks the stored text.
    m_bigScreenInfo = info;
    return LanReply::success(QStringLiteral("screen text set")).about(QStringLiteral("info=%1 chars").arg(info.size()));
}

std::optional<QByteArray> TerminalState::decodePicture(const QString& base64, QString* error) const
{
    QByteArray text = base64.toLatin1();
    // Base64 text often comes wrapped in lines, and the strict decoding below would refuse breaks
    // and blanks as foreign characters. No member is used here, so callers can run this without
    // holding m_mutex.
    text.removeIf([](char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; });
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // An empty text decodes without an error, so emptiness needs its own test.
    if (!decoded || decoded.decoded.isEmpty()) {
        *error = QStringLiteral("imgBase64 is not Base64 text");
        return std::nullopt;
    }
    // The limit applies to the decoded bytes: exactly 8388608 still pass, which is about 11.2
    // million characters of Base64.
    if (decoded.decoded.size() > kMaxPictureBytes) {
        *error = QStringLiteral("the picture is larger than 8 MB");
        return std::nullopt;
    }
    if (!PhotoMaker::looksLikePicture(decoded.decoded)) {
        *error = QStringLiteral("imgBase64 is not a JPEG, PNG or BMP picture");
        return std::nullopt;
    }
    return decoded.decoded;
}

LanReply TerminalState::setActScreenImg(const RequestFields& f)
{
    QString error;
    const auto picture = decodePicture(f.text(QStringLiteral("imgBase64")), &error);
    if (!picture)
        return LanReply::refused(error);
    // Only the finished picture is stored under the lock, so other requests don't wait for the
    // decoding.
    std::lock_guard lock(m_mutex);
    m_background = *picture;
    return LanReply::success(QStringLiteral("background picture set"))
        .about(QStringLiteral("picture=%1 bytes").arg(picture->size()));
}

LanReply TerminalState::changeLogo(const RequestFields& f)
{
    const QString text = f.text(QStringLiteral("imgBase64"));
    // "-1" is tested before decoding, since "-" isn't in the standard Base64 alphabet and
    // decodePicture would refuse it. This lock ends with the block, so it is not held when the one
    // below is taken.
    if (text == QLatin1String("-1")) {
        std::lock_guard lock(m_mutex);
        m_logo.clear();
        return LanReply::success(QStringLiteral("logo cleared")).about(QStringLiteral("logo=-1"));
    }
    QString error;
    const auto picture = decodePicture(text, &error);
    if (!picture)
        return LanReply::refused(error);
    std::lock_guard lock(m_mutex);
    m_logo = *picture;
    return LanReply::success(QStringLiteral("logo set")).about(QStringLiteral("logo=%1 bytes").arg(picture->size()));
}

LanReply TerminalState::mergeConfig(QJsonObject& target, const RequestFields& f, const char* done)
{
    const auto config = jsonObject(f.text(QStringLiteral("config")));
    if (!config)
        return LanReply::refused(QStringLiteral("config must be a JSON object"));
    std::lock_guard lock(m_mutex);
    // Merges the top level only: {"a":1,"b":{"x":1}} with {"b":{"y":2}} becomes
    // {"a":1,"b":{"y":2}}. Members the request doesn't name stay, and the reply carries the merged
    // whole, built while the lock is still held.
    for (auto it = config->begin(); it != config->end(); ++it)
        target.insert(it.key(), it.value());
    return LanReply::success(QLatin1String(done), target).about(QStringLiteral("members=%1").arg(config->size()));
}

LanReply TerminalState::setConfig(const RequestFields& f)
{
    return mergeConfig(m_config, f, "configuration stored");
}

LanReply TerminalState::setIdentifyModel(const RequestFields& f)
{
    return mergeConfig(m_identifyModel, f, "identification modes stored");
}

// ---- Callback addresses ----

LanReply TerminalState::setCallback(QString& target, const QString& url, const char* what)
{
    // An empty address clears the callback, so there is nothing to parse or to test for loopback.
    if (!url.isEmpty()) {
        std::string error;
        const auto parsed = CallbackUrl::parse(url.toStdString(), &error);
        if (!parsed)
            return LanReply::refused(QString::fromStdString(error)).about(url);
        // Parsing comes first because this test needs the parsed host. A refused address is not
        // stored, so a callback set earlier stays in use.
        if (!m_allowRemoteCallbacks && !parsed->isLoopback())
            return LanReply::refused(QStringLiteral("the simulator posts to loopback addresses only "
                                                    "(127.0.0.0/8, localhost); start it with "
                                                    "--allow-remote-callbacks to allow others"))
                .about(url);
    }
    std::lock_guard lock(m_mutex);
    // The address is kept as the text that was sent, not in its parsed form, and the events carry
    // that text on.
    target = url;
    return LanReply::success(url.isEmpty() ? QStringLiteral("%1 callback cleared").arg(what)
                                           : QStringLiteral("%1 callback set").arg(what),
                             url)
        .about(QStringLiteral("url=") + (url.isEmpty() ? QStringLiteral("(none)") : url));
}

LanReply TerminalState::setIdentifyCallBack(const RequestFields& f)
{
    // The address is read from callbackUrl here, but from url in the two operations below.
    return setCallback(m_identifyUrl, f.text(QStringLiteral("callbackUrl")), "recognition");
}

LanReply TerminalState::setDeviceHeartBeat(const RequestFields& f)
{
    return setCallback(m_heartbeatUrl, f.text(QStringLiteral("url")), "heartbeat");
}

LanReply TerminalState::setImgRegCallBack(const RequestFields& f)
{
    return setCallback(m_imgRegUrl, f.text(QStringLiteral("url")), "photo registration");
}

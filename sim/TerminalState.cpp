#include "sim/TerminalState.h"

#include "base/AppSettings.h"
#include "base/Clock.h"
#include "client/TimeStamps.h"
#include "sim/CallbackUrl.h"
#include "sim/PhotoMaker.h"
#include "sim/SimOptions.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUuid>
#include <algorithm>
#include <arpa/inet.h>

namespace {

constexpr size_t kMaxPersons = 20000;
constexpr size_t kMaxFaces = 20000;
constexpr qsizetype kMaxPictureBytes = 8 * 1024 * 1024;

std::optional<QJsonObject> jsonObject(const QString& text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// A member as text whether the sender wrote it as a string or a number.
QString memberText(const QJsonObject& o, const char* name)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toInteger());
    return {};
}

std::optional<qint64> integer(const QString& text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// A time given as milliseconds or as a wall-clock text of the terminal's calendar.
std::optional<qint64> timeValue(const QString& text)
{
    if (const auto ms = integer(text))
        return *ms;
    const QString t = text.trimmed();
    for (const char* format : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd-HH-mm-ss", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd"}) {
        const QDateTime reading = QDateTime::fromString(t, QLatin1String(format));
        if (reading.isValid())
            return DateTimeToUnixMs(reading);
    }
    return std::nullopt;
}

// A file-name-safe form of an identifier: the name on the FTP service never carries the caller's "/" or "..".
std::string safeName(const QString& text)
{
    std::string out;
    for (const QChar c : text.left(32)) {
        const char a = c.toLatin1();
        out += (std::isalnum(static_cast<unsigned char>(a)) || a == '-' || a == '_') && c.unicode() < 128 ? a : '_';
    }
    return out.empty() ? std::string("_") : out;
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::Id128).toUpper();
}

bool isAllPersons(const QString& id)
{
    return id.isEmpty() || id == QLatin1String("-1");
}

LanReply personNotFound(const QString& id)
{
    return LanReply::refused(QStringLiteral("person %1 not found").arg(id)).about(QStringLiteral("person=") + id);
}

bool isIpv4(const QString& text)
{
    in_addr address{};
    return inet_pton(AF_INET, text.toStdString().c_str(), &address) == 1;
}

}  // namespace

TerminalState::TerminalState(const SimOptions& options)
    : m_allowRemoteCallbacks(options.allowRemoteCallbacks)
    , m_maxRecords(std::max<size_t>(options.maxRecords, 1))
    , m_password(options.password.empty() ? AppSettings::factoryPassword() : QString::fromStdString(options.password))
    , m_deviceKey(QString::fromStdString(options.deviceKey))
    , m_clockOffset(options.clockOffset.count())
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
    return m_ftpBase + QString::fromStdString(file);
}

// ---- Device control and identity ----

LanReply TerminalState::setPassword(const RequestFields& f)
{
    const QString oldPass = f.text(QStringLiteral("oldPass")), newPass = f.text(QStringLiteral("newPass"));
    std::lock_guard lock(m_mutex);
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
    return LanReply::success(QStringLiteral("restarting"));
}

LanReply TerminalState::openDoor(const RequestFields&)
{
    return LanReply::success(QStringLiteral("door opened"));
}

// ---- Settings ----

LanReply TerminalState::setNetInfo(const RequestFields& f)
{
    const auto mode = integer(f.text(QStringLiteral("isDHCPMod")));
    if (!mode || (*mode != 1 && *mode != 2))
        return LanReply::refused(QStringLiteral("isDHCPMod must be 1 (DHCP) or 2 (manual)"));
    QJsonObject net{{QStringLiteral("isDHCPMod"), *mode}};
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
    m_bigScreenInfo = info;
    return LanReply::success(QStringLiteral("screen text set")).about(QStringLiteral("info=%1 chars").arg(info.size()));
}

std::optional<QByteArray> TerminalState::decodePicture(const QString& base64, QString* error) const
{
    QByteArray text = base64.toLatin1();
    text.removeIf([](char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; });
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
        *error = QStringLiteral("imgBase64 is not Base64 text");
        return std::nullopt;
    }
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
    std::lock_guard lock(m_mutex);
    m_background = *picture;
    return LanReply::success(QStringLiteral("background picture set"))
        .about(QStringLiteral("picture=%1 bytes").arg(picture->size()));
}

LanReply TerminalState::changeLogo(const RequestFields& f)
{
    const QString text = f.text(QStringLiteral("imgBase64"));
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
    if (!url.isEmpty()) {
        std::string error;
        const auto parsed = CallbackUrl::parse(url.toStdString(), &error);
        if (!parsed)
            return LanReply::refused(QString::fromStdString(error)).about(url);
        if (!m_allowRemoteCallbacks && !parsed->isLoopback())
            return LanReply::refused(QStringLiteral("the simulator posts to loopback addresses only "
                                                    "(127.0.0.0/8, localhost); start it with "
                                                    "--allow-remote-callbacks to allow others"))
                .about(url);
    }
    std::lock_guard lock(m_mutex);
    target = url;
    return LanReply::success(url.isEmpty() ? QStringLiteral("%1 callback cleared").arg(what)
                                           : QStringLiteral("%1 callback set").arg(what),
                             url)
        .about(QStringLiteral("url=") + (url.isEmpty() ? QStringLiteral("(none)") : url));
}

LanReply TerminalState::setIdentifyCallBack(const RequestFields& f)
{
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

// ---- Persons ----

int TerminalState::removeFacesLocked(const std::optional<QString>& personId)
{
    int removed = 0;
    for (auto it = m_faces.begin(); it != m_faces.end();) {
        if (!personId || it->second.personId == *personId) {
            m_photos.remove(it->second.file);
            it = m_faces.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    return removed;
}

QJsonObject TerminalState::personJson(const Person& p) const
{
    int faces = 0;
    for (const auto& [id, face] : m_faces)
        faces += face.personId == p.id ? 1 : 0;
    return QJsonObject{{QStringLiteral("id"), p.id},
                       {QStringLiteral("name"), p.name},
                       {QStringLiteral("idcardNum"), p.idcardNum},
                       {QStringLiteral("cardNo"), p.cardNo},
                       {QStringLiteral("passtime"), p.passtime},
                       {QStringLiteral("validUntil"), p.validUntil},
                       {QStringLiteral("faceCount"), faces},
                       {QStringLiteral("createTime"), p.createTime}};
}

LanReply TerminalState::personCreate(const RequestFields& f, bool orUpdate)
{
    const auto person = jsonObject(f.text(QStringLiteral("person")));
    if (!person)
        return LanReply::refused(QStringLiteral("person must be a JSON object"));
    QString id = memberText(*person, "id");
    if (isAllPersons(id))
        id = newId();
    std::lock_guard lock(m_mutex);
    auto it = m_persons.find(id);
    if (it != m_persons.end() && !orUpdate)
        return LanReply::refused(QStringLiteral("person %1 already exists").arg(id))
            .about(QStringLiteral("person=") + id);
    if (it == m_persons.end()) {
        if (m_persons.size() >= kMaxPersons)
            return LanReply::refused(QStringLiteral("the person list is full"));
        Person fresh;
        fresh.id = id;
        fresh.createTime = nowLocked();
        it = m_persons.emplace(id, fresh).first;
    }
    it->second.name = memberText(*person, "name");
    it->second.idcardNum = memberText(*person, "idcardNum");
    return LanReply::success(QStringLiteral("person stored"), personJson(it->second))
        .about(QStringLiteral("person=") + id);
}

LanReply TerminalState::personUpdate(const RequestFields& f)
{
    const auto person = jsonObject(f.text(QStringLiteral("person")));
    if (!person)
        return LanReply::refused(QStringLiteral("person must be a JSON object"));
    const QString id = memberText(*person, "id");
    std::lock_guard lock(m_mutex);
    const auto it = m_persons.find(id);
    if (it == m_persons.end())
        return personNotFound(id);
    it->second.name = memberText(*person, "name");
    it->second.idcardNum = memberText(*person, "idcardNum");
    return LanReply::success(QStringLiteral("person updated"), personJson(it->second))
        .about(QStringLiteral("person=") + id);
}

LanReply TerminalState::personDelete(const RequestFields& f)
{
    const QString id = f.text(QStringLiteral("id"));
    if (id.isEmpty())
        return LanReply::refused(QStringLiteral("id is missing"));
    std::lock_guard lock(m_mutex);
    const bool all = id == QLatin1String("-1");
    if (!all && !m_persons.count(id))
        return personNotFound(id);
    removeFacesLocked(all ? std::nullopt : std::optional<QString>(id));
    if (all)
        m_persons.clear();
    else
        m_persons.erase(id);
    return LanReply::success(all ? QStringLiteral("all persons deleted") : QStringLiteral("person deleted"))
        .about(QStringLiteral("person=") + id);
}

LanReply TerminalState::personFind(const RequestFields& f)
{
    const QString id = f.text(QStringLiteral("id"));
    std::lock_guard lock(m_mutex);
    if (isAllPersons(id)) {
        QJsonArray all;
        for (const auto& [key, person] : m_persons)
            all.append(personJson(person));
        return LanReply::success(QStringLiteral("%1 persons").arg(all.size()), all).about(QStringLiteral("person=all"));
    }
    const auto it = m_persons.find(id);
    if (it == m_persons.end())
        return personNotFound(id);
    return LanReply::success(QStringLiteral("ok"), personJson(it->second)).about(QStringLiteral("person=") + id);
}

LanReply TerminalState::createPasstime(const RequestFields& f)
{
    const auto passtime = jsonObject(f.text(QStringLiteral("passtime")));
    if (!passtime)
        return LanReply::refused(QStringLiteral("passtime must be a JSON object"));
    const QString id = memberText(*passtime, "personId");
    QStringList times;
    for (const QString& item : memberText(*passtime, "passtime").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!QTime::fromString(item.trimmed(), QStringLiteral("HH:mm:ss")).isValid())
            return LanReply::refused(QStringLiteral("\"%1\" is not a time of day hh:mm:ss").arg(item))
                .about(QStringLiteral("person=") + id);
        times << item.trimmed();
    }
    if (times.isEmpty() || times.size() % 2 != 0 || times.size() > 6)
        return LanReply::refused(QStringLiteral("passtime must hold one to three start,end pairs"))
            .about(QStringLiteral("person=") + id);
    std::lock_guard lock(m_mutex);
    const auto it = m_persons.find(id);
    if (it == m_persons.end())
        return personNotFound(id);
    it->second.passtime = times.join(QLatin1Char(','));
    return LanReply::success(QStringLiteral("pass times set"))
        .about(QStringLiteral("person=%1 passtime=%2").arg(id, it->second.passtime));
}

LanReply TerminalState::clearPersonLimit(QString Person::*limit, const RequestFields& f, const char* done)
{
    const QString id = f.text(QStringLiteral("personId"));
    std::lock_guard lock(m_mutex);
    const auto it = m_persons.find(id);
    if (it == m_persons.end())
        return personNotFound(id);
    (it->second.*limit).clear();
    return LanReply::success(QLatin1String(done)).about(QStringLiteral("person=") + id);
}

LanReply TerminalState::deletePasstime(const RequestFields& f)
{
    return clearPersonLimit(&Person::passtime, f, "pass times deleted");
}

LanReply TerminalState::permissionsCreate(const RequestFields& f)
{
    const QString id = f.text(QStringLiteral("personId")), time = f.text(QStringLiteral("time"));
    if (!QDateTime::fromString(time, QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid())
        return LanReply::refused(QStringLiteral("time must be a date-time yyyy-mm-dd hh:mm:ss"))
            .about(QStringLiteral("person=") + id);
    std::lock_guard lock(m_mutex);
    const auto it = m_persons.find(id);
    if (it == m_persons.end())
        return personNotFound(id);
    it->second.validUntil = time;
    return LanReply::success(QStringLiteral("validity set")).about(QStringLiteral("person=%1 time=%2").arg(id, time));
}

LanReply TerminalState::permissionsDelete(const RequestFields& f)
{
    return clearPersonLimit(&Person::validUntil, f, "validity deleted");
}

// ---- Faces ----

std::string TerminalState::storeFacePhoto(const QString& personId, QByteArray bytes)
{
    const std::string file = "/face/" + safeName(personId) + "_" + std::to_string(++m_serial) + ".jpg";
    m_photos.put(file, std::move(bytes));
    return file;
}

LanReply TerminalState::faceCreate(const RequestFields& f, bool orUpdate)
{
    const QString personId = f.text(QStringLiteral("personId"));
    QString faceId = f.text(QStringLiteral("faceId"));
    const QString about = QStringLiteral("person=%1 face=%2").arg(personId, faceId);
    QString error;
    const auto picture = decodePicture(f.text(QStringLiteral("imgBase64")), &error);
    if (!picture)
        return LanReply::refused(error).about(about);
    std::lock_guard lock(m_mutex);
    if (!m_persons.count(personId))
        return LanReply::refused(QStringLiteral("person %1 not found").arg(personId)).about(about);
    if (faceId.isEmpty())
        faceId = newId();
    const auto it = m_faces.find(faceId);
    if (it != m_faces.end()) {
        if (!orUpdate)
            return LanReply::refused(QStringLiteral("face %1 already exists").arg(faceId)).about(about);
        m_photos.remove(it->second.file);
        m_faces.erase(it);
    } else if (m_faces.size() >= kMaxFaces) {
        return LanReply::refused(QStringLiteral("the face list is full")).about(about);
    }
    m_faces[faceId] = Face{faceId, personId, storeFacePhoto(personId, *picture)};
    return LanReply::success(QStringLiteral("face registered"), faceId)
        .about(QStringLiteral("person=%1 face=%2 photo=%3 bytes").arg(personId, faceId).arg(picture->size()));
}

LanReply TerminalState::faceUpdate(const RequestFields& f)
{
    const QString personId = f.text(QStringLiteral("personId")), faceId = f.text(QStringLiteral("faceId"));
    const QString about = QStringLiteral("person=%1 face=%2").arg(personId, faceId);
    QString error;
    const auto picture = decodePicture(f.text(QStringLiteral("imgBase64")), &error);
    if (!picture)
        return LanReply::refused(error).about(about);
    std::lock_guard lock(m_mutex);
    const auto it = m_faces.find(faceId);
    if (it == m_faces.end() || it->second.personId != personId)
        return LanReply::refused(QStringLiteral("face %1 of person %2 not found").arg(faceId, personId)).about(about);
    m_photos.remove(it->second.file);
    it->second.file = storeFacePhoto(personId, *picture);
    return LanReply::success(QStringLiteral("face updated"), faceId).about(about);
}

LanReply TerminalState::faceDelete(const RequestFields& f)
{
    const QString faceId = f.text(QStringLiteral("faceId"));
    std::lock_guard lock(m_mutex);
    const auto it = m_faces.find(faceId);
    if (it == m_faces.end())
        return LanReply::refused(QStringLiteral("face %1 not found").arg(faceId))
            .about(QStringLiteral("face=") + faceId);
    m_photos.remove(it->second.file);
    m_faces.erase(it);
    return LanReply::success(QStringLiteral("face deleted")).about(QStringLiteral("face=") + faceId);
}

LanReply TerminalState::faceFind(const RequestFields& f)
{
    const QString personId = f.text(QStringLiteral("personId"));
    std::lock_guard lock(m_mutex);
    if (!isAllPersons(personId) && !m_persons.count(personId))
        return personNotFound(personId);
    QJsonArray faces;
    for (const auto& [id, face] : m_faces)
        if (isAllPersons(personId) || face.personId == personId)
            faces.append(QJsonObject{{QStringLiteral("personId"), face.personId},
                                     {QStringLiteral("faceId"), face.faceId},
                                     {QStringLiteral("path"), photoUrl(face.file)}});
    return LanReply::success(QStringLiteral("%1 faces").arg(faces.size()), faces)
        .about(QStringLiteral("person=%1 faces=%2").arg(personId).arg(faces.size()));
}

LanReply TerminalState::faceDeletePerson(const RequestFields& f)
{
    const QString personId = f.text(QStringLiteral("personId"));
    std::lock_guard lock(m_mutex);
    if (!m_persons.count(personId))
        return personNotFound(personId);
    const int removed = removeFacesLocked(personId);
    return LanReply::success(QStringLiteral("%1 faces deleted").arg(removed))
        .about(QStringLiteral("person=%1 faces=%2").arg(personId).arg(removed));
}

LanReply TerminalState::takeImg(const RequestFields& f, ImgRegEvent* event)
{
    const QString personId = f.text(QStringLiteral("personId"));
    std::lock_guard lock(m_mutex);
    if (!m_persons.count(personId))
        return personNotFound(personId);
    if (m_faces.size() >= kMaxFaces)
        return LanReply::refused(QStringLiteral("the face list is full"));
    const QString faceId = newId();
    const std::string file = storeFacePhoto(personId, PhotoMaker::shot(m_serial + 1));
    m_faces[faceId] = Face{faceId, personId, file};
    *event = ImgRegEvent{
        m_imgRegUrl, m_deviceKey,    personId, nowLocked(),
        m_ip,        photoUrl(file), faceId,   QString::number(QRandomGenerator::global()->generate64(), 16).toUpper()};
    return LanReply::success(QStringLiteral("photo taken"))
        .about(QStringLiteral("person=%1 face=%2").arg(personId, faceId));
}

LanReply TerminalState::icCardRegist(const RequestFields& f)
{
    const QString personId = f.text(QStringLiteral("personId"));
    std::lock_guard lock(m_mutex);
    const auto it = m_persons.find(personId);
    if (it == m_persons.end())
        return personNotFound(personId);
    it->second.cardNo = QString::number(1000000000u + QRandomGenerator::global()->bounded(1000000000u));
    return LanReply::success(QStringLiteral("card registered"), it->second.cardNo)
        .about(QStringLiteral("person=%1 card=%2").arg(personId, it->second.cardNo));
}

// ---- Records ----

LanReply TerminalState::findRecords(const RequestFields& f, bool card)
{
    const QString personId = f.text(QStringLiteral("personId"));
    const auto length = integer(f.text(QStringLiteral("length")));
    const auto index = integer(f.text(QStringLiteral("index")));
    const QString about = QStringLiteral("person=%1 index=%2 length=%3")
                              .arg(personId, f.text(QStringLiteral("index")), f.text(QStringLiteral("length")));
    if (!length || *length < 1 || *length > 1000)
        return LanReply::refused(QStringLiteral("length must be 1 to 1000")).about(about);
    if (!index || *index < 0)
        return LanReply::refused(QStringLiteral("index must be a page number from 0")).about(about);
    std::optional<qint64> bounds[2];
    const char* names[2] = {"startTime", "endTime"};
    for (int i = 0; i < 2; ++i) {
        const QString text = f.text(QLatin1String(names[i])).trimmed();
        if (text.isEmpty() || text == QLatin1String("0"))
            continue;
        bounds[i] = timeValue(text);
        if (!bounds[i])
            return LanReply::refused(QStringLiteral("%1 is not a time: %2").arg(names[i], text)).about(about);
    }

    std::lock_guard lock(m_mutex);
    QJsonArray page;
    qint64 total = 0;
    const qint64 first = *index * *length;
    for (const Record& r : m_records) {
        if (r.card != card || (!isAllPersons(personId) && r.personId != personId))
            continue;
        if ((bounds[0] && r.time < *bounds[0]) || (bounds[1] && r.time > *bounds[1]))
            continue;
        if (total >= first && total < first + *length)
            page.append(QJsonObject{{QStringLiteral("id"), r.serial},
                                    {QStringLiteral("personId"), r.personId},
                                    {QStringLiteral("time"), r.time},
                                    {QStringLiteral("path"), photoUrl(r.file)},
                                    {QStringLiteral("state"), r.state},
                                    {QStringLiteral("type"), r.type}});
        ++total;
    }
    const QJsonObject pageInfo{{QStringLiteral("index"), *index},
                               {QStringLiteral("length"), *length},
                               {QStringLiteral("total"), total},
                               {QStringLiteral("size"), (total + *length - 1) / *length}};
    return LanReply::success(QStringLiteral("ok"),
                             QJsonObject{{QStringLiteral("pageInfo"), pageInfo}, {QStringLiteral("records"), page}})
        .about(about + QStringLiteral(" records=%1/%2").arg(page.size()).arg(total));
}

size_t TerminalState::removeRecordsBefore(qint64 time, bool inclusive)
{
    size_t removed = 0;
    for (auto it = m_records.begin(); it != m_records.end();) {
        if (it->time < time || (inclusive && it->time == time)) {
            m_photos.remove(it->file);
            it = m_records.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    return removed;
}

LanReply TerminalState::deleteRecords(const RequestFields& f)
{
    const QString text = f.text(QStringLiteral("time"));
    const auto time = timeValue(text);
    if (!time)
        return LanReply::refused(QStringLiteral("time must be a date-time yyyy-mm-dd hh:mm:ss"))
            .about(QStringLiteral("time=") + text);
    std::lock_guard lock(m_mutex);
    const size_t removed = removeRecordsBefore(*time, true);
    return LanReply::success(QStringLiteral("%1 records deleted").arg(removed), static_cast<qint64>(removed))
        .about(QStringLiteral("time=%1 deleted=%2").arg(text).arg(removed));
}

LanReply TerminalState::deleteRecordsByUnixTime(const RequestFields& f)
{
    const auto time = integer(f.text(QStringLiteral("unixTime")));
    if (!time)
        return LanReply::refused(QStringLiteral("unixTime must be milliseconds as an integer"));
    std::lock_guard lock(m_mutex);
    const size_t removed = removeRecordsBefore(*time, false);
    return LanReply::success(QStringLiteral("%1 records deleted").arg(removed), static_cast<qint64>(removed))
        .about(QStringLiteral("unixTime=%1 deleted=%2").arg(*time).arg(removed));
}

RecognitionEvent TerminalState::recognize(const QString& wanted, bool card)
{
    std::lock_guard lock(m_mutex);
    QString personId = wanted;
    if (personId.isEmpty() && !m_persons.empty()) {
        auto it = m_persons.begin();
        std::advance(it, static_cast<long>(m_serial % m_persons.size()));
        personId = it->first;
    }
    const bool known = !personId.isEmpty() && m_persons.count(personId);
    if (personId.isEmpty())
        personId = QStringLiteral("STRANGER");

    Record r;
    r.serial = static_cast<qint64>(++m_serial);
    r.personId = personId;
    r.time = nowLocked();
    r.state = known ? 1 : 2;
    r.type = card ? QStringLiteral("card") : QStringLiteral("face");
    r.card = card;
    r.file = "/record/" + UnixMsToDateTime(r.time).toString(QStringLiteral("yyyyMMdd")).toStdString() + "/" +
        std::to_string(r.serial) + "_" + safeName(personId) + ".jpg";
    m_photos.put(r.file, PhotoMaker::shot(m_serial));
    const auto at = std::upper_bound(m_records.begin(), m_records.end(), r.time,
                                     [](qint64 t, const Record& other) { return t < other.time; });
    m_records.insert(at, r);
    while (m_records.size() > m_maxRecords) {
        m_photos.remove(m_records.front().file);
        m_records.pop_front();
    }
    return RecognitionEvent{m_identifyUrl, m_deviceKey, personId, r.time, r.type, r.state, photoUrl(r.file), m_ip};
}

HeartbeatEvent TerminalState::heartbeat() const
{
    std::lock_guard lock(m_mutex);
    return HeartbeatEvent{m_heartbeatUrl,
                          m_deviceKey,
                          nowLocked(),
                          m_ip,
                          static_cast<int>(m_persons.size()),
                          static_cast<int>(m_faces.size())};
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

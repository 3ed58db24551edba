#pragma once

#include "client/TerminalPorts.h"
#include "sim/FtpFileSource.h"
#include "sim/LanReply.h"
#include "sim/PhotoStore.h"
#include "sim/RequestFields.h"
#include "sim/SimEvents.h"

#include <QJsonObject>
#include <QString>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

struct SimOptions;

// Everything one terminal keeps in memory, behind one mutex. Each request method takes the decoded fields
// (the password already checked) and answers as a terminal would.
class TerminalState : public FtpFileSource {
public:
    explicit TerminalState(const SimOptions& options);

    // Where the terminal says it lives: its ip field and the ftp://host:port prefix of photo paths.
    void setAddresses(const QString& ip, const QString& ftpBase);
    bool passwordMatches(const QString& pass) const;
    QString password() const;

    // Device control and identity.
    LanReply setPassword(const RequestFields& f);
    LanReply setTime(const RequestFields& f);
    LanReply getDeviceKey(const RequestFields& f);
    LanReply reset(const RequestFields& f);
    LanReply restartDevice(const RequestFields& f);
    LanReply openDoor(const RequestFields& f);

    // Network, display and recognition settings.
    LanReply setNetInfo(const RequestFields& f);
    LanReply setWifi(const RequestFields& f);
    LanReply setScreenOrt(const RequestFields& f);
    LanReply setScreenMode(const RequestFields& f);
    LanReply setBigScreenInfo(const RequestFields& f);
    LanReply setActScreenImg(const RequestFields& f);
    LanReply changeLogo(const RequestFields& f);
    LanReply setConfig(const RequestFields& f);
    LanReply setIdentifyModel(const RequestFields& f);

    // Callback addresses.
    LanReply setIdentifyCallBack(const RequestFields& f);
    LanReply setDeviceHeartBeat(const RequestFields& f);
    LanReply setImgRegCallBack(const RequestFields& f);

    // Persons and their limits.
    LanReply personCreate(const RequestFields& f, bool orUpdate);
    LanReply personUpdate(const RequestFields& f);
    LanReply personDelete(const RequestFields& f);
    LanReply personFind(const RequestFields& f);
    LanReply createPasstime(const RequestFields& f);
    LanReply deletePasstime(const RequestFields& f);
    LanReply permissionsCreate(const RequestFields& f);
    LanReply permissionsDelete(const RequestFields& f);

    // Faces and cards.
    LanReply faceCreate(const RequestFields& f, bool orUpdate);
    LanReply faceUpdate(const RequestFields& f);
    LanReply faceDelete(const RequestFields& f);
    LanReply faceFind(const RequestFields& f);
    LanReply faceDeletePerson(const RequestFields& f);
    LanReply takeImg(const RequestFields& f, ImgRegEvent* event);
    LanReply icCardRegist(const RequestFields& f);

    // Records.
    LanReply findRecords(const RequestFields& f, bool card);
    LanReply deleteRecords(const RequestFields& f);
    LanReply deleteRecordsByUnixTime(const RequestFields& f);

    // A recognition happening now: stored with a photo, and described for the callback. An empty
    // `personId` picks a registered person (a stranger when there is none).
    RecognitionEvent recognize(const QString& personId, bool card);
    HeartbeatEvent heartbeat() const;

    // The terminal's clock: DateTimeToUnixMs of the PC's clock plus the offset that setTime left.
    qint64 now() const;

    struct Counts {
        int persons = 0, faces = 0, records = 0, photos = 0;
    };
    Counts counts() const;
    QJsonObject settingsSnapshot() const;  // configuration, modes, screens, callbacks: for tests and status

    std::optional<QByteArray> readFile(const std::string& path) const override;
    bool isDirectory(const std::string& path) const override;
    std::vector<std::string> listDirectory(const std::string& path) const override;

private:
    struct Person {
        QString id, name, idcardNum, cardNo, passtime, validUntil;
        qint64 createTime = 0;
    };
    struct Face {
        QString faceId, personId;
        std::string file;  // path in the photo store
    };
    struct Record {
        qint64 serial = 0;
        QString personId;
        qint64 time = 0;
        std::string file;
        int state = 0;
        QString type;
        bool card = false;
    };

    qint64 nowLocked() const;
    QString photoUrl(const std::string& file) const;
    LanReply setCallback(QString& target, const QString& url, const char* what);
    // A setting that takes 1 or 2; `meanings` names both in the refusal.
    LanReply setOneOrTwo(int& target, const RequestFields& f, const char* name, const char* meanings, const char* done);
    // Merges the "config" JSON object into `target` and answers with the whole of it.
    LanReply mergeConfig(QJsonObject& target, const RequestFields& f, const char* done);
    // Clears one person's pass times or validity.
    LanReply clearPersonLimit(QString Person::*limit, const RequestFields& f, const char* done);
    // Removes the faces of one person (of all persons without one) with their photos; returns how many.
    int removeFacesLocked(const std::optional<QString>& personId);
    QJsonObject personJson(const Person& p) const;
    std::optional<QByteArray> decodePicture(const QString& base64, QString* error) const;
    std::string storeFacePhoto(const QString& personId, QByteArray bytes);
    size_t removeRecordsBefore(qint64 time, bool inclusive);
    void clearLocked();

    mutable std::mutex m_mutex;
    const bool m_allowRemoteCallbacks;
    const size_t m_maxRecords;
    QString m_password;
    QString m_deviceKey;
    QString m_ip = QStringLiteral("127.0.0.1");
    QString m_ftpBase = QStringLiteral("ftp://127.0.0.1:%1").arg(TerminalPorts::kFtp);
    qint64 m_clockOffset = 0;
    quint64 m_serial = 0;

    std::map<QString, Person> m_persons;
    std::map<QString, Face> m_faces;  // by face id: face ids are unique on a terminal
    std::deque<Record> m_records;  // in order of time
    PhotoStore m_photos;

    QJsonObject m_config, m_identifyModel, m_netInfo, m_wifi;
    int m_screenOrt = 1, m_screenMode = 1;
    QString m_bigScreenInfo;
    QByteArray m_logo, m_background;
    QString m_identifyUrl, m_heartbeatUrl, m_imgRegUrl;
};

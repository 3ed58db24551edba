#pragma once

#include "FormFields.h"
#include "HttpTransport.h"
#include "OperationCatalog.h"

#include <QByteArray>
#include <QString>
#include <memory>

struct LanOperation;
class FtpDownload;

// The client of one face-recognition terminal's LAN interface (http://<ip>:8090/, FTP on 8010) and of the
// cloud platform that manages such terminals. Every operation returns its outcome, leaves its message in
// rltMsg and hands data back only through its out-parameters, which keep their values unless written.
// Operations never throw (the cloud token gate's silent abort aside). One request at a time per instance.
class TFaceClient {
public:
    TFaceClient();
    virtual ~TFaceClient();
    TFaceClient(const TFaceClient&) = delete;
    TFaceClient& operator=(const TFaceClient&) = delete;

    QString UrlRoot;
    QString versionNo;
    QString appId;
    QString appKey;
    QString appSecret;
    QString rltMsg;
    QString OfflineDeviceIP;
    QString OfflineUrl;
    QString OfflinePass;

    // Connect and read limits of every HTTP request (5000 ms and 30000 ms unless changed).
    void setHttpLimits(HttpLimits limits) { IdHTTP->setLimits(limits); }
    HttpLimits httpLimits() const { return IdHTTP->limits(); }

    // Ends a request that is running on another thread; it fails with "Cancelled".
    void cancelRunningRequest() { IdHTTP->cancel(); }

    void Offline_initialize(const QString& DeviceIP, const QString& PassWord);

    // Device control and identity.
    bool Offline_openDoor();
    bool Offline_restartDevice();
    bool Offline_reset(QString& reData);
    bool Offline_SetTime(QString& reData);
    bool Offline_getDeviceKey(QString& reData);
    bool Offline_setPassword(const QString& oldPass, const QString& newPass, QString& reData);

    // Network and display.
    bool Offline_setNetInfo(int isDHCPMod, const QString& ip, const QString& geteway, const QString& subnetMask,
                            const QString& DNS, QString& reData);
    bool Offline_setWifi(const QString& ssId, const QString& pwd, int isDHCPMod, const QString& ip,
                         const QString& gateway, const QString& dns);
    bool Offline_setScreenOrt(int orientation, QString& reData);
    bool Offline_setScreenMode(int screenMode);
    bool Offline_setBigScreenInfo(const QString& info);
    bool Offline_setActScreenImg(const QString& imgBase64);
    bool Offline_changeLogo(const QString& imgBase64);

    // Recognition configuration.
    bool Offline_setConfig(const QString& config, const QString& companyName, int identifyDistance, int ttsMod,
                           int serialPortMod, const QString& showNameMod, int identifyScores, int saveIdentifyTime,
                           bool isReboot, int ttsModType, const QString& ttsModContent, int displayModType,
                           const QString& displayModContent, int comModType, const QString& comModContent,
                           const QString& slogan, const QString& intro, int recStrangerType,
                           const QString& recStrangerTimesThreshold, const QString& ttsModStrangerType,
                           const QString& ttsModStrangerContent, int multiplayerDetection, int recRank,
                           const QString& wg, int delayTimeForCloseDoor, QString& reData);
    bool Offline_setIdentifyModel(int recModeFaceEnable, int recModeCardEnable, int recModeCardIntf,
                                  int recModeCardHardware, int recModeCardFaceEnable, int recModeCardFaceIntf,
                                  int recModeCardFaceHardware, int recModeIdcardFaceEnable,
                                  int recModeIdcardFaceIntf, int recModeIdcardFaceHardware, int recCardFaceValue,
                                  QString& reData);

    // Callback registration.
    bool Offline_setIdentifyCallBack(const QString& callbackUrl, QString& reData);
    bool Offline_setDeviceHeartBeat(const QString& url, QString& redata);
    bool Offline_setImgRegCallBack(const QString& url, QString& redata);

    // Persons.
    bool Offline_personCreate(const QString& id, const QString& name, const QString& idcardNum, QString& guid,
                              QString& reData);
    bool Offline_createPerson(const QString& id, const QString& name, const QString& idcardNum, QString& guid,
                              QString& reData);
    bool Offline_personUpdate(const QString& id, const QString& name, const QString& idcardNum);
    bool Offline_deletePerson(const QString& id);
    bool Offline_findPerson(const QString& id, QString& reData);

    // Faces and cards.
    bool Offline_faceCreate(const QString& personId, const QString& faceId, const QString& imgBase64,
                            QString& faceGuid, QString& reData, bool isEasyWay);
    bool Offline_createFace(const QString& personId, const QString& faceId, const QString& imgBase64,
                            QString& faceGuid, QString& reData);
    bool Offline_faceUpdate(const QString& personId, const QString& faceId, const QString& imgBase64,
                            bool isEasyWay);
    bool Offline_deleteFace(const QString& faceid);
    bool Offline_findFace(const QString& personId, QString& reData);
    bool Offline_ClearFace(const QString& personId);
    bool Offline_takeimgFace(const QString& personId);
    bool Offline_icCardRegist(const QString& personId, QString& reData);

    // Access permissions.
    bool Offline_createPasstime(const QString& personId, const QString& passtime1, const QString& passtime2,
                                const QString& passtime3);
    bool Offline_deletePasstime(const QString& personId);
    bool Offline_createPermissions(const QString& personId, const QString& time);
    bool Offline_deletePermissions(const QString& personId);

    // Records and their photos.
    bool Offline_findRecords(const QString& persongId, int length, int index, const QString& startTime,
                             const QString& endTime, QString& reData);
    bool Offline_findICRecords(const QString& persongId, int length, int index, const QString& startTime,
                               const QString& endTime, QString& reData);
    bool Offline_deleteRecords(const QString& time, QString& reData);
    bool Offline_deleteRecordsByUnixTime(qint64 unixTime, QString& reData);
    bool Offline_DownloadImg(const QString& ftpUrl, const QString& ASourceFile, const QString& ADestFile);

    // One LAN exchange as its description gives it; the named operations above are thin entries into it.
    bool runLan(const LanOperation& op, const InArgs& in, const OutArgs& out);

    // ---- Cloud platform ----

private:
    bool runLanNamed(const char* name, const InArgs& in, const OutArgs& out = {});

    std::unique_ptr<HttpTransport> IdHTTP;
    std::unique_ptr<FtpDownload> IdFTP;
    QString tokenCode;
    FormFields Data;
    QByteArray Response;
};

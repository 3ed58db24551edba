#pragma once

#include "client/ExchangeRecord.h"
#include "client/FormFields.h"
#include "client/FtpLimits.h"
#include "client/HttpTransport.h"
#include "client/OperationParams.h"
#include "client/ReplyDocument.h"
#include "client/TerminalPorts.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class FtpDownload;
struct LanOperation;
struct CloudOperation;

// The client of one face-recognition terminal's LAN interface (http://<ip>:8090/, FTP on 8010) and of the
// cloud platform that manages such terminals. The named operations return whether they succeeded, leave their
// message in rltMsg (the main window's memo reads it) and hand data back only through their out-parameters,
// which keep their values unless written. The run* entries return the whole CallOutcome instead.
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

    // The cloud platform's base URL a client starts with (programs set the "cloud_url_root" setting's value).
    static constexpr const char* kDefaultUrlRoot = "http://127.0.0.1:8006/";

    // Connect, read and total limits of every HTTP request (5000, 30000 and 60000 ms unless changed).
    void setHttpLimits(HttpLimits limits) { IdHTTP->setLimits(limits); }
    HttpLimits httpLimits() const { return IdHTTP->limits(); }
    // Limits of photo downloads (5000, 30000 and 120000 ms, files up to 32 MiB unless changed).
    void setFtpLimits(FtpLimits limits);
    FtpLimits ftpLimits() const;

    // Ends a request or photo download that is running on another thread; it fails with "Cancelled".
    void cancelRunningRequest();

    // Told about every operation this instance runs (LAN, cloud, photo download), after it ends.
    void setExchangeObserver(ExchangeObserver observer) { m_observer = std::move(observer); }

    void Offline_initialize(const QString& DeviceIP, const QString& PassWord);
    // Points this client at the terminal at `address` whose LAN interface listens on `port`, with `password`.
    void bind(const QString& address, const QString& password, int port = TerminalPorts::kLan);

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
                                  int recModeCardFaceHardware, int recModeIdcardFaceEnable, int recModeIdcardFaceIntf,
                                  int recModeIdcardFaceHardware, int recCardFaceValue, QString& reData);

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
    bool Offline_faceCreate(const QString& personId, const QString& faceId, const QString& imgBase64, QString& faceGuid,
                            QString& reData, bool isEasyWay);
    bool Offline_createFace(const QString& personId, const QString& faceId, const QString& imgBase64, QString& faceGuid,
                            QString& reData);
    bool Offline_faceUpdate(const QString& personId, const QString& faceId, const QString& imgBase64, bool isEasyWay);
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
    CallOutcome runLan(const LanOperation& op, const InArgs& in, const OutArgs& out = {});
    // One photo download (Offline_DownloadImg); rltMsg is left alone unless it fails.
    CallOutcome runDownload(const QString& ftpUrl, const QString& sourceFile, const QString& destFile);

    // ---- Cloud platform ----
    // Every cloud operation passes the token gate first; on failure the gate reports its message through
    // the host's hook and throws SilentAbort. Otherwise operations return true exactly when the reply's
    // `result` is 1, leave the platform's `msg` (or a fault's text) in rltMsg, and write out-parameters only
    // on success. Identifiers in paths are percent-encoded as one segment, query values like the LAN query.

    // Where this instance's gate messages go (the console posts a message box, miravelctl writes to stderr).
    // Called on the thread that runs the operation, which must not wait in it: the gate aborts right after.
    // Without a hook the message goes to the Qt warning log.
    void setTokenMessageHook(std::function<void(const QString&)> hook) { m_tokenHook = std::move(hook); }

    bool auth(const QString& versionNo, const QString& appId);
    CallOutcome runAuth(const QString& versionNo, const QString& appId);
    // The cached token, authenticating first when there is none; throws SilentAbort after its message.
    QString token();

    // Devices.
    bool CreateDevice(const QString& deviceKey, const QString& name, const QString& tag);
    bool QueryDevice(const QString& deviceKey, QString& reData);
    bool UpdateDevice(const QString& deviceKey, const QString& name, const QString& tag);
    bool EnableDevice(const QString& deviceKey);
    bool DisableDevice(const QString& deviceKey);
    bool bindingDevice(const QString& deviceKey);
    // The platform has no unbinding request: sends nothing, returns false and says so in rltMsg.
    bool disBindingDevice(const QString& deviceKey);
    bool DeleteDevice(const QString& deviceKey);
    bool SyncDevice(const QString& deviceKey);
    bool DevRegPersons(const QString& deviceKey, const QString& personGuids);
    bool DevDelPersons(const QString& deviceKey, const QString& personGuids);
    bool GetDevSetting(const QString& deviceKey, QString& reData);
    bool SetDevSetting(const QString& deviceKey, quint16 ttsModType, const QString& ttsModContent,
                       quint16 displayModType, const QString& displayModContent, quint16 comModType,
                       const QString& comModContent, quint16 recDisModType, quint16 previewModType, quint16 recScore);

    // Persons.
    bool CreatePerson(const QString& name, const QString& idNo, const QString& phone, QString& guid, QString& reData);
    bool DeletePerson(const QString& guid);
    bool QueryPerson(const QString& guid, QString& reData);
    bool PersonDevices(const QString& guid, const QString& deviceKeys);
    bool DelPersonDevices(const QString& guid, const QString& deviceKeys);

    // Photos and registration tasks.
    bool CreatePhoto(const QString& userGuid, const QString& img, quint8 imgType, QString& imgGuid, QString& reData);
    bool DeletePhoto(const QString& userGuid, const QString& photoGuid);
    bool QueryPhoto(const QString& userGuid, QString& reData);
    bool PhotoState(const QString& userGuid, const QString& photoGuid, QString& reData);
    bool Registeration(const QString& userGuid, const QString& deviceKey, const QString& taskId);
    bool RegisterationState(const QString& userGuid, const QString& deviceKey, QString& TaskId);

    // Shrinks a picture file in place for upload and rewrites it as JPEG; false on any fault. Defined in the
    // photo library (miravel_photo), so that the client itself needs no image code.
    static bool resizePhoto(const QString& imgFile);

    // One cloud exchange as its description gives it; the named operations above are thin entries into it.
    CallOutcome runCloud(const CloudOperation& op, const InArgs& in, const OutArgs& out = {});

private:
    // The steps every exchange shares. prepareRequest fills the form (leading fields first, empty values
    // dropped) and returns its body, or appends the query to `url`; it also clears rltMsg and Response.
    // sendAndRead sends and parses the reply: nullopt for an empty body (its problem set in `outcome`);
    // ExchangeFault for a transport fault (set in `outcome`), an error status or a body that is not a JSON object.
    QByteArray prepareRequest(bool form, const WireFields& leading, const WireFields& fields, QByteArray& url);
    void beginExchange();  // clears rltMsg and Response
    std::optional<ReplyDocument> sendAndRead(HttpMethod method, const QByteArray& url, const QByteArray& body,
                                             CallOutcome& outcome);
    CallOutcome exchangeLan(const LanOperation& op, const InArgs& in, const OutArgs& out);
    CallOutcome exchangeCloud(const CloudOperation& op, const InArgs& in, const OutArgs& out);
    void reportTokenMessage(const QString& message) const;
    // Every out-parameter by name as the operation left it, with the UTF-8 kept for it (`utf8` by out index).
    static void collectOuts(CallOutcome& outcome, const std::vector<ParamSpec>& params, const OutArgs& out,
                            const std::vector<QByteArray>& utf8);

    std::unique_ptr<HttpTransport> IdHTTP;
    std::unique_ptr<FtpDownload> IdFTP;
    QString tokenCode;
    FormFields Data;
    QByteArray Response;

    std::function<void(const QString&)> m_tokenHook;
    ExchangeObserver m_observer;
};

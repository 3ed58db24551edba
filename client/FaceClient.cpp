#include "FaceClient.h"

#include "CloudSettings.h"
#include "CompactJson.h"
#include "FtpDownload.h"
#include "LanOperation.h"
#include "ReplyTerms.h"
#include "WireFormat.h"

#include <optional>

namespace {

// An error inside an exchange; caught by the exchange itself and turned into the fault path.
struct ExchangeFault {
    QString message;
};

const QString kNotJsonData = QStringLiteral("The reply's data is not a JSON object or array");

}  // namespace

TFaceClient::TFaceClient()
    : UrlRoot(CloudSettings::urlRoot())
    , versionNo(QStringLiteral("v1"))
    , IdHTTP(std::make_unique<HttpTransport>())
    , IdFTP(std::make_unique<FtpDownload>())
{
}

TFaceClient::~TFaceClient()
{
    // Field list and buffer first, then the HTTP client (closing its connection), then the FTP client.
    Data.clear();
    Response.clear();
    IdHTTP.reset();
    IdFTP.reset();
}

void TFaceClient::Offline_initialize(const QString& DeviceIP, const QString& PassWord)
{
    OfflineDeviceIP = DeviceIP;
    OfflineUrl = QStringLiteral("http://%1:8090/").arg(DeviceIP);
    OfflinePass = PassWord;
}

bool TFaceClient::runLan(const LanOperation& op, const InArgs& in, const OutArgs& out)
{
    const LanOperation::Fields fields = lanFields(op, in);
    QByteArray url = OfflineUrl.toUtf8() + op.path.toUtf8();
    QByteArray body;
    HttpMethod method = HttpMethod::Post;
    if (op.request == LanOperation::Request::FormPost) {
        Data.clear();
        Data.set(QStringLiteral("pass"), OfflinePass);
        for (const auto& [name, value] : fields)
            Data.set(name, value);
        body = Data.encoded();
    } else {
        method = HttpMethod::Get;
        url += "?pass=" + WireFormat::queryEncode(OfflinePass);
        for (const auto& [name, value] : fields)
            url += '&' + name.toUtf8() + '=' + WireFormat::queryEncode(value);
    }
    rltMsg.clear();
    Response.clear();

    bool outcome = false;
    try {
        HttpResponse reply = IdHTTP->send(method, url, body);
        if (!reply.transferred)
            throw ExchangeFault{reply.error};
        Response = std::move(reply.body);
        if (Response.isEmpty())
            return false;
        QString parseError;
        const std::optional<QJsonObject> parsed = ReplyTerms::parseReply(Response, &parseError);
        if (!parsed)
            throw ExchangeFault{parseError};
        const QJsonObject& json = *parsed;
        rltMsg = op.message == LanOperation::Message::ReplyText ? ReplyTerms::replyText(json)
                                                                 : ReplyTerms::replyMessage(json);

        // `data` is parsed at most once, by the first write that needs it.
        std::optional<QJsonValue> data;
        auto parsedData = [&]() -> const QJsonValue& {
            if (!data) {
                const QJsonValue member = json.value(QLatin1String("data"));
                std::optional<QJsonValue> value;
                if (!member.isNull() && !member.isUndefined())
                    value = ReplyTerms::parseJson(ReplyTerms::valueText(member));
                if (!value)
                    throw ExchangeFault{kNotJsonData};
                data = *value;
            }
            return *data;
        };
        auto writeOuts = [&] {
            for (const LanOperation::OutWrite& write : op.writes) {
                QString* target = out.at(write.out);
                switch (write.source) {
                case LanOperation::Source::ReplyText:
                    *target = ReplyTerms::replyText(json);
                    break;
                case LanOperation::Source::DataText:
                    *target = ReplyTerms::dataText(json);
                    break;
                case LanOperation::Source::DataObjectText: {
                    const QJsonValue& value = parsedData();
                    if (!value.isObject() && !value.isArray())
                        throw ExchangeFault{kNotJsonData};
                    *target = CompactJson::write(value);
                    break;
                }
                case LanOperation::Source::DataMemberId:
                    *target = ReplyTerms::valueText(parsedData().toObject().value(QLatin1String("id")));
                    break;
                }
            }
        };

        if (op.writesBeforeTest)
            writeOuts();
        const bool passed = op.test == LanOperation::Test::Success ? ReplyTerms::successTest(json)
                                                                    : ReplyTerms::resultTest(json);
        if (!passed)
            return false;
        outcome = true;
        if (!op.writesBeforeTest)
            writeOuts();
        return true;
    } catch (const ExchangeFault& fault) {
        IdHTTP->closeConnection();
        rltMsg = fault.message;
        return outcome;
    }
}

bool TFaceClient::runLanNamed(const char* name, const InArgs& in, const OutArgs& out)
{
    return runLan(lanOperation(QString::fromLatin1(name)), in, out);
}

namespace {

ArgValue text(const QString& value)
{
    return value;
}

ArgValue number(qint64 value)
{
    return value;
}

}  // namespace

bool TFaceClient::Offline_openDoor()
{
    return runLanNamed("openDoor", {});
}

bool TFaceClient::Offline_restartDevice()
{
    return runLanNamed("restartDevice", {});
}

bool TFaceClient::Offline_reset(QString& reData)
{
    return runLanNamed("reset", {}, {&reData});
}

bool TFaceClient::Offline_SetTime(QString& reData)
{
    return runLanNamed("SetTime", {}, {&reData});
}

bool TFaceClient::Offline_getDeviceKey(QString& reData)
{
    return runLanNamed("getDeviceKey", {}, {&reData});
}

bool TFaceClient::Offline_setPassword(const QString& oldPass, const QString& newPass, QString& reData)
{
    return runLanNamed("setPassword", {text(oldPass), text(newPass)}, {&reData});
}

bool TFaceClient::Offline_setNetInfo(int isDHCPMod, const QString& ip, const QString& geteway,
                                     const QString& subnetMask, const QString& DNS, QString& reData)
{
    return runLanNamed("setNetInfo", {number(isDHCPMod), ip, geteway, subnetMask, DNS}, {&reData});
}

bool TFaceClient::Offline_setWifi(const QString& ssId, const QString& pwd, int isDHCPMod, const QString& ip,
                                  const QString& gateway, const QString& dns)
{
    return runLanNamed("setWifi", {ssId, pwd, number(isDHCPMod), ip, gateway, dns});
}

bool TFaceClient::Offline_setScreenOrt(int orientation, QString& reData)
{
    return runLanNamed("setScreenOrt", {number(orientation)}, {&reData});
}

bool TFaceClient::Offline_setScreenMode(int screenMode)
{
    return runLanNamed("setScreenMode", {number(screenMode)});
}

bool TFaceClient::Offline_setBigScreenInfo(const QString& info)
{
    return runLanNamed("setBigScreenInfo", {info});
}

bool TFaceClient::Offline_setActScreenImg(const QString& imgBase64)
{
    return runLanNamed("setActScreenImg", {imgBase64});
}

bool TFaceClient::Offline_changeLogo(const QString& imgBase64)
{
    return runLanNamed("changeLogo", {imgBase64});
}

bool TFaceClient::Offline_setConfig(const QString& config, const QString& companyName, int identifyDistance,
                                    int ttsMod, int serialPortMod, const QString& showNameMod, int identifyScores,
                                    int saveIdentifyTime, bool isReboot, int ttsModType, const QString& ttsModContent,
                                    int displayModType, const QString& displayModContent, int comModType,
                                    const QString& comModContent, const QString& slogan, const QString& intro,
                                    int recStrangerType, const QString& recStrangerTimesThreshold,
                                    const QString& ttsModStrangerType, const QString& ttsModStrangerContent,
                                    int multiplayerDetection, int recRank, const QString& wg,
                                    int delayTimeForCloseDoor, QString& reData)
{
    return runLanNamed("setConfig",
                       {config, companyName, number(identifyDistance), number(ttsMod), number(serialPortMod),
                        showNameMod, number(identifyScores), number(saveIdentifyTime), isReboot, number(ttsModType),
                        ttsModContent, number(displayModType), displayModContent, number(comModType), comModContent,
                        slogan, intro, number(recStrangerType), recStrangerTimesThreshold, ttsModStrangerType,
                        ttsModStrangerContent, number(multiplayerDetection), number(recRank), wg,
                        number(delayTimeForCloseDoor)},
                       {&reData});
}

bool TFaceClient::Offline_setIdentifyModel(int recModeFaceEnable, int recModeCardEnable, int recModeCardIntf,
                                           int recModeCardHardware, int recModeCardFaceEnable,
                                           int recModeCardFaceIntf, int recModeCardFaceHardware,
                                           int recModeIdcardFaceEnable, int recModeIdcardFaceIntf,
                                           int recModeIdcardFaceHardware, int recCardFaceValue, QString& reData)
{
    return runLanNamed("setIdentifyModel",
                       {number(recModeFaceEnable), number(recModeCardEnable), number(recModeCardIntf),
                        number(recModeCardHardware), number(recModeCardFaceEnable), number(recModeCardFaceIntf),
                        number(recModeCardFaceHardware), number(recModeIdcardFaceEnable),
                        number(recModeIdcardFaceIntf), number(recModeIdcardFaceHardware), number(recCardFaceValue)},
                       {&reData});
}

bool TFaceClient::Offline_setIdentifyCallBack(const QString& callbackUrl, QString& reData)
{
    return runLanNamed("setIdentifyCallBack", {callbackUrl}, {&reData});
}

bool TFaceClient::Offline_setDeviceHeartBeat(const QString& url, QString& redata)
{
    return runLanNamed("setDeviceHeartBeat", {url}, {&redata});
}

bool TFaceClient::Offline_setImgRegCallBack(const QString& url, QString& redata)
{
    return runLanNamed("setImgRegCallBack", {url}, {&redata});
}

bool TFaceClient::Offline_personCreate(const QString& id, const QString& name, const QString& idcardNum,
                                       QString& guid, QString& reData)
{
    return runLanNamed("personCreate", {id, name, idcardNum}, {&guid, &reData});
}

bool TFaceClient::Offline_createPerson(const QString& id, const QString& name, const QString& idcardNum,
                                       QString& guid, QString& reData)
{
    return runLanNamed("createPerson", {id, name, idcardNum}, {&guid, &reData});
}

bool TFaceClient::Offline_personUpdate(const QString& id, const QString& name, const QString& idcardNum)
{
    return runLanNamed("personUpdate", {id, name, idcardNum});
}

bool TFaceClient::Offline_deletePerson(const QString& id)
{
    return runLanNamed("deletePerson", {id});
}

bool TFaceClient::Offline_findPerson(const QString& id, QString& reData)
{
    return runLanNamed("findPerson", {id}, {&reData});
}

bool TFaceClient::Offline_faceCreate(const QString& personId, const QString& faceId, const QString& imgBase64,
                                     QString& faceGuid, QString& reData, bool isEasyWay)
{
    return runLanNamed("faceCreate", {personId, faceId, imgBase64, isEasyWay}, {&faceGuid, &reData});
}

bool TFaceClient::Offline_createFace(const QString& personId, const QString& faceId, const QString& imgBase64,
                                     QString& faceGuid, QString& reData)
{
    return runLanNamed("createFace", {personId, faceId, imgBase64}, {&faceGuid, &reData});
}

bool TFaceClient::Offline_faceUpdate(const QString& personId, const QString& faceId, const QString& imgBase64,
                                     bool isEasyWay)
{
    return runLanNamed("faceUpdate", {personId, faceId, imgBase64, isEasyWay});
}

bool TFaceClient::Offline_deleteFace(const QString& faceid)
{
    return runLanNamed("deleteFace", {faceid});
}

bool TFaceClient::Offline_findFace(const QString& personId, QString& reData)
{
    return runLanNamed("findFace", {personId}, {&reData});
}

bool TFaceClient::Offline_ClearFace(const QString& personId)
{
    return runLanNamed("ClearFace", {personId});
}

bool TFaceClient::Offline_takeimgFace(const QString& personId)
{
    return runLanNamed("takeimgFace", {personId});
}

bool TFaceClient::Offline_icCardRegist(const QString& personId, QString& reData)
{
    return runLanNamed("icCardRegist", {personId}, {&reData});
}

bool TFaceClient::Offline_createPasstime(const QString& personId, const QString& passtime1,
                                         const QString& passtime2, const QString& passtime3)
{
    return runLanNamed("createPasstime", {personId, passtime1, passtime2, passtime3});
}

bool TFaceClient::Offline_deletePasstime(const QString& personId)
{
    return runLanNamed("deletePasstime", {personId});
}

bool TFaceClient::Offline_createPermissions(const QString& personId, const QString& time)
{
    return runLanNamed("createPermissions", {personId, time});
}

bool TFaceClient::Offline_deletePermissions(const QString& personId)
{
    return runLanNamed("deletePermissions", {personId});
}

bool TFaceClient::Offline_findRecords(const QString& persongId, int length, int index, const QString& startTime,
                                      const QString& endTime, QString& reData)
{
    return runLanNamed("findRecords", {persongId, number(length), number(index), startTime, endTime}, {&reData});
}

bool TFaceClient::Offline_findICRecords(const QString& persongId, int length, int index, const QString& startTime,
                                        const QString& endTime, QString& reData)
{
    return runLanNamed("findICRecords", {persongId, number(length), number(index), startTime, endTime}, {&reData});
}

bool TFaceClient::Offline_deleteRecords(const QString& time, QString& reData)
{
    return runLanNamed("deleteRecords", {time}, {&reData});
}

bool TFaceClient::Offline_deleteRecordsByUnixTime(qint64 unixTime, QString& reData)
{
    return runLanNamed("deleteRecordsByUnixTime", {number(unixTime)}, {&reData});
}

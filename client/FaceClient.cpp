/*
 * Runs the LAN operations and photo downloads of one terminal. The named operations pack their
 * arguments by position and pass them with a descriptor to runLan, which brackets exchangeLan with
 * an observer notice and leaves the message in rltMsg. exchangeLan builds the request from what
 * bind stored, sends it, parses the reply and writes the caller's strings through pointers.
 * Downloads go through the FTP client instead and share only the address, the observer and rltMsg.
 * Data, Response and rltMsg belong to the instance, so operations on it must not overlap, and bind
 * has to come before the first of them.
 */
#include "client/FaceClient.h"

#include "client/CloudRequest.h"
#include "client/CompactJson.h"
#include "client/ExchangeNotice.h"
#include "client/ExchangeReply.h"
#include "client/FtpDownload.h"
#include "client/LanOperation.h"
#include "client/ReplyTerms.h"
#include "client/WireFormat.h"

#include <optional>

// Both transports exist from here until the destructor, which is why the other methods use the
// pointers without a null check.
TFaceClient::TFaceClient()
    : UrlRoot(QString::fromLatin1(kDefaultUrlRoot))
    , versionNo(QStringLiteral("v1"))
    , IdHTTP(std::make_unique<HttpTransport>())
    , IdFTP(std::make_unique<FtpDownload>())
{
}

// Defined here because the header only forward-declares FtpDownload, and unique_ptr needs the
// complete type to delete it.
TFaceClient::~TFaceClient()
{
    // Field list and buffer first, then the HTTP client (closing its connection), then the FTP client.
    Data.clear();
    Response.clear();
    // Members would otherwise be destroyed in reverse order of declaration, the FTP client before
    // the HTTP client; the explicit resets turn that round.
    IdHTTP.reset();
    IdFTP.reset();
}

void TFaceClient::setFtpLimits(FtpLimits limits)
{
    IdFTP->setLimits(limits);
}

FtpLimits TFaceClient::ftpLimits() const
{
    return IdFTP->limits();
}

// Tells both transports, since the caller need not know which one is busy. The instance must stay
// alive during the call, as the destructor resets both pointers.
void TFaceClient::cancelRunningRequest()
{
    IdHTTP->cancel();
    IdFTP->cancel();
}

void TFaceClient::Offline_initialize(const QString& DeviceIP, const QString& PassWord)
{
    bind(DeviceIP, PassWord);
}

void TFaceClient::bind(const QString& address, const QString& password, int port)
{
    // Kept apart from the URL because downloads and observer notices take the bare address,
    // without scheme or port.
    OfflineDeviceIP = address;
    OfflineUrl = QStringLiteral("http://%1:%2/").arg(address).arg(port);
    OfflinePass = password;
}

// Yields the request in one of two shapes: a form returns its body and leaves `url` alone, while a
// query extends `url` in place and returns an empty body. The caller must therefore read `url`
// only after this call.
QByteArray TFaceClient::prepareRequest(bool form, const WireFields& leading, const WireFields& fields, QByteArray& url)
{
    QByteArray body;
    if (form) {
        // Data outlives the exchange, so without this the previous form's fields could go out
        // again with this one.
        Data.clear();
        for (const auto& [name, value] : leading)
            Data.set(name, value);
        for (const auto& [name, value] : fields)
            Data.set(name, value);
        body = Data.encoded();
    } else {
        // Every key stays, an empty value included; the values are percent-encoded.
        CloudRequest::appendQuery(url, leading);
        CloudRequest::appendQuery(url, fields);
    }
    beginExchange();
    return body;
}

// Starting from empty values means a request that fails in transport cannot leave the previous
// exchange's reply or message behind.
void TFaceClient::beginExchange()
{
    rltMsg.clear();
    Response.clear();
}

std::optional<ReplyDocument> TFaceClient::sendAndRead(HttpMethod method, const QByteArray& url, const QByteArray& body,
                                                      CallOutcome& outcome)
{
    HttpResponse reply = IdHTTP->send(method, url, body);
    if (!reply.transferred) {
        // Stored before the throw, so that the handler in exchangeLan can tell a transport fault
        // from the others and keeps its details.
        outcome.fault = reply.fault;
        throw ExchangeFault{reply.fault.message};
    }
    Response = std::move(reply.body);
    // An empty body returns instead of throwing, so the caller's fault path, which closes the
    // connection, is not taken.
    if (Response.isEmpty()) {
        outcome.problem = QStringLiteral("The reply is empty (HTTP %1 without a body)").arg(reply.status);
        return std::nullopt;
    }
    QString parseError;
    std::optional<ReplyDocument> parsed = ReplyTerms::parseReply(Response, &parseError);
    if (!parsed)
        throw ExchangeFault{parseError};
    // Set only once the body has parsed. It stays true if a later step faults or the reply's own
    // success test fails, so it says that a readable answer came, not that the operation worked.
    outcome.replied = true;
    outcome.body = Response;
    outcome.message = ReplyTerms::replyMessage(*parsed);
    return parsed;
}

// Pairs names with strings by counting only the OutText parameters. With parameters in, in, out,
// out, the third uses out[0] and the fourth out[1]. The values are read as they stand now, so a
// string the operation did not write is recorded with what the caller had in it. The pointers in
// `out` must not be null.
void TFaceClient::collectOuts(CallOutcome& outcome, const std::vector<ParamSpec>& params, const OutArgs& out,
                              const std::vector<QByteArray>& utf8)
{
    size_t index = 0;
    for (const ParamSpec& param : params) {
        if (param.kind != ParamKind::OutText)
            continue;
        // A caller may pass fewer strings than the operation declares; the surplus parameters are
        // then left out of the outcome.
        if (index < out.size()) {
            outcome.out.append({param.name, *out[index]});
            // An empty entry is appended where no UTF-8 was kept, so that outcome.out and
            // outcome.outUtf8 stay aligned index by index.
            outcome.outUtf8.append(index < utf8.size() ? utf8[index] : QByteArray());
        }
        ++index;
    }
}

// The notice is created before the exchange and finished after it. rltMsg is set before finish, so
// it already holds this operation's message by then, and before the outcome is moved from.
CallOutcome TFaceClient::runLan(const LanOperation& op, const InArgs& in, const OutArgs& out)
{
    ExchangeNotice notice(m_observer, OfflineDeviceIP, op.name, op.params, in);
    CallOutcome outcome = exchangeLan(op, in, out);
    rltMsg = outcome.rltMsgText();
    return notice.finish(std::move(outcome));
}

// Performs the exchange in fixed steps: build the request, send and parse, write the reply's text
// if the descriptor wants it whole, fill the outs before or after the success test, then collect
// them. An ExchangeFault from any step inside the try block ends up in the outcome rather than
// with the caller.
CallOutcome TFaceClient::exchangeLan(const LanOperation& op, const InArgs& in, const OutArgs& out)
{
    CallOutcome outcome;
    // This and repeatsReply are indexed like `out`. repeatsReply marks the outs whose content can
    // already be found in the outcome's reply text.
    std::vector<QByteArray> outUtf8(out.size());
    std::vector<bool> repeatsReply(out.size());
    const bool form = op.request == LanOperation::Request::FormPost;
    QByteArray url = OfflineUrl.toUtf8() + op.path.toUtf8();
    // The password travels as the first field, `pass`, in the form body or in the query string
    // depending on the request kind.
    const QByteArray body = prepareRequest(form, {{QStringLiteral("pass"), OfflinePass}}, lanFields(op, in), url);

    try {
        const std::optional<ReplyDocument> json =
            sendAndRead(form ? HttpMethod::Post : HttpMethod::Get, url, body, outcome);
        // With no reply to read, the outs are reported with the values they had on entry, and no
        // repeat flags are appended.
        if (!json) {
            collectOuts(outcome, op.params, out, outUtf8);
            return outcome;
        }
        // Holds a reference to the document, so `json` must outlive it; both end with the try
        // block.
        ExchangeReply reply(*json);
        outcome.wholeReply = op.message == LanOperation::Message::ReplyText;
        // Where the reply's `data` lies in its written text: an object or array `data` is not written twice.
        const ReplyDocument::Value* dataMember = json->member("data");
        // Offset and length within replyTextUtf8. For the text {"result":1,"data":{"id":"7"}} the
        // span is 19 and 10, so mid(19, 10) cuts out {"id":"7"} without writing it again.
        std::optional<std::pair<qsizetype, qsizetype>> dataSpan;
        if (outcome.wholeReply) {
            outcome.replyTextUtf8 = CompactJson::writeUtf8Marked(json->root(), dataMember, &dataSpan);
            outcome.replyText = QString::fromUtf8(outcome.replyTextUtf8);
            // Bytes that are not UTF-8 became replacement characters in the text; the copy must say the same.
            if (outcome.replyText.contains(QChar::ReplacementCharacter)) {
                outcome.replyTextUtf8 = outcome.replyText.toUtf8();
                // A replacement character takes three bytes in UTF-8 where the bad input may have
                // been a single byte, so the offsets measured earlier no longer fit. Without a
                // span, DataObjectText writes `data` from the tree.
                dataSpan.reset();
            }
        }
        // One body for both possible moments, before or after the success test. A fault raised by
        // reply.data() stops the loop, and writes that came earlier in op.writes stay done.
        auto writeOuts = [&] {
            for (const LanOperation::OutWrite& write : op.writes) {
                // The caller must supply a string for each index op.writes names: at() throws
                // std::out_of_range otherwise, which the handler below does not catch.
                QString* target = out.at(write.out);
                switch (write.source) {
                case LanOperation::Source::ReplyText:
                    // When the whole reply was already written, its text and bytes are reused and
                    // the out is marked as a repeat; otherwise only the text is produced and the
                    // UTF-8 entry stays empty.
                    if (outcome.wholeReply) {
                        *target = outcome.replyText;
                        outUtf8[write.out] = outcome.replyTextUtf8;
                        repeatsReply[write.out] = true;
                    } else {
                        *target = ReplyTerms::replyText(*json);
                    }
                    break;
                // Reads the tree without the object-or-array check of reply.data(). A missing or
                // null `data` is not marked as repeating the reply, because there is no content to
                // find there.
                case LanOperation::Source::DataText: {
                    *target = ReplyTerms::dataText(*json);
                    const ReplyDocument::Value* data = json->member("data");
                    repeatsReply[write.out] = outcome.wholeReply && data && !data->IsNull();
                    break;
                }
                case LanOperation::Source::DataObjectText: {
                    // True only if `data` came as an object or array. If it came as JSON text,
                    // reply.data() points into the separately parsed tree, and the span would
                    // cover the quoted, escaped string instead of the JSON inside it.
                    const bool written = dataSpan && &reply.data() == dataMember;
                    QByteArray utf8 = written ? outcome.replyTextUtf8.mid(dataSpan->first, dataSpan->second)
                                              : reply.dataObjectTextUtf8();
                    *target = QString::fromUtf8(utf8);
                    // Bytes that are not UTF-8 became replacement characters in the text; the copy must say so.
                    if (target->contains(QChar::ReplacementCharacter))
                        utf8 = target->toUtf8();
                    outUtf8[write.out] = std::move(utf8);
                    // JSON text appears escaped in the reply, so an out parsed from it differs
                    // from the reply's wording and is not marked.
                    repeatsReply[write.out] = outcome.wholeReply && &reply.data() == dataMember;
                    break;
                }
                case LanOperation::Source::DataMemberId:
                    // `data` is checked before the first write, so guid and reData go together or not at all.
                    *target = reply.dataMemberText("id");
                    break;
                }
            }
        };

        // For these operations the caller receives the reply's content even when the test below
        // fails; for the others the strings change only after it passes.
        if (op.writesBeforeTest)
            writeOuts();
        const bool passed =
            op.test == LanOperation::Test::Success ? ReplyTerms::successTest(*json) : ReplyTerms::resultTest(*json);
        if (passed) {
            outcome.ok = true;
            if (!op.writesBeforeTest)
                writeOuts();
        }
    } catch (const ExchangeFault& fault) {
        // Applies to unreadable replies as well as transport faults: the next request starts on a
        // fresh connection rather than one left in an unknown state.
        IdHTTP->closeConnection();
        // A transport fault was already recorded by sendAndRead; only the other faults, such as a
        // parse error or unusable `data`, become the problem text.
        if (!outcome.fault)
            outcome.problem = fault.message;
    }
    // Placed after the handler so that the outs are recorded on success, on a failed test and on a
    // fault alike.
    collectOuts(outcome, op.params, out, outUtf8);
    // Bounded by the collected outs, so outRepeatsReply lines up with outcome.out entry by entry.
    for (qsizetype i = 0; i < outcome.out.size() && i < static_cast<qsizetype>(repeatsReply.size()); ++i)
        outcome.outRepeatsReply.append(repeatsReply[static_cast<size_t>(i)]);
    return outcome;
}

namespace {

// Makes explicit the conversion that other calls rely on when they list a bare QString.
ArgValue text(const QString& value)
{
    return value;
}

// Widening to qint64 gives int arguments the same ArgValue form as arguments that are 64-bit
// already.
ArgValue number(qint64 value)
{
    return value;
}

}  // namespace

// Connects to the address given to bind; ftpUrl serves only to derive the photo directory. No HTTP
// request is prepared, so Response keeps the last LAN reply, and a successful download leaves the
// earlier rltMsg standing.
CallOutcome TFaceClient::runDownload(const QString& ftpUrl, const QString& sourceFile, const QString& destFile)
{
    // No LanOperation describes a download, so the operation's name and arguments are spelled out
    // here for the observer.
    ExchangeNotice notice(m_observer, OfflineDeviceIP, QStringLiteral("DownloadImg"),
                          {{QStringLiteral("ftpUrl"), ftpUrl},
                           {QStringLiteral("ASourceFile"), sourceFile},
                           {QStringLiteral("ADestFile"), destFile}});
    CallOutcome outcome;
    // An unset fault is the sign of success, from which ok is derived on the next line.
    outcome.fault = IdFTP->retrieve(OfflineDeviceIP, FtpDownload::photoDirectory(ftpUrl), sourceFile, destFile);
    outcome.ok = !outcome.fault;
    // rltMsg is left alone unless the download fails.
    if (!outcome.ok)
        rltMsg = outcome.fault.message;
    return notice.finish(std::move(outcome));
}

bool TFaceClient::Offline_DownloadImg(const QString& ftpUrl, const QString& ASourceFile, const QString& ADestFile)
{
    return runDownload(ftpUrl, ASourceFile, ADestFile).ok;
}

// Like the entries below, keeps only `ok` from the outcome; a caller that needs the reply or the
// fault's details has to use runLan.
bool TFaceClient::Offline_openDoor()
{
    return runLan(LanOps::openDoor, {}).ok;
}

bool TFaceClient::Offline_restartDevice()
{
    return runLan(LanOps::restartDevice, {}).ok;
}

// The string is passed by address and written during the call, so it need not live longer than
// that.
bool TFaceClient::Offline_reset(QString& reData)
{
    return runLan(LanOps::reset, {}, {&reData}).ok;
}

bool TFaceClient::Offline_SetTime(QString& reData)
{
    return runLan(LanOps::SetTime, {}, {&reData}).ok;
}

bool TFaceClient::Offline_getDeviceKey(QString& reData)
{
    return runLan(LanOps::getDeviceKey, {}, {&reData}).ok;
}

// OfflinePass is not updated here: requests keep sending the password given to bind until bind is
// called again. This request too carries that password as `pass`, besides the two listed here.
bool TFaceClient::Offline_setPassword(const QString& oldPass, const QString& newPass, QString& reData)
{
    return runLan(LanOps::setPassword, {text(oldPass), text(newPass)}, {&reData}).ok;
}

// A changed address is not taken over into OfflineUrl or OfflineDeviceIP; following the terminal
// to a new one takes another bind.
bool TFaceClient::Offline_setNetInfo(int isDHCPMod, const QString& ip, const QString& geteway,
                                     const QString& subnetMask, const QString& DNS, QString& reData)
{
    return runLan(LanOps::setNetInfo, {number(isDHCPMod), ip, geteway, subnetMask, DNS}, {&reData}).ok;
}

// Unlike setNetInfo it has no subnet mask and no out string, so the argument lists of the two are
// not interchangeable.
bool TFaceClient::Offline_setWifi(const QString& ssId, const QString& pwd, int isDHCPMod, const QString& ip,
                                  const QString& gateway, const QString& dns)
{
    return runLan(LanOps::setWifi, {ssId, pwd, number(isDHCPMod), ip, gateway, dns}).ok;
}

bool TFaceClient::Offline_setScreenOrt(int orientation, QString& reData)
{
    return runLan(LanOps::setScreenOrt, {number(orientation)}, {&reData}).ok;
}

bool TFaceClient::Offline_setScreenMode(int screenMode)
{
    return runLan(LanOps::setScreenMode, {number(screenMode)}).ok;
}

bool TFaceClient::Offline_setBigScreenInfo(const QString& info)
{
    return runLan(LanOps::setBigScreenInfo, {info}).ok;
}

bool TFaceClient::Offline_setActScreenImg(const QString& imgBase64)
{
    return runLan(LanOps::setActScreenImg, {imgBase64}).ok;
}

bool TFaceClient::Offline_changeLogo(const QString& imgBase64)
{
    return runLan(LanOps::changeLogo, {imgBase64}).ok;
}

// The 25 values carry no names, only positions, and must stay in the descriptor's parameter order.
// Swapping two of the same type still compiles but sends each under the other's name. isReboot is
// listed bare to stay a bool; number() would turn true into 1.
bool TFaceClient::Offline_setConfig(const QString& config, const QString& companyName, int identifyDistance, int ttsMod,
                                    int serialPortMod, const QString& showNameMod, int identifyScores,
                                    int saveIdentifyTime, bool isReboot, int ttsModType, const QString& ttsModContent,
                                    int displayModType, const QString& displayModContent, int comModType,
                                    const QString& comModContent, const QString& slogan, const QString& intro,
                                    int recStrangerType, const QString& recStrangerTimesThreshold,
                                    const QString& ttsModStrangerType, const QString& ttsModStrangerContent,
                                    int multiplayerDetection, int recRank, const QString& wg, int delayTimeForCloseDoor,
                                    QString& reData)
{
    return runLan(LanOps::setConfig,
                  {config,
                   companyName,
                   number(identifyDistance),
                   number(ttsMod),
                   number(serialPortMod),
                   showNameMod,
                   number(identifyScores),
                   number(saveIdentifyTime),
                   isReboot,
                   number(ttsModType),
                   ttsModContent,
                   number(displayModType),
                   displayModContent,
                   number(comModType),
                   comModContent,
                   slogan,
                   intro,
                   number(recStrangerType),
                   recStrangerTimesThreshold,
                   ttsModStrangerType,
                   ttsModStrangerContent,
                   number(multiplayerDetection),
                   number(recRank),
                   wg,
                   number(delayTimeForCloseDoor)},
                  {&reData})
        .ok;
}

// All eleven inputs are int, so the compiler cannot notice a wrong order here; check any change
// against the descriptor's parameters.
bool TFaceClient::Offline_setIdentifyModel(int recModeFaceEnable, int recModeCardEnable, int recModeCardIntf,
                                           int recModeCardHardware, int recModeCardFaceEnable, int recModeCardFaceIntf,
                                           int recModeCardFaceHardware, int recModeIdcardFaceEnable,
                                           int recModeIdcardFaceIntf, int recModeIdcardFaceHardware,
                                           int recCardFaceValue, QString& reData)
{
    return runLan(LanOps::setIdentifyModel,
                  {number(recModeFaceEnable), number(recModeCardEnable), number(recModeCardIntf),
                   number(recModeCardHardware), number(recModeCardFaceEnable), number(recModeCardFaceIntf),
                   number(recModeCardFaceHardware), number(recModeIdcardFaceEnable), number(recModeIdcardFaceIntf),
                   number(recModeIdcardFaceHardware), number(recCardFaceValue)},
                  {&reData})
        .ok;
}

bool TFaceClient::Offline_setIdentifyCallBack(const QString& callbackUrl, QString& reData)
{
    return runLan(LanOps::setIdentifyCallBack, {callbackUrl}, {&reData}).ok;
}

bool TFaceClient::Offline_setDeviceHeartBeat(const QString& url, QString& redata)
{
    return runLan(LanOps::setDeviceHeartBeat, {url}, {&redata}).ok;
}

bool TFaceClient::Offline_setImgRegCallBack(const QString& url, QString& redata)
{
    return runLan(LanOps::setImgRegCallBack, {url}, {&redata}).ok;
}

// The order of the out list matters: guid is index 0 and reData index 1, which is how the
// descriptor's writes address them.
bool TFaceClient::Offline_personCreate(const QString& id, const QString& name, const QString& idcardNum, QString& guid,
                                       QString& reData)
{
    return runLan(LanOps::personCreate, {id, name, idcardNum}, {&guid, &reData}).ok;
}

// Takes the same arguments as personCreate but runs its own descriptor, so the two must not be
// merged on the strength of their signatures.
bool TFaceClient::Offline_createPerson(const QString& id, const QString& name, const QString& idcardNum, QString& guid,
                                       QString& reData)
{
    return runLan(LanOps::createPerson, {id, name, idcardNum}, {&guid, &reData}).ok;
}

bool TFaceClient::Offline_personUpdate(const QString& id, const QString& name, const QString& idcardNum)
{
    return runLan(LanOps::personUpdate, {id, name, idcardNum}).ok;
}

bool TFaceClient::Offline_deletePerson(const QString& id)
{
    return runLan(LanOps::deletePerson, {id}).ok;
}

bool TFaceClient::Offline_findPerson(const QString& id, QString& reData)
{
    return runLan(LanOps::findPerson, {id}, {&reData}).ok;
}

// isEasyWay comes last in the signature, after the out strings, but is the fourth input in the
// list.
bool TFaceClient::Offline_faceCreate(const QString& personId, const QString& faceId, const QString& imgBase64,
                                     QString& faceGuid, QString& reData, bool isEasyWay)
{
    return runLan(LanOps::faceCreate, {personId, faceId, imgBase64, isEasyWay}, {&faceGuid, &reData}).ok;
}

bool TFaceClient::Offline_createFace(const QString& personId, const QString& faceId, const QString& imgBase64,
                                     QString& faceGuid, QString& reData)
{
    return runLan(LanOps::createFace, {personId, faceId, imgBase64}, {&faceGuid, &reData}).ok;
}

bool TFaceClient::Offline_faceUpdate(const QString& personId, const QString& faceId, const QString& imgBase64,
                                     bool isEasyWay)
{
    return runLan(LanOps::faceUpdate, {personId, faceId, imgBase64, isEasyWay}).ok;
}

bool TFaceClient::Offline_deleteFace(const QString& faceid)
{
    return runLan(LanOps::deleteFace, {faceid}).ok;
}

bool TFaceClient::Offline_findFace(const QString& personId, QString& reData)
{
    return runLan(LanOps::findFace, {personId}, {&reData}).ok;
}

bool TFaceClient::Offline_ClearFace(const QString& personId)
{
    return runLan(LanOps::ClearFace, {personId}).ok;
}

bool TFaceClient::Offline_takeimgFace(const QString& personId)
{
    return runLan(LanOps::takeimgFace, {personId}).ok;
}

bool TFaceClient::Offline_icCardRegist(const QString& personId, QString& reData)
{
    return runLan(LanOps::icCardRegist, {personId}, {&reData}).ok;
}

// An empty passtime is dropped if the operation is a form post, whereas in a query its key stays
// with an empty value.
bool TFaceClient::Offline_createPasstime(const QString& personId, const QString& passtime1, const QString& passtime2,
                                         const QString& passtime3)
{
    return runLan(LanOps::createPasstime, {personId, passtime1, passtime2, passtime3}).ok;
}

bool TFaceClient::Offline_deletePasstime(const QString& personId)
{
    return runLan(LanOps::deletePasstime, {personId}).ok;
}

bool TFaceClient::Offline_createPermissions(const QString& personId, const QString& time)
{
    return runLan(LanOps::createPermissions, {personId, time}).ok;
}

bool TFaceClient::Offline_deletePermissions(const QString& personId)
{
    return runLan(LanOps::deletePermissions, {personId}).ok;
}

// length precedes index, and both are int, so a swap goes unnoticed. The times pass through as
// text and are not parsed or compared here.
bool TFaceClient::Offline_findRecords(const QString& persongId, int length, int index, const QString& startTime,
                                      const QString& endTime, QString& reData)
{
    return runLan(LanOps::findRecords, {persongId, number(length), number(index), startTime, endTime}, {&reData}).ok;
}

bool TFaceClient::Offline_findICRecords(const QString& persongId, int length, int index, const QString& startTime,
                                        const QString& endTime, QString& reData)
{
    return runLan(LanOps::findICRecords, {persongId, number(length), number(index), startTime, endTime}, {&reData}).ok;
}

bool TFaceClient::Offline_deleteRecords(const QString& time, QString& reData)
{
    return runLan(LanOps::deleteRecords, {time}, {&reData}).ok;
}

// The value stays 64-bit all the way, so one above 2147483647 is not cut off; deleteRecords takes
// its time as text instead.
bool TFaceClient::Offline_deleteRecordsByUnixTime(qint64 unixTime, QString& reData)
{
    return runLan(LanOps::deleteRecordsByUnixTime, {number(unixTime)}, {&reData}).ok;
}

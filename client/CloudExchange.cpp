// The cloud side of TFaceClient: the token gate, auth, the one cloud exchange and the named operations.
#include "client/FaceClient.h"

#include "base/Clock.h"
#include "client/CloudOperation.h"
#include "client/CloudRequest.h"
#include "client/CloudSignature.h"
#include "client/CompactJson.h"
#include "client/ExchangeNotice.h"
#include "client/ExchangeReply.h"
#include "client/ReplyTerms.h"
#include "client/SilentAbort.h"
#include "client/WireFormat.h"

#include <QCoreApplication>
#include <QtGlobal>
#include <optional>

namespace {

// Shown to the operator, so translated where the program has a translation (miravelctl has none).
const char* const kNoAppId =
    QT_TRANSLATE_NOOP("TFaceClient", "您尚未设置人脸平台APP_ID，请到软件[系统管理]-[系统设置]中设定。");
// Only marked for translation here; token() looks it up when needed and appends rltMsg to it.
const char* const kAuthFailed = QT_TRANSLATE_NOOP("TFaceClient", "鉴权失败： ");

// Closes the connection when the exchange ends, whichever way it ends.
class ConnectionDrop {
public:
    ConnectionDrop(HttpTransport& transport, bool enabled)
        : m_transport(transport)
        , m_enabled(enabled)
    {
    }
    // Runs on a return and on an exception alike, so an operation that asks for a dropped
    // connection gets it on both paths.
    ~ConnectionDrop()
    {
        if (m_enabled)
            m_transport.closeConnection();
    }
    // A copy would close the connection a second time, when the copy itself went out of scope.
    ConnectionDrop(const ConnectionDrop&) = delete;
    ConnectionDrop& operator=(const ConnectionDrop&) = delete;

private:
    // Held by reference, so the transport must outlive this object.
    HttpTransport& m_transport;
    bool m_enabled;
};

}  // namespace

void TFaceClient::reportTokenMessage(const QString& message) const
{
    // With no hook installed the message goes to the Qt log; the "%s" format keeps percent signs
    // in the text from being read as placeholders.
    if (m_tokenHook)
        m_tokenHook(message);
    else
        qWarning("%s", qUtf8Printable(message));
}

bool TFaceClient::auth(const QString& version, const QString& application)
{
    return runAuth(version, application).ok;
}

// Sends the auth request and keeps the token from the reply's data when the result test passes.
// After a failure tokenCode holds what it held before. Either way rltMsg is set, and token() uses
// it for its report.
CallOutcome TFaceClient::runAuth(const QString& version, const QString& application)
{
    const QString timestamp = CloudSignature::timestampText(Clock::localNow());
    const CloudRequest request = CloudRequest::auth(UrlRoot, version, application, appKey, appSecret, timestamp);
    beginExchange();

    // Unlike the other operations, a failed authentication keeps the connection.
    CallOutcome outcome;
    try {
        const std::optional<ReplyDocument> json = sendAndRead(request.verb, request.url, request.body, outcome);
        if (json) {
            outcome.ok = ReplyTerms::resultTest(*json);
            if (outcome.ok)
                tokenCode = ReplyTerms::dataText(*json);
        }
    } catch (const ExchangeFault& fault) {
        // A transport fault recorded in the outcome already explains the failure, so the
        // exception's text is kept only when there is none.
        if (!outcome.fault)
            outcome.problem = fault.message;
    }
    rltMsg = outcome.rltMsgText();
    return outcome;
}

// Returns the token for a cloud call or throws SilentAbort, so a caller that goes on has passed
// the gate. The order is the application id, then a token already held, then a new auth exchange;
// a missing id stops the call even when a token is held.
QString TFaceClient::token()
{
    if (appId.isEmpty()) {
        reportTokenMessage(QCoreApplication::translate("TFaceClient", kNoAppId));
        // The refusal carries no text because the operator's message has just gone out through
        // reportTokenMessage.
        throw SilentAbort(CallOutcome::refusal(QString()));
    }
    if (!tokenCode.isEmpty())
        return tokenCode;
    CallOutcome authorised = runAuth(versionNo, appId);
    if (authorised.ok)
        return tokenCode;
    // rltMsg was set by runAuth just before and holds the reason for the failure.
    reportTokenMessage(QCoreApplication::translate("TFaceClient", kAuthFailed) + rltMsg);
    throw SilentAbort(std::move(authorised));
}

// Runs one cloud operation for the named methods below. The values in `in` carry no names, so they
// must stand in the order of op.params, and `out` must have a pointer for every index the
// operation's writes use. A failed exchange comes back as an outcome that is not ok, but a closed
// token gate leaves as SilentAbort, through the named methods too.
CallOutcome TFaceClient::runCloud(const CloudOperation& op, const InArgs& in, const OutArgs& out)
{
    // Created before the gate, so that a call stopped there is covered by the notice as well.
    ExchangeNotice notice(m_observer, UrlRoot, op.name, op.params, in);
    // The gate runs before the form is filled: an auth exchange it starts uses the same field list.
    try {
        CallOutcome outcome = exchangeCloud(op, in, out);
        rltMsg = outcome.rltMsgText();
        return notice.finish(std::move(outcome));
    } catch (const SilentAbort& abort) {
        // The gate's own outcome is handed to the notice before rethrowing. rltMsg is not set
        // here: after a failed auth it has runAuth's text, and without an application id it keeps
        // its earlier value.
        notice.setAbandoned(abort.gate());
        throw;
    }
}

CallOutcome TFaceClient::exchangeCloud(const CloudOperation& op, const InArgs& in, const OutArgs& out)
{
    // Comes before the connection guard below, so a closed gate does not drop the connection even
    // for an operation that asks for it.
    const QString accessToken = token();
    const CloudRequest request = CloudRequest::ofOperation(UrlRoot, versionNo, appId, accessToken, op, in);
    beginExchange();

    CallOutcome outcome;
    const ConnectionDrop drop(*IdHTTP, op.dropConnection);
    try {
        const std::optional<ReplyDocument> json = sendAndRead(request.verb, request.url, request.body, outcome);
        // When the reply fails the result test no target is written, and the caller's strings keep
        // what they held before the call.
        if (json && ReplyTerms::resultTest(*json)) {
            outcome.ok = true;
            ExchangeReply reply(*json);
            for (const CloudOperation::OutWrite& write : op.writes) {
                // write.out is an index into the caller's pointers: for CreatePerson, 0 reaches
                // guid and 1 reaches reData.
                QString* target = out.at(write.out);
                switch (write.source) {
                case CloudOperation::Source::DataObjectText:
                    *target = reply.dataObjectText();
                    break;
                case CloudOperation::Source::DataMemberGuid:
                    *target = reply.dataMemberText("guid");
                    break;
                // The same reading of `data` that runAuth takes the token from.
                case CloudOperation::Source::DataText:
                    *target = ReplyTerms::dataText(*json);
                    break;
                }
            }
        }
    } catch (const ExchangeFault& fault) {
        // Closes the connection whatever op.dropConnection says, so the next exchange does not
        // continue on one whose reply could not be used.
        IdHTTP->closeConnection();
        if (!outcome.fault)
            outcome.problem = fault.message;
    }
    // Runs after success and failure alike, and after the writes, so it sees the final values.
    collectOuts(outcome, op.params, out, {});
    return outcome;
}

namespace {

// Widens the quint8 and quint16 parameters to the one integer type handed to ArgValue; a quint16
// of 80 becomes a qint64 of 80.
ArgValue number(qint64 value)
{
    return value;
}

}  // namespace

// This and the methods below only put their arguments in the operation's order and reduce the
// outcome to ok; the text of a completed call is left in rltMsg.
bool TFaceClient::CreateDevice(const QString& deviceKey, const QString& name, const QString& tag)
{
    return runCloud(CloudOps::CreateDevice, {deviceKey, name, tag}).ok;
}

// reData is written only when the platform accepted the query, so false means it may still hold an
// older value.
bool TFaceClient::QueryDevice(const QString& deviceKey, QString& reData)
{
    return runCloud(CloudOps::QueryDevice, {deviceKey}, {&reData}).ok;
}

bool TFaceClient::UpdateDevice(const QString& deviceKey, const QString& name, const QString& tag)
{
    return runCloud(CloudOps::UpdateDevice, {deviceKey, name, tag}).ok;
}

bool TFaceClient::EnableDevice(const QString& deviceKey)
{
    return runCloud(CloudOps::EnableDevice, {deviceKey}).ok;
}

bool TFaceClient::DisableDevice(const QString& deviceKey)
{
    return runCloud(CloudOps::DisableDevice, {deviceKey}).ok;
}

bool TFaceClient::bindingDevice(const QString& deviceKey)
{
    return runCloud(CloudOps::bindingDevice, {deviceKey}).ok;
}

// Does not go through runCloud, so it needs no application id or token and cannot throw
// SilentAbort.
bool TFaceClient::disBindingDevice(const QString& deviceKey)
{
    Q_UNUSED(deviceKey);
    rltMsg = QStringLiteral("The cloud platform offers no device unbinding; nothing was sent");
    return false;
}

bool TFaceClient::DeleteDevice(const QString& deviceKey)
{
    return runCloud(CloudOps::DeleteDevice, {deviceKey}).ok;
}

bool TFaceClient::SyncDevice(const QString& deviceKey)
{
    return runCloud(CloudOps::SyncDevice, {deviceKey}).ok;
}

// The guids travel as one string; nothing here splits or checks it. PersonDevices makes the link
// from the other side, with one person and a string of device keys.
bool TFaceClient::DevRegPersons(const QString& deviceKey, const QString& personGuids)
{
    return runCloud(CloudOps::DevRegPersons, {deviceKey, personGuids}).ok;
}

bool TFaceClient::DevDelPersons(const QString& deviceKey, const QString& personGuids)
{
    return runCloud(CloudOps::DevDelPersons, {deviceKey, personGuids}).ok;
}

bool TFaceClient::GetDevSetting(const QString& deviceKey, QString& reData)
{
    return runCloud(CloudOps::GetDevSetting, {deviceKey}, {&reData}).ok;
}

bool TFaceClient::SetDevSetting(const QString& deviceKey, quint16 ttsModType, const QString& ttsModContent,
                                quint16 displayModType, const QString& displayModContent, quint16 comModType,
                                const QString& comModContent, quint16 recDisModType, quint16 previewModType,
                                quint16 recScore)
{
    // Ten values in the parameters' own order, six of them numbers. Swapping two of the same kind
    // would still compile and would send each under the other's name.
    return runCloud(CloudOps::SetDevSetting,
                    {deviceKey, number(ttsModType), ttsModContent, number(displayModType), displayModContent,
                     number(comModType), comModContent, number(recDisModType), number(previewModType),
                     number(recScore)})
        .ok;
}

bool TFaceClient::CreatePerson(const QString& name, const QString& idNo, const QString& phone, QString& guid,
                               QString& reData)
{
    // The order of the two pointers matters: the operation's writes address them by position, not
    // by name.
    return runCloud(CloudOps::CreatePerson, {name, idNo, phone}, {&guid, &reData}).ok;
}

bool TFaceClient::DeletePerson(const QString& guid)
{
    return runCloud(CloudOps::DeletePerson, {guid}).ok;
}

bool TFaceClient::QueryPerson(const QString& guid, QString& reData)
{
    return runCloud(CloudOps::QueryPerson, {guid}, {&reData}).ok;
}

bool TFaceClient::PersonDevices(const QString& guid, const QString& deviceKeys)
{
    return runCloud(CloudOps::PersonDevices, {guid, deviceKeys}).ok;
}

bool TFaceClient::DelPersonDevices(const QString& guid, const QString& deviceKeys)
{
    return runCloud(CloudOps::DelPersonDevices, {guid, deviceKeys}).ok;
}

bool TFaceClient::CreatePhoto(const QString& userGuid, const QString& img, quint8 imgType, QString& imgGuid,
                              QString& reData)
{
    return runCloud(CloudOps::CreatePhoto, {userGuid, img, number(imgType)}, {&imgGuid, &reData}).ok;
}

bool TFaceClient::DeletePhoto(const QString& userGuid, const QString& photoGuid)
{
    return runCloud(CloudOps::DeletePhoto, {userGuid, photoGuid}).ok;
}

bool TFaceClient::QueryPhoto(const QString& userGuid, QString& reData)
{
    return runCloud(CloudOps::QueryPhoto, {userGuid}, {&reData}).ok;
}

bool TFaceClient::PhotoState(const QString& userGuid, const QString& photoGuid, QString& reData)
{
    return runCloud(CloudOps::PhotoState, {userGuid, photoGuid}, {&reData}).ok;
}

// taskId is an input chosen by the caller here, whereas RegisterationState takes a reference and
// fills it from the reply.
bool TFaceClient::Registeration(const QString& userGuid, const QString& deviceKey, const QString& taskId)
{
    return runCloud(CloudOps::Registeration, {userGuid, deviceKey, taskId}).ok;
}

bool TFaceClient::RegisterationState(const QString& userGuid, const QString& deviceKey, QString& TaskId)
{
    return runCloud(CloudOps::RegisterationState, {userGuid, deviceKey}, {&TaskId}).ok;
}

#include "LanOperation.h"

#include "Clock.h"
#include "CompactJson.h"
#include "TimeStamps.h"
#include "WireFormat.h"

#include <QHash>

namespace {

using Op = LanOperation;
using R = LanOperation::Request;
using T = LanOperation::Test;
using M = LanOperation::Message;
using S = LanOperation::Source;
using K = ParamKind;

Op::Fields resetFields(const InArgs&)
{
    return {{QStringLiteral("delete"), QStringLiteral("false")}};
}

Op::Fields setTimeFields(const InArgs&)
{
    return {{QStringLiteral("timestamp"), WireFormat::decimal(DateTimeToUnixMs(Clock::localNow()))}};
}

Op::Fields wifiFields(const InArgs& in)
{
    CompactJson::OrderedObject wifi;
    wifi.add(QStringLiteral("ssId"), argText(in, 0))
        .add(QStringLiteral("pwd"), argText(in, 1))
        .add(QStringLiteral("isDHCPMod"), argInteger(in, 2) != 0)
        .add(QStringLiteral("ip"), argText(in, 3))
        .add(QStringLiteral("gateway"), argText(in, 4))
        .add(QStringLiteral("dns"), argText(in, 5));
    return {{QStringLiteral("wifiMsg"), wifi.text()}};
}

// The members of the recognition configuration, in the order they are set, after the ignored first argument.
const std::vector<ParamSpec>& configParams()
{
    static const std::vector<ParamSpec> params = {
        {"config", K::Text},
        {"companyName", K::Text},
        {"identifyDistance", K::Int32},
        {"ttsMod", K::Int32},
        {"serialPortMod", K::Int32},
        {"showNameMod", K::Text},
        {"identifyScores", K::Int32},
        {"saveIdentifyTime", K::Int32},
        {"isReboot", K::Bool},
        {"ttsModType", K::Int32},
        {"ttsModContent", K::Text},
        {"displayModType", K::Int32},
        {"displayModContent", K::Text},
        {"comModType", K::Int32},
        {"comModContent", K::Text},
        {"slogan", K::Text},
        {"intro", K::Text},
        {"recStrangerType", K::Int32},
        {"recStrangerTimesThreshold", K::Text},
        {"ttsModStrangerType", K::Text},
        {"ttsModStrangerContent", K::Text},
        {"multiplayerDetection", K::Int32},
        {"recRank", K::Int32},
        {"wg", K::Text},
        {"delayTimeForCloseDoor", K::Int32},
        {"reData", K::OutText},
    };
    return params;
}

const std::vector<ParamSpec>& identifyModelParams()
{
    static const std::vector<ParamSpec> params = {
        {"recModeFaceEnable", K::Int32},       {"recModeCardEnable", K::Int32},
        {"recModeCardIntf", K::Int32},         {"recModeCardHardware", K::Int32},
        {"recModeCardFaceEnable", K::Int32},   {"recModeCardFaceIntf", K::Int32},
        {"recModeCardFaceHardware", K::Int32}, {"recModeIdcardFaceEnable", K::Int32},
        {"recModeIdcardFaceIntf", K::Int32},   {"recModeIdcardFaceHardware", K::Int32},
        {"recCardFaceValue", K::Int32},        {"reData", K::OutText},
    };
    return params;
}

// A JSON object whose members are the in-parameters from `first` on, each with its parameter's type.
QString objectOfParams(const std::vector<ParamSpec>& params, const InArgs& in, size_t first)
{
    CompactJson::OrderedObject object;
    for (size_t i = first; i < in.size(); ++i) {
        const QString& name = params[i].name;
        if (const auto* text = std::get_if<QString>(&in[i]))
            object.add(name, *text);
        else if (const auto* number = std::get_if<qint64>(&in[i]))
            object.add(name, *number);
        else
            object.add(name, std::get<bool>(in[i]));
    }
    return object.text();
}

Op::Fields configFields(const InArgs& in)
{
    return {{QStringLiteral("config"), objectOfParams(configParams(), in, 1)}};
}

Op::Fields identifyModelFields(const InArgs& in)
{
    return {{QStringLiteral("config"), objectOfParams(identifyModelParams(), in, 0)}};
}

Op::Fields personFields(const InArgs& in)
{
    CompactJson::OrderedObject person;
    person.add(QStringLiteral("id"), argText(in, 0))
        .add(QStringLiteral("name"), argText(in, 1))
        .add(QStringLiteral("idcardNum"), argText(in, 2));
    return {{QStringLiteral("person"), person.text()}};
}

Op::Fields passtimeFields(const InArgs& in)
{
    QString list = argText(in, 1);
    if (!argText(in, 2).isEmpty())
        list += QLatin1Char(',') + argText(in, 2);
    if (!argText(in, 3).isEmpty())
        list += QLatin1Char(',') + argText(in, 3);
    CompactJson::OrderedObject passtime;
    passtime.add(QStringLiteral("personId"), argText(in, 0)).add(QStringLiteral("passtime"), list);
    return {{QStringLiteral("passtime"), passtime.text()}};
}

const ParamSpec kReData{"reData", K::OutText};
const std::vector<ParamSpec> kPersonParams = {{"id", K::Text}, {"name", K::Text}, {"idcardNum", K::Text}};
const std::vector<ParamSpec> kPersonOutParams = {{"id", K::Text},        {"name", K::Text}, {"idcardNum", K::Text},
                                                 {"guid", K::OutText}, kReData};
const std::vector<ParamSpec> kRecordParams = {{"persongId", K::Text, "personId"},
                                              {"length", K::Int32},
                                              {"index", K::Int32},
                                              {"startTime", K::Text},
                                              {"endTime", K::Text},
                                              kReData};
const std::vector<ParamSpec> kPersonIdParam = {{"personId", K::Text}};

const std::vector<Op::OutWrite> replyTextToReData = {{0, S::ReplyText}};
const std::vector<Op::OutWrite> dataTextToReData = {{0, S::DataText}};
const std::vector<Op::OutWrite> dataObjectToReData = {{0, S::DataObjectText}};
const std::vector<Op::OutWrite> idThenDataObject = {{0, S::DataMemberId}, {1, S::DataObjectText}};
const std::vector<Op::OutWrite> dataTextToBoth = {{0, S::DataText}, {1, S::DataText}};

}  // namespace

namespace LanOps {
// Device control and identity.
const LanOperation openDoor{"openDoor", R::FormPost, "device/openDoorControl", {}};
const LanOperation restartDevice{"restartDevice", R::FormPost, "restartDevice", {}};
const LanOperation reset{"reset", R::FormPost, "device/reset", {kReData}, resetFields, T::Success, M::ReplyText, replyTextToReData,
    true};
const LanOperation SetTime{"SetTime", R::FormPost, "setTime", {kReData}, setTimeFields, T::Success, M::ReplyText, replyTextToReData};
const LanOperation getDeviceKey{"getDeviceKey", R::QueryGet, "getDeviceKey", {kReData}, nullptr, T::Success, M::ReplyText, dataTextToReData};
const LanOperation setPassword{"setPassword", R::FormPost, "setPassWord", {{"oldPass", K::Text}, {"newPass", K::Text}, kReData}, nullptr,
    T::Success, M::ReplyText, dataTextToReData};

// Network and display.
const LanOperation setNetInfo{"setNetInfo", R::FormPost, "setNetInfo",
    {{"isDHCPMod", K::Int32},
     {"ip", K::Text},
     {"geteway", K::Text, "gateway"},
     {"subnetMask", K::Text},
     {"DNS", K::Text},
     kReData}};
const LanOperation setWifi{"setWifi", R::FormPost, "setWifi",
    {{"ssId", K::Text},
     {"pwd", K::Text},
     {"isDHCPMod", K::Int32},
     {"ip", K::Text},
     {"gateway", K::Text},
     {"dns", K::Text}},
    wifiFields};
const LanOperation setScreenOrt{"setScreenOrt", R::FormPost, "setScreenOrt", {{"orientation", K::Int32}, kReData}, nullptr, T::Success,
    M::ReplyText, replyTextToReData};
const LanOperation setScreenMode{"setScreenMode", R::FormPost, "device/setScreenMode", {{"screenMode", K::Int32}}};
const LanOperation setBigScreenInfo{"setBigScreenInfo", R::FormPost, "setBigScreenInfo", {{"info", K::Text}}};
const LanOperation setActScreenImg{"setActScreenImg", R::FormPost, "device/setActScreenImg", {{"imgBase64", K::Text}}};
const LanOperation changeLogo{"changeLogo", R::FormPost, "changeLogo", {{"imgBase64", K::Text}}};

// Recognition configuration.
const LanOperation setConfig{"setConfig", R::FormPost, "setConfig", configParams(), configFields, T::Success, M::ReplyText,
    dataObjectToReData};
const LanOperation setIdentifyModel{"setIdentifyModel", R::FormPost, "device/setIdentifyModel", identifyModelParams(), identifyModelFields,
    T::Success, M::ReplyText, dataTextToReData};

// Callback registration.
const LanOperation setIdentifyCallBack{"setIdentifyCallBack", R::FormPost, "setIdentifyCallBack", {{"callbackUrl", K::Text}, kReData}, nullptr,
    T::Success, M::ReplyText, dataTextToReData};
const LanOperation setDeviceHeartBeat{"setDeviceHeartBeat", R::FormPost, "setDeviceHeartBeat", {{"url", K::Text}, {"redata", K::OutText}},
    nullptr, T::Success, M::ReplyText, dataTextToReData};
const LanOperation setImgRegCallBack{"setImgRegCallBack", R::FormPost, "setImgRegCallBack", {{"url", K::Text}, {"redata", K::OutText}}, nullptr,
    T::Success, M::ReplyText, dataTextToReData};

// Persons.
const LanOperation personCreate{"personCreate", R::FormPost, "person/create", kPersonOutParams, personFields, T::Success, M::ReplyMessage,
    idThenDataObject};
const LanOperation createPerson{"createPerson", R::FormPost, "person/createOrUpdate", kPersonOutParams, personFields, T::Success,
    M::ReplyText, idThenDataObject};
const LanOperation personUpdate{"personUpdate", R::FormPost, "person/update", kPersonParams, personFields, T::Success, M::ReplyMessage};
const LanOperation deletePerson{"deletePerson", R::FormPost, "person/delete", {{"id", K::Text}}, nullptr, T::Result};
const LanOperation findPerson{"findPerson", R::QueryGet, "person/find", {{"id", K::Text}, kReData}, nullptr, T::Success, M::ReplyText,
    dataObjectToReData};

// Faces and cards.
const LanOperation faceCreate{"faceCreate", R::FormPost, "face/create",
    {{"personId", K::Text},
     {"faceId", K::Text},
     {"imgBase64", K::Text},
     {"faceGuid", K::OutText},
     kReData,
     {"isEasyWay", K::Bool}},
    nullptr, T::Success, M::ReplyMessage, dataTextToBoth};
const LanOperation createFace{"createFace", R::FormPost, "face/createOrUpdate",
    {{"personId", K::Text}, {"faceId", K::Text}, {"imgBase64", K::Text}, {"faceGuid", K::OutText}, kReData},
    nullptr, T::Result, M::ReplyText, dataTextToBoth};
const LanOperation faceUpdate{"faceUpdate", R::FormPost, "face/update",
    {{"personId", K::Text}, {"faceId", K::Text}, {"imgBase64", K::Text}, {"isEasyWay", K::Bool}}, nullptr,
    T::Success, M::ReplyMessage};
const LanOperation deleteFace{"deleteFace", R::FormPost, "face/delete", {{"faceid", K::Text, "faceId"}}, nullptr, T::Result};
const LanOperation findFace{"findFace", R::FormPost, "face/find", {{"personId", K::Text}, kReData}, nullptr, T::Success, M::ReplyText,
    dataTextToReData};
const LanOperation ClearFace{"ClearFace", R::FormPost, "face/deletePerson", kPersonIdParam};
const LanOperation takeimgFace{"takeimgFace", R::FormPost, "face/takeImg", kPersonIdParam};
const LanOperation icCardRegist{"icCardRegist", R::FormPost, "face/icCardRegist", {{"personId", K::Text}, kReData}, nullptr, T::Success,
    M::ReplyText, dataTextToReData};

// Access permissions.
const LanOperation createPasstime{"createPasstime", R::FormPost, "person/createPasstime",
    {{"personId", K::Text}, {"passtime1", K::Text}, {"passtime2", K::Text}, {"passtime3", K::Text}},
    passtimeFields, T::Result};
const LanOperation deletePasstime{"deletePasstime", R::FormPost, "person/deletePasstime", kPersonIdParam, nullptr, T::Result};
const LanOperation createPermissions{"createPermissions", R::FormPost, "person/permissionsCreate", {{"personId", K::Text}, {"time", K::Text}},
    nullptr, T::Result};
const LanOperation deletePermissions{"deletePermissions", R::FormPost, "person/permissionsDelete", kPersonIdParam, nullptr, T::Result};

// Records.
const LanOperation findRecords{"findRecords", R::QueryGet, "findRecords", kRecordParams, nullptr, T::Success, M::ReplyText,
    dataObjectToReData};
const LanOperation findICRecords{"findICRecords", R::QueryGet, "findICRecords", kRecordParams, nullptr, T::Success, M::ReplyText,
    dataObjectToReData};
const LanOperation deleteRecords{"deleteRecords", R::FormPost, "deleteRecords", {{"time", K::Text}, kReData}, nullptr, T::Success,
    M::ReplyText, dataTextToReData};
const LanOperation deleteRecordsByUnixTime{"deleteRecordsByUnixTime", R::FormPost, "deleteRecordsByUnixTime", {{"unixTime", K::Int64}, kReData},
    nullptr, T::Success, M::ReplyText, dataTextToReData};

}  // namespace LanOps

namespace {

}  // namespace

const std::vector<std::reference_wrapper<const LanOperation>>& lanOperations()
{
    static const std::vector<std::reference_wrapper<const LanOperation>> table = {
        LanOps::openDoor, LanOps::restartDevice, LanOps::reset, LanOps::SetTime, LanOps::getDeviceKey,
        LanOps::setPassword, LanOps::setNetInfo, LanOps::setWifi, LanOps::setScreenOrt, LanOps::setScreenMode,
        LanOps::setBigScreenInfo, LanOps::setActScreenImg, LanOps::changeLogo, LanOps::setConfig,
        LanOps::setIdentifyModel, LanOps::setIdentifyCallBack, LanOps::setDeviceHeartBeat, LanOps::setImgRegCallBack,
        LanOps::personCreate, LanOps::createPerson, LanOps::personUpdate, LanOps::deletePerson, LanOps::findPerson,
        LanOps::faceCreate, LanOps::createFace, LanOps::faceUpdate, LanOps::deleteFace, LanOps::findFace,
        LanOps::ClearFace, LanOps::takeimgFace, LanOps::icCardRegist, LanOps::createPasstime, LanOps::deletePasstime,
        LanOps::createPermissions, LanOps::deletePermissions, LanOps::findRecords, LanOps::findICRecords,
        LanOps::deleteRecords, LanOps::deleteRecordsByUnixTime};
    return table;
}

const LanOperation* findLanOperation(const QString& name)
{
    static const QHash<QString, const LanOperation*> index = indexByName<LanOperation>(lanOperations());
    return index.value(name, nullptr);
}

LanOperation::Fields lanFields(const LanOperation& op, const InArgs& in)
{
    if (op.fields)
        return op.fields(in);
    LanOperation::Fields fields;
    size_t index = 0;
    for (const ParamSpec& param : op.params) {
        if (param.kind == ParamKind::OutText)
            continue;
        fields.append({param.field.isEmpty() ? param.name : param.field, argWireText(in.at(index))});
        ++index;
    }
    return fields;
}

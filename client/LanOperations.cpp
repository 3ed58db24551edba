/*
 * Describes the operations of the terminal's HTTP interface as constant objects and turns a call's
 * arguments into the fields to send. A caller finds an operation by name or takes its object, and
 * lanFields() either runs the operation's own builder or names the in-arguments one by one. The
 * builders take arguments by position, so the order of a parameter list and its builder must
 * change together. Members an operation leaves out keep the defaults of LanOperation: success
 * test, reply text as message, nothing written. The shared lists stand above the objects because
 * these copy them while the file's constants are initialized from top to bottom.
 */
#include "client/LanOperation.h"

#include "base/Clock.h"
#include "client/CompactJson.h"
#include "client/TimeStamps.h"
#include "client/WireFormat.h"

#include <QHash>

namespace {

using Op = LanOperation;
using R = LanOperation::Request;
using T = LanOperation::Test;
using M = LanOperation::Message;
using S = LanOperation::Source;
using K = ParamKind;

// Takes nothing from the caller: the operation has no in-parameter, and the field goes out with
// this fixed value.
Op::Fields resetFields(const InArgs&)
{
    return {{QStringLiteral("delete"), QStringLiteral("false")}};
}

// The time is read when lanFields() runs, so the fields should be built just before they are sent;
// a stored list would set an old time.
Op::Fields setTimeFields(const InArgs&)
{
    return {{QStringLiteral("timestamp"), WireFormat::decimal(DateTimeToUnixMs(Clock::localNow()))}};
}

// Packs the six arguments of setWifi into one JSON text under a single field. The indexes follow
// that operation's parameter list, so inserting a parameter there shifts every one behind it.
Op::Fields wifiFields(const InArgs& in)
{
    CompactJson::OrderedObject wifi;
    // The DHCP argument comes as a number and leaves as a JSON boolean: 0 gives false, 1 or any
    // other value true.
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
    // The names double as the JSON member names, so renaming one changes what is sent. The
    // out-parameter has to stay last, because objectOfParams() uses the index of an in-argument as
    // an index into this list. Built on the first call, so it is ready when setConfig is
    // initialized.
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
    // Eleven numbers and then the out-parameter, under the same rule as configParams(): nothing
    // but in-parameters before it.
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
    // Runs over the arguments, not the parameters, and so ends before the trailing out-parameter.
    // For setConfig it starts at 1, where in[1] pairs with "companyName".
    for (size_t i = first; i < in.size(); ++i) {
        const QString& name = params[i].name;
        // The alternative held decides the JSON type: text, number or boolean. A value that is
        // none of the first two must be a bool, or std::get throws.
        if (const auto* text = std::get_if<QString>(&in[i]))
            object.add(name, *text);
        else if (const auto* number = std::get_if<qint64>(&in[i]))
            object.add(name, *number);
        else
            object.add(name, std::get<bool>(in[i]));
    }
    return object.text();
}

// Starts at 1, so the caller's own "config" argument is not sent; the field of that name carries
// the object built from the others.
Op::Fields configFields(const InArgs& in)
{
    return {{QStringLiteral("config"), objectOfParams(configParams(), in, 1)}};
}

// Starts at 0, as here every argument becomes a member.
Op::Fields identifyModelFields(const InArgs& in)
{
    return {{QStringLiteral("config"), objectOfParams(identifyModelParams(), in, 0)}};
}

// Shared by personCreate, createPerson and personUpdate. Their lists differ only in the
// out-parameters at the end, which have no place among the in-arguments, so 0 to 2 mean the same
// in all three.
Op::Fields personFields(const InArgs& in)
{
    CompactJson::OrderedObject person;
    person.add(QStringLiteral("id"), argText(in, 0))
        .add(QStringLiteral("name"), argText(in, 1))
        .add(QStringLiteral("idcardNum"), argText(in, 2));
    return {{QStringLiteral("person"), person.text()}};
}

// Joins up to three pass times into one comma-separated member and leaves out an empty second or
// third: "a", "" and "c" become "a,c".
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

// The out-parameter most operations end with. It stands before the lists that copy it.
const ParamSpec kReData{"reData", K::OutText};
// For personUpdate, which returns nothing but its outcome.
const std::vector<ParamSpec> kPersonParams = {{"id", K::Text}, {"name", K::Text}, {"idcardNum", K::Text}};
// As kPersonParams with two out-parameters: guid has out index 0 and reData 1, the numbers that
// idThenDataObject uses.
const std::vector<ParamSpec> kPersonOutParams = {
    {"id", K::Text}, {"name", K::Text}, {"idcardNum", K::Text}, {"guid", K::OutText}, kReData};
// The third value of an entry is the name on the wire: the parameter is called persongId, yet
// "personId" is sent. Where it is missing, the parameter's own name is used.
const std::vector<ParamSpec> kRecordParams = {{"persongId", K::Text, "personId"},
                                              {"length", K::Int32},
                                              {"index", K::Int32},
                                              {"startTime", K::Text},
                                              {"endTime", K::Text},
                                              kReData};
// For the operations whose only parameter is the person they act on.
const std::vector<ParamSpec> kPersonIdParam = {{"personId", K::Text}};

// The number counts out-parameters only: in findPerson reData is the second parameter but has
// index 0. The lists with a single entry fit any operation with at least one out-parameter.
const std::vector<Op::OutWrite> replyTextToReData = {{0, S::ReplyText}};
const std::vector<Op::OutWrite> dataTextToReData = {{0, S::DataText}};
const std::vector<Op::OutWrite> dataObjectToReData = {{0, S::DataObjectText}};
// Needs two out-parameters: the id found in the reply's data goes to the first and the data object
// to the second.
const std::vector<Op::OutWrite> idThenDataObject = {{0, S::DataMemberId}, {1, S::DataObjectText}};
// Both out-parameters get the same text; used where faceGuid comes before reData.
const std::vector<Op::OutWrite> dataTextToBoth = {{0, S::DataText}, {1, S::DataText}};

}  // namespace

namespace LanOps {
// Device control and identity.
const LanOperation openDoor{
    .name = "openDoor",
    .request = R::FormPost,
    .path = "device/openDoorControl",
    .params = {},
};
// With neither parameters nor a builder, as in openDoor, lanFields() returns an empty list.
const LanOperation restartDevice{
    .name = "restartDevice",
    .request = R::FormPost,
    .path = "restartDevice",
    .params = {},
};
// The one operation that writes before the outcome test, so reData holds the reply text even when
// the terminal reports a failure. Its builder is needed because the field it sends comes from no
// parameter.
const LanOperation reset{
    .name = "reset",
    .request = R::FormPost,
    .path = "device/reset",
    .params = {kReData},
    .fields = resetFields,
    .test = T::Success,
    .message = M::ReplyText,
    .writes = replyTextToReData,
    .writesBeforeTest = true,
};
// Named with a capital, unlike its path. It has no in-parameter, so the time sent is the one
// setTimeFields() reads. The caller gets the whole reply text, and only after the test has passed.
const LanOperation SetTime{
    .name = "SetTime",
    .request = R::FormPost,
    .path = "setTime",
    .params = {kReData},
    .fields = setTimeFields,
    .test = T::Success,
    .message = M::ReplyText,
    .writes = replyTextToReData,
};
// A GET without fields of its own; the answer is taken from the reply's data, not from its whole
// text.
const LanOperation getDeviceKey{
    .name = "getDeviceKey",
    .request = R::QueryGet,
    .path = "getDeviceKey",
    .params = {kReData},
    .fields = nullptr,
    .test = T::Success,
    .message = M::ReplyText,
    .writes = dataTextToReData,
};
// The path is spelled with a capital W, unlike the name, so it cannot be derived from it. Both
// passwords go out under their parameter names.
const LanOperation setPassword{
    .name = "setPassword",
    .request = R::FormPost,
    .path = "setPassWord",
    .params = {{"oldPass", K::Text}, {"newPass", K::Text}, kReData},
    .fields = nullptr,
    .test = T::Success,
    .message = M::ReplyText,
    .writes = dataTextToReData,
};

// Network and display.
const LanOperation setNetInfo{
    .name = "setNetInfo",
    .request = R::FormPost,
    .path = "setNetInfo",
    .params = {{"isDHCPMod", K::Int32},
               {"ip", K::Ipv4},
               {"geteway", K::Ipv4, "gateway"},
               {"subnetMask", K::Ipv4},
               {"DNS", K::Ipv4},
               kReData},
};
// The parameters only describe the arguments here: wifiFields() writes the member names itself, so
// a rename in this list does not reach the wire. Nothing is written back, as there is no
// out-parameter.
const LanOperation setWifi{
    .name = "setWifi",
    .request = R::FormPost,
    .path = "setWifi",
    .params = {{"ssId", K::Text},
               {"pwd", K::Text},
               {"isDHCPMod", K::Int32},
               {"ip", K::Ipv4},
               {"gateway", K::Ipv4},
               {"dns", K::Ipv4}},
    .fields = wifiFields,
};
// reData receives the whole reply text, where most operations hand out only the data part.
const LanOperation setScreenOrt{
    .name = "setScreenOrt",
    .request = R::FormPost,
    .path = "setScreenOrt",
    .params = {{"orientation", K::Int32}, kReData},
    .fields = nullptr,
    .test = T::Success,
    .message = M::ReplyText,
    .writes = replyTextToReData,
};
// No builder is named, so the number is sent as a field called "screenMode". With no out-parameter
// the caller learns just the outcome.
const LanOperation setScreenMode{
    .name = "setScreenMode",
    .request = R::FormPost,
    .path = "device/setScreenMode",
    .params = {{"screenMode", K::Int32}},
};
// The text goes out as given, under "info"; it is not wrapped in an object as the wifi settings
// are.
const LanOperation setBigScreenInfo{
    .name = "setBigScreenInfo",
    .request = R::FormPost,
    .path = "setBigScreenInfo",
    .params = {{"info", K::Text}},
};
// Sends the image text under "imgBase64". The path has the "device/" prefix.
const LanOperation setActScreenImg{
    .name = "setActScreenImg",
    .request = R::FormPost,
    .path = "device/setActScreenImg",
    .params = {{"imgBase64", K::Text}},
};
// The same field as setActScreenImg, but a path without the "device/" prefix.
const LanOperation changeLogo{
    .name = "changeLogo",
    .request = R::FormPost,
    .path = "changeLogo",
    .params = {{"imgBase64", K::Text}},
};

// Recognition configuration.
const LanOperation setConfig{
    .name = "setConfig",
    .request = R::FormPost,
    .path = "setConfig",
    .params = configParams(),
    .fields = configFields,
    .test = T::Success,
    .message = M::ReplyText,
    .writes = dataObjectToReData,
};
// Takes its list from the function that the builder reads too, so names and positions cannot drift
// apart. Unlike setConfig it hands out the data as text, not as an object.
const LanOperation setIdentifyModel{
    .name = "setIdentifyModel",
    .request = R::FormPost,
    .path = "device/setIdentifyModel",
    .params = identifyModelParams(),
    .fields = identifyModelFields,
    .test = T::Success,
    .message = M::ReplyText,
    .writes = dataTextToReData,
};

// Callback registration.
const LanOperation setIdentifyCallBack{
    .name = "setIdentifyCallBack",
    .request = R::FormPost,
    .path = "setIdentifyCallBack",
    .params = {{"callbackUrl", K::Text}, kReData},
    .fields = nullptr,
    .test = T::Success,
    .message = M::ReplyText,
    .writes = dataTextToReData,
};
// The out-parameter is spelled "redata" here. The write goes by index, so the spelling matters
// only to code that looks parameters up by name.
const LanOperation setDeviceHeartBeat{
    .name = "setDeviceHeartBeat",
    .request = R::FormPost,
    .path = "setDeviceHeartBeat",
    .params = {{"url", K::Text}, {"redata", K::OutText}},
    .fields = nullptr,
    .test = T::Success,
    .message = M::ReplyText,
    .writes = dataTextToReData,
};
// Sends the address as "url", as setDeviceHeartBeat does, while setIdentifyCallBack sends
// "callbackUrl".
const LanOperation setImgRegCallBack{
    .name = "setImgRegCallBack",
    .request = R::FormPost,
    .path = "setImgRegCallBack",
    .params = {{"url", K::Text}, {"redata", K::OutText}},
    .fields = nullptr,
    .test = T::Success,
    .message = M::ReplyText,
    .writes = dataTextToReData,
};

// Persons.
const LanOperation personCreate{
    .name = "personCreate",
    .request = R::FormPost,
    .path = "person/create",
    .params = kPersonOutParams,
    .fields = personFields,
    .test = T::Success,
    .message = M::ReplyMessage,
    .writes = idThenDataObject,
};
// The same parameters, builder and writes as personCreate. It differs in its path, which creates
// or updates, and in taking the failure message from the reply text.
const LanOperation createPerson{
    .name = "createPerson",
    .request = R::FormPost,
    .path = "person/createOrUpdate",
    .params = kPersonOutParams,
    .fields = personFields,
    .test = T::Success,
    .message = M::ReplyText,
    .writes = idThenDataObject,
};
// Sends the same person object as the two above but has no out-parameters, and therefore no
// writes.
const LanOperation personUpdate{
    .name = "personUpdate",
    .request = R::FormPost,
    .path = "person/update",
    .params = kPersonParams,
    .fields = personFields,
    .test = T::Success,
    .message = M::ReplyMessage,
};
// Judged by the reply's result rather than by its success flag, like the other deletions of a
// person's data that name T::Result. The id goes out as a plain field, not inside a person object.
const LanOperation deletePerson{
    .name = "deletePerson",
    .request = R::FormPost,
    .path = "person/delete",
    .params = {{"id", K::Text}},
    .fields = nullptr,
    .test = T::Result,
};
// A GET, so the id travels in the query. The data object of the reply ends up in reData.
const LanOperation findPerson{
    .name = "findPerson",
    .request = R::QueryGet,
    .path = "person/find",
    .params = {{"id", K::Text}, kReData},
    .fields = nullptr,
    .test = T::Success,
    .message = M::ReplyText,
    .writes = dataObjectToReData,
};

// Faces and cards.
const LanOperation faceCreate{
    .name = "faceCreate",
    .request = R::FormPost,
    .path = "face/create",
    .params = {{"personId", K::Text},
               {"faceId", K::Text},
               {"imgBase64", K::Text},
               {"faceGuid", K::OutText},
               kReData,
               {"isEasyWay", K::Bool}},
    .fields = nullptr,
    .test = T::Success,
    .message = M::ReplyMessage,
    .writes = dataTextToBoth,
};
// Next to faceCreate it lacks isEasyWay, tests the result and reports the reply text. Both fill
// their two out-parameters with the same data text.
const LanOperation createFace{
    .name = "createFace",
    .request = R::FormPost,
    .path = "face/createOrUpdate",
    .params = {{"personId", K::Text}, {"faceId", K::Text}, {"imgBase64", K::Text}, {"faceGuid", K::OutText}, kReData},
    .fields = nullptr,
    .test = T::Result,
    .message = M::ReplyText,
    .writes = dataTextToBoth,
};
// Sends the three fields of createFace plus isEasyWay. It has no out-parameters, so a caller sees
// only the outcome and the message.
const LanOperation faceUpdate{
    .name = "faceUpdate",
    .request = R::FormPost,
    .path = "face/update",
    .params = {{"personId", K::Text}, {"faceId", K::Text}, {"imgBase64", K::Text}, {"isEasyWay", K::Bool}},
    .fields = nullptr,
    .test = T::Success,
    .message = M::ReplyMessage,
};
// The parameter is "faceid", but the field sent is "faceId"; dropping the third value would change
// the request.
const LanOperation deleteFace{
    .name = "deleteFace",
    .request = R::FormPost,
    .path = "face/delete",
    .params = {{"faceid", K::Text, "faceId"}},
    .fields = nullptr,
    .test = T::Result,
};
// Posted as a form, although findPerson and the record searches are GETs.
const LanOperation findFace{
    .name = "findFace",
    .request = R::FormPost,
    .path = "face/find",
    .params = {{"personId", K::Text}, kReData},
    .fields = nullptr,
    .test = T::Success,
    .message = M::ReplyText,
    .writes = dataTextToReData,
};
// The path says deletePerson, but it lies under "face/" and takes only the person's id. The method
// name and the path have to be kept as they are, each on its own side.
const LanOperation ClearFace{
    .name = "ClearFace",
    .request = R::FormPost,
    .path = "face/deletePerson",
    .params = kPersonIdParam,
};
// The same shape as ClearFace; only the path tells the two requests apart.
const LanOperation takeimgFace{
    .name = "takeimgFace",
    .request = R::FormPost,
    .path = "face/takeImg",
    .params = kPersonIdParam,
};
// Lies under "face/" like the requests above, and returns the reply's data text in reData.
const LanOperation icCardRegist{
    .name = "icCardRegist",
    .request = R::FormPost,
    .path = "face/icCardRegist",
    .params = {{"personId", K::Text}, kReData},
    .fields = nullptr,
    .test = T::Success,
    .message = M::ReplyText,
    .writes = dataTextToReData,
};

// Access permissions.
const LanOperation createPasstime{
    .name = "createPasstime",
    .request = R::FormPost,
    .path = "person/createPasstime",
    .params = {{"personId", K::Text}, {"passtime1", K::Text}, {"passtime2", K::Text}, {"passtime3", K::Text}},
    .fields = passtimeFields,
    .test = T::Result,
};
// Takes the person alone: there is no way here to name one of the times that createPasstime sent.
const LanOperation deletePasstime{
    .name = "deletePasstime",
    .request = R::FormPost,
    .path = "person/deletePasstime",
    .params = kPersonIdParam,
    .fields = nullptr,
    .test = T::Result,
};
// Sends person and time as two plain fields, where createPasstime packs them into one JSON text.
const LanOperation createPermissions{
    .name = "createPermissions",
    .request = R::FormPost,
    .path = "person/permissionsCreate",
    .params = {{"personId", K::Text}, {"time", K::Text}},
    .fields = nullptr,
    .test = T::Result,
};
// Counterpart of createPermissions; it names the person and no time. In the path the noun comes
// first, "permissionsDelete", the reverse of the method name.
const LanOperation deletePermissions{
    .name = "deletePermissions",
    .request = R::FormPost,
    .path = "person/permissionsDelete",
    .params = kPersonIdParam,
    .fields = nullptr,
    .test = T::Result,
};

// Records.
const LanOperation findRecords{
    .name = "findRecords",
    .request = R::QueryGet,
    .path = "findRecords",
    .params = kRecordParams,
    .fields = nullptr,
    .test = T::Success,
    .message = M::ReplyText,
    .writes = dataObjectToReData,
};
// Differs from findRecords only in name and path. Both share kRecordParams, so a change to that
// list alters both requests.
const LanOperation findICRecords{
    .name = "findICRecords",
    .request = R::QueryGet,
    .path = "findICRecords",
    .params = kRecordParams,
    .fields = nullptr,
    .test = T::Success,
    .message = M::ReplyText,
    .writes = dataObjectToReData,
};
// The time is passed on as the text the caller gave; nothing in this table checks its form.
const LanOperation deleteRecords{
    .name = "deleteRecords",
    .request = R::FormPost,
    .path = "deleteRecords",
    .params = {{"time", K::Text}, kReData},
    .fields = nullptr,
    .test = T::Success,
    .message = M::ReplyText,
    .writes = dataTextToReData,
};
// The one Int64 in the table, the other numbers being Int32. A signed 32-bit count of seconds
// would run out in 2038.
const LanOperation deleteRecordsByUnixTime{
    .name = "deleteRecordsByUnixTime",
    .request = R::FormPost,
    .path = "deleteRecordsByUnixTime",
    .params = {{"unixTime", K::Int64}, kReData},
    .fields = nullptr,
    .test = T::Success,
    .message = M::ReplyText,
    .writes = dataTextToReData,
};

}  // namespace LanOps

namespace {

}  // namespace

// The table refers to the objects above and copies none, so an entry found here is the very object
// the typed methods use. A new operation needs its object, its declaration in the header and a
// line here; without that line findLanOperation() does not know it.
const std::vector<std::reference_wrapper<const LanOperation>>& lanOperations()
{
    static const std::vector<std::reference_wrapper<const LanOperation>> table = {LanOps::openDoor,
                                                                                  LanOps::restartDevice,
                                                                                  LanOps::reset,
                                                                                  LanOps::SetTime,
                                                                                  LanOps::getDeviceKey,
                                                                                  LanOps::setPassword,
                                                                                  LanOps::setNetInfo,
                                                                                  LanOps::setWifi,
                                                                                  LanOps::setScreenOrt,
                                                                                  LanOps::setScreenMode,
                                                                                  LanOps::setBigScreenInfo,
                                                                                  LanOps::setActScreenImg,
                                                                                  LanOps::changeLogo,
                                                                                  LanOps::setConfig,
                                                                                  LanOps::setIdentifyModel,
                                                                                  LanOps::setIdentifyCallBack,
                                                                                  LanOps::setDeviceHeartBeat,
                                                                                  LanOps::setImgRegCallBack,
                                                                                  LanOps::personCreate,
                                                                                  LanOps::createPerson,
                                                                                  LanOps::personUpdate,
                                                                                  LanOps::deletePerson,
                                                                                  LanOps::findPerson,
                                                                                  LanOps::faceCreate,
                                                                                  LanOps::createFace,
                                                                                  LanOps::faceUpdate,
                                                                                  LanOps::deleteFace,
                                                                                  LanOps::findFace,
                                                                                  LanOps::ClearFace,
                                                                                  LanOps::takeimgFace,
                                                                                  LanOps::icCardRegist,
                                                                                  LanOps::createPasstime,
                                                                                  LanOps::deletePasstime,
                                                                                  LanOps::createPermissions,
                                                                                  LanOps::deletePermissions,
                                                                                  LanOps::findRecords,
                                                                                  LanOps::findICRecords,
                                                                                  LanOps::deleteRecords,
                                                                                  LanOps::deleteRecordsByUnixTime};
    return table;
}

// The index is built on the first call and kept, and C++ makes that first build happen once even
// when threads race for it. The pointer returned refers to a static object, so callers neither
// free it nor need to copy from it.
const LanOperation* findLanOperation(const QString& name)
{
    static const QHash<QString, const LanOperation*> index = indexByName<LanOperation>(lanOperations());
    return index.value(name, nullptr);
}

// Gives the fields in sending order. A builder, where there is one, replaces the general rule
// completely, including any field names in the parameter list.
LanOperation::Fields lanFields(const LanOperation& op, const InArgs& in)
{
    if (op.fields)
        return op.fields(in);
    LanOperation::Fields fields;
    // Counted apart from the parameters, because `in` holds no place for out-parameters. In
    // faceCreate, isEasyWay is the sixth parameter but the fourth argument: the two out-parameters
    // before it are skipped, so it is read at index 3.
    size_t index = 0;
    for (const ParamSpec& param : op.params) {
        if (param.kind == ParamKind::OutText)
            continue;
        // Too few arguments make at() throw instead of reading past the end; surplus ones are
        // ignored. For findRecords the first pair is "personId" with the text of argument 0.
        fields.append({param.field.isEmpty() ? param.name : param.field, argWireText(in.at(index))});
        ++index;
    }
    return fields;
}

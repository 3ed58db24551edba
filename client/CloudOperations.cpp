#include "CloudOperation.h"

#include "WireFormat.h"

#include <QHash>

namespace {

using Op = CloudOperation;
using S = CloudOperation::Source;
using K = ParamKind;
using V = HttpMethod;

const ParamSpec kDeviceKey = {"deviceKey", K::Text};
const ParamSpec kReData = {"reData", K::OutText};


const std::vector<Op::OutWrite> dataObjectToReData = {{0, S::DataObjectText}};
const std::vector<Op::OutWrite> guidThenDataObject = {{0, S::DataMemberGuid}, {1, S::DataObjectText}};
const std::vector<ParamSpec> deviceKeyOnly = {kDeviceKey};
const std::vector<Op::Field> deviceKeyField = {{"deviceKey"}};
const std::vector<ParamSpec> deviceParams = {kDeviceKey, {"name", K::Text}, {"tag", K::Text}};
const std::vector<Op::Field> deviceFields = {{"deviceKey"}, {"name"}, {"tag"}};
const std::vector<ParamSpec> devicePersons = {kDeviceKey, {"personGuids", K::Text}};
const std::vector<Op::Field> devicePersonFields = {{"deviceKey"}, {"personGuids"}};
const std::vector<ParamSpec> personDevices = {{"guid", K::Text}, {"deviceKeys", K::Text}};
const std::vector<Op::Field> personDeviceFields = {{"guid"}, {"deviceKeys"}};

}  // namespace

namespace CloudOps {
// Devices.
const CloudOperation CreateDevice{"CreateDevice", V::Post, "device", deviceParams, deviceFields};
const CloudOperation QueryDevice{"QueryDevice", V::Get, "device/{deviceKey}", {kDeviceKey, kReData}, deviceKeyField, dataObjectToReData};
const CloudOperation UpdateDevice{"UpdateDevice", V::Put, "device/{deviceKey}", deviceParams, deviceFields};
// The platform's own path starts with "/": the URL holds two slashes after the application id.
const CloudOperation EnableDevice{"EnableDevice", V::Post, "/device/enabling", deviceKeyOnly, deviceKeyField};
const CloudOperation DisableDevice{"DisableDevice", V::Post, "/device/disabling", deviceKeyOnly, deviceKeyField};
const CloudOperation bindingDevice{"bindingDevice", V::Post, "device/binding", deviceKeyOnly, deviceKeyField};
const CloudOperation DeleteDevice{"DeleteDevice", V::Delete, "device/{deviceKey}", deviceKeyOnly, deviceKeyField};
const CloudOperation SyncDevice{"SyncDevice", V::Post, "device/synchronization", deviceKeyOnly, deviceKeyField};
const CloudOperation DevRegPersons{"DevRegPersons", V::Post, "device/{deviceKey}/people", devicePersons, devicePersonFields, {}, true};
const CloudOperation DevDelPersons{"DevDelPersons", V::Post, "device/{deviceKey}/people/delete", devicePersons, devicePersonFields};
const CloudOperation GetDevSetting{"GetDevSetting", V::Get, "device/{deviceKey}/setting", {kDeviceKey, kReData}, deviceKeyField,
    dataObjectToReData};
// previewModType and recScore are taken and not sent; empty contents drop out like any empty field.
const CloudOperation SetDevSetting{"SetDevSetting", V::Put, "device/{deviceKey}/setting",
    {kDeviceKey,
     {"ttsModType", K::UInt16},
     {"ttsModContent", K::Text},
     {"displayModType", K::UInt16},
     {"displayModContent", K::Text},
     {"comModType", K::UInt16},
     {"comModContent", K::Text},
     {"recDisModType", K::UInt16},
     {"previewModType", K::UInt16},
     {"recScore", K::UInt16}},
    {{"deviceKey"},
     {"ttsModType"},
     {"ttsModContent"},
     {"displayModType"},
     {"displayModContent"},
     {"comModType"},
     {"comModContent"},
     {"recDisModType"}}};

// Persons.
const CloudOperation CreatePerson{"CreatePerson", V::Post, "person",
    {{"name", K::Text}, {"idNo", K::Text}, {"phone", K::Text}, {"guid", K::OutText}, kReData},
    {{"name"}, {"idNo"}, {"phone"}}, guidThenDataObject};
const CloudOperation DeletePerson{"DeletePerson", V::Delete, "person/{guid}", {{"guid", K::Text}}, {{"guid"}}};
const CloudOperation QueryPerson{"QueryPerson", V::Get, "person/{guid}", {{"guid", K::Text}, kReData}, {{"guid"}}, dataObjectToReData};
const CloudOperation PersonDevices{"PersonDevices", V::Post, "person/{guid}/devices", personDevices, personDeviceFields};
const CloudOperation DelPersonDevices{"DelPersonDevices", V::Post, "person/{guid}/devices/delete", personDevices, personDeviceFields};

// Photos and registration tasks.
const CloudOperation CreatePhoto{"CreatePhoto", V::Post, "person/{userGuid}/face",
    {{"userGuid", K::Text}, {"img", K::Text}, {"imgType", K::Byte}, {"imgGuid", K::OutText}, kReData},
    {{"guid", "userGuid"}, {"img"}, {"type", "imgType"}}, guidThenDataObject};
const CloudOperation DeletePhoto{"DeletePhoto", V::Delete, "person/{userGuid}/face/{photoGuid}",
    {{"userGuid", K::Text}, {"photoGuid", K::Text}}, {{"guid", "photoGuid"}, {"personGuid", "userGuid"}}};
const CloudOperation QueryPhoto{"QueryPhoto", V::Get, "person/{userGuid}/faces", {{"userGuid", K::Text}, kReData},
    {{"guid", "userGuid"}}, dataObjectToReData};
const CloudOperation PhotoState{"PhotoState", V::Get, "person/{userGuid}/face/{photoGuid}/state",
    {{"userGuid", K::Text}, {"photoGuid", K::Text}, kReData},
    {{"personGuid", "userGuid"}, {"guid", "photoGuid"}}, dataObjectToReData};
const CloudOperation Registeration{"Registeration", V::Post, "person/{userGuid}/device/{deviceKey}/registeration",
    {{"userGuid", K::Text}, kDeviceKey, {"taskId", K::Text}},
    {{"deviceKey"}, {"personGuid", "userGuid"}, {"taskId"}}};
const CloudOperation RegisterationState{"RegisterationState", V::Post, "person/{userGuid}/device/{deviceKey}/registeration/state",
    {{"userGuid", K::Text}, kDeviceKey, {"TaskId", K::OutText}}, {{"deviceKey"}, {"personGuid", "userGuid"}},
    {{0, S::DataText}}};

}  // namespace CloudOps

namespace {

// The in-argument that carries parameter `name` (out-parameters take no in-argument).
const ArgValue& argOf(const CloudOperation& op, const InArgs& in, const QString& name)
{
    size_t index = 0;
    for (const ParamSpec& param : op.params) {
        if (param.kind == ParamKind::OutText)
            continue;
        if (param.name == name)
            return in.at(index);
        ++index;
    }
    Q_ASSERT_X(false, "cloudOperation", "a field or path slot names no in-parameter");
    return in.at(in.size());
}

}  // namespace

const std::vector<std::reference_wrapper<const CloudOperation>>& cloudOperations()
{
    static const std::vector<std::reference_wrapper<const CloudOperation>> table = {
        CloudOps::CreateDevice, CloudOps::QueryDevice, CloudOps::UpdateDevice, CloudOps::EnableDevice,
        CloudOps::DisableDevice, CloudOps::bindingDevice, CloudOps::DeleteDevice, CloudOps::SyncDevice,
        CloudOps::DevRegPersons, CloudOps::DevDelPersons, CloudOps::GetDevSetting, CloudOps::SetDevSetting,
        CloudOps::CreatePerson, CloudOps::DeletePerson, CloudOps::QueryPerson, CloudOps::PersonDevices,
        CloudOps::DelPersonDevices, CloudOps::CreatePhoto, CloudOps::DeletePhoto, CloudOps::QueryPhoto,
        CloudOps::PhotoState, CloudOps::Registeration, CloudOps::RegisterationState};
    return table;
}

const CloudOperation* findCloudOperation(const QString& name)
{
    static const QHash<QString, const CloudOperation*> index = indexByName<CloudOperation>(cloudOperations());
    return index.value(name, nullptr);
}

QByteArray cloudPath(const CloudOperation& op, const InArgs& in)
{
    QByteArray path;
    qsizetype from = 0;
    while (from < op.path.size()) {
        const qsizetype open = op.path.indexOf(QLatin1Char('{'), from);
        if (open < 0) {
            path += op.path.mid(from).toUtf8();
            break;
        }
        const qsizetype close = op.path.indexOf(QLatin1Char('}'), open);
        path += op.path.mid(from, open - from).toUtf8();
        path += WireFormat::pathSegmentEncode(argWireText(argOf(op, in, op.path.mid(open + 1, close - open - 1))));
        from = close + 1;
    }
    return path;
}

CloudOperation::Fields cloudFields(const CloudOperation& op, const InArgs& in)
{
    CloudOperation::Fields fields;
    for (const CloudOperation::Field& field : op.fields)
        fields.append({field.wire, argWireText(argOf(op, in, field.param.isEmpty() ? field.wire : field.param))});
    return fields;
}

#include "CloudOperation.h"

#include "FaceClient.h"
#include "WireFormat.h"

#include <QHash>

namespace {

using Op = CloudOperation;
using S = CloudOperation::Source;
using K = ParamKind;
using V = HttpMethod;

const ParamSpec kDeviceKey = {"deviceKey", K::Text};
const ParamSpec kReData = {"reData", K::OutText};

// The 16-bit settings of SetDevSetting; typed methods take quint16, the catalog checks the range.
const QStringList kSettingNumbers = {"ttsModType", "displayModType", "comModType", "recDisModType",
                                     "previewModType", "recScore"};

std::vector<Op> buildTable()
{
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

    return {
        // Devices.
        {"CreateDevice", V::Post, "device", deviceParams, deviceFields},
        {"QueryDevice", V::Get, "device/{deviceKey}", {kDeviceKey, kReData}, deviceKeyField, dataObjectToReData},
        {"UpdateDevice", V::Put, "device/{deviceKey}", deviceParams, deviceFields},
        // The platform's own path starts with "/": the URL holds two slashes after the application id.
        {"EnableDevice", V::Post, "/device/enabling", deviceKeyOnly, deviceKeyField},
        {"DisableDevice", V::Post, "/device/disabling", deviceKeyOnly, deviceKeyField},
        {"bindingDevice", V::Post, "device/binding", deviceKeyOnly, deviceKeyField},
        {"DeleteDevice", V::Delete, "device/{deviceKey}", deviceKeyOnly, deviceKeyField},
        {"SyncDevice", V::Post, "device/synchronization", deviceKeyOnly, deviceKeyField},
        {"DevRegPersons", V::Post, "device/{deviceKey}/people", devicePersons, devicePersonFields, {}, true},
        {"DevDelPersons", V::Post, "device/{deviceKey}/people/delete", devicePersons, devicePersonFields},
        {"GetDevSetting", V::Get, "device/{deviceKey}/setting", {kDeviceKey, kReData}, deviceKeyField,
         dataObjectToReData},
        // previewModType and recScore are taken and not sent; empty contents drop out like any empty field.
        {"SetDevSetting", V::Put, "device/{deviceKey}/setting",
         {kDeviceKey,
          {"ttsModType", K::Int32},
          {"ttsModContent", K::Text},
          {"displayModType", K::Int32},
          {"displayModContent", K::Text},
          {"comModType", K::Int32},
          {"comModContent", K::Text},
          {"recDisModType", K::Int32},
          {"previewModType", K::Int32},
          {"recScore", K::Int32}},
         {{"deviceKey"},
          {"ttsModType"},
          {"ttsModContent"},
          {"displayModType"},
          {"displayModContent"},
          {"comModType"},
          {"comModContent"},
          {"recDisModType"}}},

        // Persons.
        {"CreatePerson", V::Post, "person",
         {{"name", K::Text}, {"idNo", K::Text}, {"phone", K::Text}, {"guid", K::OutText}, kReData},
         {{"name"}, {"idNo"}, {"phone"}}, guidThenDataObject},
        {"DeletePerson", V::Delete, "person/{guid}", {{"guid", K::Text}}, {{"guid"}}},
        {"QueryPerson", V::Get, "person/{guid}", {{"guid", K::Text}, kReData}, {{"guid"}}, dataObjectToReData},
        {"PersonDevices", V::Post, "person/{guid}/devices", personDevices, personDeviceFields},
        {"DelPersonDevices", V::Post, "person/{guid}/devices/delete", personDevices, personDeviceFields},

        // Photos and registration tasks.
        {"CreatePhoto", V::Post, "person/{userGuid}/face",
         {{"userGuid", K::Text}, {"img", K::Text}, {"imgType", K::Byte}, {"imgGuid", K::OutText}, kReData},
         {{"guid", "userGuid"}, {"img"}, {"type", "imgType"}}, guidThenDataObject},
        {"DeletePhoto", V::Delete, "person/{userGuid}/face/{photoGuid}",
         {{"userGuid", K::Text}, {"photoGuid", K::Text}}, {{"guid", "photoGuid"}, {"personGuid", "userGuid"}}},
        {"QueryPhoto", V::Get, "person/{userGuid}/faces", {{"userGuid", K::Text}, kReData},
         {{"guid", "userGuid"}}, dataObjectToReData},
        {"PhotoState", V::Get, "person/{userGuid}/face/{photoGuid}/state",
         {{"userGuid", K::Text}, {"photoGuid", K::Text}, kReData},
         {{"personGuid", "userGuid"}, {"guid", "photoGuid"}}, dataObjectToReData},
        {"Registeration", V::Post, "person/{userGuid}/device/{deviceKey}/registeration",
         {{"userGuid", K::Text}, kDeviceKey, {"taskId", K::Text}},
         {{"deviceKey"}, {"personGuid", "userGuid"}, {"taskId"}}},
        {"RegisterationState", V::Post, "person/{userGuid}/device/{deviceKey}/registeration/state",
         {{"userGuid", K::Text}, kDeviceKey, {"TaskId", K::OutText}}, {{"deviceKey"}, {"personGuid", "userGuid"}},
         {{0, S::DataText}}},
    };
}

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

const std::vector<CloudOperation>& cloudOperations()
{
    static const std::vector<CloudOperation> table = buildTable();
    return table;
}

const CloudOperation& cloudOperation(const QString& name)
{
    return requireByName(cloudOperations(), name);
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

std::vector<OperationEntry> cloudCatalogEntries()
{
    std::vector<OperationEntry> entries;
    // auth takes the instance's version and application id unless given its own.
    entries.push_back({"auth",
                       {{"versionNo", K::Text}, {"appId", K::Text}},
                       [](TFaceClient& client, const InArgs& in, const OutArgs&) {
                           const QString& version = argText(in, 0);
                           const QString& application = argText(in, 1);
                           return client.auth(version.isEmpty() ? client.versionNo : version,
                                              application.isEmpty() ? client.appId : application);
                       }});
    for (const CloudOperation& op : cloudOperations()) {
        entries.push_back({op.name, op.params, [&op](TFaceClient& client, const InArgs& in, const OutArgs& out) {
                               return client.runCloud(op, in, out);
                           }});
        if (op.name == QLatin1String("SetDevSetting")) {
            entries.back().invoke = [&op](TFaceClient& client, const InArgs& in, const OutArgs& out) {
                size_t index = 0;
                for (const ParamSpec& param : op.params) {
                    const qint64 value = kSettingNumbers.contains(param.name) ? argInteger(in, index) : 0;
                    if (value < 0 || value > 0xFFFF) {
                        client.rltMsg = QStringLiteral("%1 takes 0 to 65535, not %2").arg(param.name).arg(value);
                        return false;
                    }
                    ++index;
                }
                return client.runCloud(op, in, out);
            };
        }
        if (op.name == QLatin1String("bindingDevice")) {
            entries.push_back({"disBindingDevice", {kDeviceKey}, [](TFaceClient& client, const InArgs& in,
                                                                    const OutArgs&) {
                                   return client.disBindingDevice(argText(in, 0));
                               }});
        }
    }
    entries.push_back({"resizePhoto", {{"imgFile", K::Text}}, [](TFaceClient&, const InArgs& in, const OutArgs&) {
                           return TFaceClient::resizePhoto(argText(in, 0));
                       }});
    return entries;
}

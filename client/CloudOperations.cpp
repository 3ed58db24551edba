/*
 * Defines the cloud operations as constant data and turns one of them, with its arguments, into a
 * URL path and a list of fields. A caller names an operation object directly or finds it through
 * findCloudOperation; cloudPath then fills the slots of the path and cloudFields pairs wire names
 * with values. Both look arguments up by parameter name through argOf, and CloudRequest joins
 * their results into one request. The tables are constant once initialised. A new operation needs
 * a declaration in the header, a definition here and an entry in cloudOperations().
 */
#include "client/CloudOperation.h"

#include "client/WireFormat.h"

#include <QHash>

namespace {

using Op = CloudOperation;
using S = CloudOperation::Source;
using K = ParamKind;
using V = HttpMethod;

// The shared pieces are copied into the operations while this file's globals initialise in order
// of definition, so each must stay above the operations that use it.
const ParamSpec kDeviceKey = {"deviceKey", K::Text};
const ParamSpec kReData = {"reData", K::OutText};

// The index counts out-parameters only: reData is the second parameter of QueryDevice but its
// out-parameter 0.
const std::vector<Op::OutWrite> dataObjectToReData = {{0, S::DataObjectText}};
// Fits operations whose out-parameters are a guid followed by reData, as in CreatePerson and
// CreatePhoto; swapping those parameters would swap the results.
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
const CloudOperation CreateDevice{
    .name = "CreateDevice",
    .verb = V::Post,
    .path = "device",
    .params = deviceParams,
    .fields = deviceFields,
};
// As a GET it carries the key twice: for "A1" the path is "device/A1" and the query also holds
// deviceKey=A1.
const CloudOperation QueryDevice{
    .name = "QueryDevice",
    .verb = V::Get,
    .path = "device/{deviceKey}",
    .params = {kDeviceKey, kReData},
    .fields = deviceKeyField,
    .writes = dataObjectToReData,
};
// The form leaves out empty fields, so an empty name or tag is not sent at all.
const CloudOperation UpdateDevice{
    .name = "UpdateDevice",
    .verb = V::Put,
    .path = "device/{deviceKey}",
    .params = deviceParams,
    .fields = deviceFields,
};
// The platform's own path starts with "/": the URL holds two slashes after the application id.
const CloudOperation EnableDevice{
    .name = "EnableDevice",
    .verb = V::Post,
    .path = "/device/enabling",
    .params = deviceKeyOnly,
    .fields = deviceKeyField,
};
// The leading slash is deliberate here too, as in EnableDevice; bindingDevice and the operations
// after it have none.
const CloudOperation DisableDevice{
    .name = "DisableDevice",
    .verb = V::Post,
    .path = "/device/disabling",
    .params = deviceKeyOnly,
    .fields = deviceKeyField,
};
const CloudOperation bindingDevice{
    .name = "bindingDevice",
    .verb = V::Post,
    .path = "device/binding",
    .params = deviceKeyOnly,
    .fields = deviceKeyField,
};
const CloudOperation DeleteDevice{
    .name = "DeleteDevice",
    .verb = V::Delete,
    .path = "device/{deviceKey}",
    .params = deviceKeyOnly,
    .fields = deviceKeyField,
};
const CloudOperation SyncDevice{
    .name = "SyncDevice",
    .verb = V::Post,
    .path = "device/synchronization",
    .params = deviceKeyOnly,
    .fields = deviceKeyField,
};
// The one operation that sets dropConnection, so its connection is not reused even after a
// successful exchange.
const CloudOperation DevRegPersons{
    .name = "DevRegPersons",
    .verb = V::Post,
    .path = "device/{deviceKey}/people",
    .params = devicePersons,
    .fields = devicePersonFields,
    .writes = {},
    .dropConnection = true,
};
// A POST rather than a DELETE, which puts personGuids in the form body instead of the query.
const CloudOperation DevDelPersons{
    .name = "DevDelPersons",
    .verb = V::Post,
    .path = "device/{deviceKey}/people/delete",
    .params = devicePersons,
    .fields = devicePersonFields,
};
const CloudOperation GetDevSetting{
    .name = "GetDevSetting",
    .verb = V::Get,
    .path = "device/{deviceKey}/setting",
    .params = {kDeviceKey, kReData},
    .fields = deviceKeyField,
    .writes = dataObjectToReData,
};
// previewModType and recScore are taken and not sent; empty contents drop out like any empty field.
const CloudOperation SetDevSetting{
    .name = "SetDevSetting",
    .verb = V::Put,
    .path = "device/{deviceKey}/setting",
    .params = {kDeviceKey,
               {"ttsModType", K::UInt16},
               {"ttsModContent", K::Text},
               {"displayModType", K::UInt16},
               {"displayModContent", K::Text},
               {"comModType", K::UInt16},
               {"comModContent", K::Text},
               {"recDisModType", K::UInt16},
               {"previewModType", K::UInt16},
               {"recScore", K::UInt16}},
    .fields = {{"deviceKey"},
               {"ttsModType"},
               {"ttsModContent"},
               {"displayModType"},
               {"displayModContent"},
               {"comModType"},
               {"comModContent"},
               {"recDisModType"}},
};

// Persons.
const CloudOperation CreatePerson{
    .name = "CreatePerson",
    .verb = V::Post,
    .path = "person",
    .params = {{"name", K::Text}, {"idNo", K::Text}, {"phone", K::Text}, {"guid", K::OutText}, kReData},
    .fields = {{"name"}, {"idNo"}, {"phone"}},
    .writes = guidThenDataObject,
};
const CloudOperation DeletePerson{
    .name = "DeletePerson",
    .verb = V::Delete,
    .path = "person/{guid}",
    .params = {{"guid", K::Text}},
    .fields = {{"guid"}},
};
const CloudOperation QueryPerson{
    .name = "QueryPerson",
    .verb = V::Get,
    .path = "person/{guid}",
    .params = {{"guid", K::Text}, kReData},
    .fields = {{"guid"}},
    .writes = dataObjectToReData,
};
const CloudOperation PersonDevices{
    .name = "PersonDevices",
    .verb = V::Post,
    .path = "person/{guid}/devices",
    .params = personDevices,
    .fields = personDeviceFields,
};
// Shares its parameter and field lists with PersonDevices, so an edit to either list changes both
// operations.
const CloudOperation DelPersonDevices{
    .name = "DelPersonDevices",
    .verb = V::Post,
    .path = "person/{guid}/devices/delete",
    .params = personDevices,
    .fields = personDeviceFields,
};

// Photos and registration tasks.
const CloudOperation CreatePhoto{
    .name = "CreatePhoto",
    .verb = V::Post,
    .path = "person/{userGuid}/face",
    .params = {{"userGuid", K::Text}, {"img", K::Text}, {"imgType", K::Byte}, {"imgGuid", K::OutText}, kReData},
    .fields = {{"guid", "userGuid"}, {"img"}, {"type", "imgType"}},
    .writes = guidThenDataObject,
};
// Here the wire name guid means the photo and personGuid the person, whereas CreatePhoto and
// QueryPhoto send the person as guid.
const CloudOperation DeletePhoto{
    .name = "DeletePhoto",
    .verb = V::Delete,
    .path = "person/{userGuid}/face/{photoGuid}",
    .params = {{"userGuid", K::Text}, {"photoGuid", K::Text}},
    .fields = {{"guid", "photoGuid"}, {"personGuid", "userGuid"}},
};
const CloudOperation QueryPhoto{
    .name = "QueryPhoto",
    .verb = V::Get,
    .path = "person/{userGuid}/faces",
    .params = {{"userGuid", K::Text}, kReData},
    .fields = {{"guid", "userGuid"}},
    .writes = dataObjectToReData,
};
// Same wire names as DeletePhoto but with personGuid first; the list order is the order in the
// query.
const CloudOperation PhotoState{
    .name = "PhotoState",
    .verb = V::Get,
    .path = "person/{userGuid}/face/{photoGuid}/state",
    .params = {{"userGuid", K::Text}, {"photoGuid", K::Text}, kReData},
    .fields = {{"personGuid", "userGuid"}, {"guid", "photoGuid"}},
    .writes = dataObjectToReData,
};
const CloudOperation Registeration{
    .name = "Registeration",
    .verb = V::Post,
    .path = "person/{userGuid}/device/{deviceKey}/registeration",
    .params = {{"userGuid", K::Text}, kDeviceKey, {"taskId", K::Text}},
    .fields = {{"deviceKey"}, {"personGuid", "userGuid"}, {"taskId"}},
};
// TaskId is an out-parameter, so the caller passes only userGuid and deviceKey; Registeration
// takes its taskId as an input.
const CloudOperation RegisterationState{
    .name = "RegisterationState",
    .verb = V::Post,
    .path = "person/{userGuid}/device/{deviceKey}/registeration/state",
    .params = {{"userGuid", K::Text}, kDeviceKey, {"TaskId", K::OutText}},
    .fields = {{"deviceKey"}, {"personGuid", "userGuid"}},
    .writes = {{0, S::DataText}},
};

}  // namespace CloudOps

namespace {

// The in-argument that carries parameter `name` (out-parameters take no in-argument).
const ArgValue& argOf(const CloudOperation& op, const InArgs& in, const QString& name)
{
    // Position among the in-parameters, which is also the position in `in`: the caller supplies
    // one value per in-parameter, in the order of op.params.
    size_t index = 0;
    for (const ParamSpec& param : op.params) {
        if (param.kind == ParamKind::OutText)
            continue;
        // The comparison is case-sensitive, so a field or slot must spell the parameter exactly as
        // params does.
        if (param.name == name)
            return in.at(index);
        ++index;
    }
    Q_ASSERT_X(false, "cloudOperation", "a field or path slot names no in-parameter");
    return in.at(in.size());
}

}  // namespace

// Holds references, not copies, to the global operations. An operation left out of this list still
// works through its own object but cannot be found by name.
const std::vector<std::reference_wrapper<const CloudOperation>>& cloudOperations()
{
    static const std::vector<std::reference_wrapper<const CloudOperation>> table = {
        CloudOps::CreateDevice,     CloudOps::QueryDevice,   CloudOps::UpdateDevice,      CloudOps::EnableDevice,
        CloudOps::DisableDevice,    CloudOps::bindingDevice, CloudOps::DeleteDevice,      CloudOps::SyncDevice,
        CloudOps::DevRegPersons,    CloudOps::DevDelPersons, CloudOps::GetDevSetting,     CloudOps::SetDevSetting,
        CloudOps::CreatePerson,     CloudOps::DeletePerson,  CloudOps::QueryPerson,       CloudOps::PersonDevices,
        CloudOps::DelPersonDevices, CloudOps::CreatePhoto,   CloudOps::DeletePhoto,       CloudOps::QueryPhoto,
        CloudOps::PhotoState,       CloudOps::Registeration, CloudOps::RegisterationState};
    return table;
}

// The index is built from the table on the first call and reused. The pointers lead to the global
// operations, so callers may keep them and must not delete them. Names match by case:
// "bindingDevice" is found, "BindingDevice" is not.
const CloudOperation* findCloudOperation(const QString& name)
{
    static const QHash<QString, const CloudOperation*> index = indexByName<CloudOperation>(cloudOperations());
    return index.value(name, nullptr);
}

// Copies literal text and replaces slots from left to right. For PhotoState with userGuid "u1" and
// photoGuid "p2" it joins "person/", "u1", "/face/", "p2" and, once no slot is left, "/state". A
// path that ends in a slot, such as "device/{deviceKey}", leaves through the loop condition
// instead.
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
        // Every opening brace in a table path needs its closing one, because the scan resumes just
        // after it.
        const qsizetype close = op.path.indexOf(QLatin1Char('}'), open);
        path += op.path.mid(from, open - from).toUtf8();
        // Only the argument is encoded, which keeps the template's own slashes as separators.
        // Inserted text is not scanned again, so a brace inside an argument is never taken for a
        // slot.
        path += WireFormat::pathSegmentEncode(argWireText(argOf(op, in, op.path.mid(open + 1, close - open - 1))));
        from = close + 1;
    }
    return path;
}

// Parameters without a field are simply not visited, and empty values stay in the list:
// CloudRequest::build drops them for forms and keeps them for queries. For CreatePhoto the result
// is guid with the value of userGuid, then img, then type with the value of imgType.
CloudOperation::Fields cloudFields(const CloudOperation& op, const InArgs& in)
{
    CloudOperation::Fields fields;
    for (const CloudOperation::Field& field : op.fields)
        fields.append({field.wire, argWireText(argOf(op, in, field.param.isEmpty() ? field.wire : field.param))});
    return fields;
}

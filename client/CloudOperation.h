#pragma once

#include "client/HttpTransport.h"
#include "client/OperationParams.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <vector>

// One operation of the cloud platform, as data: verb, path, own fields in order and what goes back where.
// The common fields versionNo, appId and token always come first; POST and PUT send a form, GET and DELETE
// a query.
struct CloudOperation {
    // What an out-parameter receives once the result test has passed.
    enum class Source {
        DataObjectText,  // `data` parsed and written back compactly
        DataMemberGuid,  // member `guid` of the `data` object (empty text when absent)
        DataText,  // `data` as text, whatever its JSON type
    };
    struct OutWrite {
        size_t out;  // index among the operation's out-parameters
        Source source;
    };
    struct Field {
        QString wire;  // the field or query key
        QString param;  // the parameter it carries; empty: the parameter of the same name
    };
    using Fields = QList<QPair<QString, QString>>;

    QString name;  // the method's name: "CreateDevice", "Registeration"
    HttpMethod verb = HttpMethod::Post;
    QString path;  // after "{versionNo}/{appId}/"; "{name}" is the argument `name`
    std::vector<ParamSpec> params;  // in the method's order, out-parameters included
    std::vector<Field> fields;
    std::vector<OutWrite> writes;  // in the order they are written
    bool dropConnection = false;  // drop the HTTP connection after every exchange, not only after a fault

    bool sendsForm() const { return verb == HttpMethod::Post || verb == HttpMethod::Put; }
};

// Each operation as an object of its own, named as its method; the typed methods run these.
namespace CloudOps {
extern const CloudOperation CreateDevice, QueryDevice, UpdateDevice, EnableDevice, DisableDevice, bindingDevice,
    DeleteDevice, SyncDevice, DevRegPersons, DevDelPersons, GetDevSetting, SetDevSetting, CreatePerson, DeletePerson,
    QueryPerson, PersonDevices, DelPersonDevices, CreatePhoto, DeletePhoto, QueryPhoto, PhotoState, Registeration,
    RegisterationState;
}  // namespace CloudOps

// Every cloud operation, in the order above.
const std::vector<std::reference_wrapper<const CloudOperation>>& cloudOperations();
// The operation of `name`; null for a name the table does not hold.
const CloudOperation* findCloudOperation(const QString& name);

// The path after "{versionNo}/{appId}/", each argument percent-encoded as one path segment.
QByteArray cloudPath(const CloudOperation& op, const InArgs& in);

// The operation's own fields with their values, in order.
CloudOperation::Fields cloudFields(const CloudOperation& op, const InArgs& in);

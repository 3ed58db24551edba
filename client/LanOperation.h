#pragma once

#include "client/OperationParams.h"

#include <functional>

#include <QList>
#include <QPair>
#include <QString>
#include <vector>

// One LAN operation of the terminal's HTTP interface, as data: reading one of these tells its whole wire form.
struct LanOperation {
    enum class Request { FormPost, QueryGet };
    enum class Test { Success, Result };
    enum class Message { ReplyText, ReplyMessage };
    // What an out-parameter receives once the outcome test has passed.
    enum class Source { ReplyText, DataText, DataObjectText, DataMemberId };
    struct OutWrite {
        size_t out;  // index among the operation's out-parameters
        Source source;
    };
    using Fields = QList<QPair<QString, QString>>;
    using FieldBuilder = Fields (*)(const InArgs&);

    QString name;  // "openDoor": the method is Offline_ + name
    Request request = Request::FormPost;
    QString path;  // after OfflineUrl: "device/openDoorControl", "setTime"
    std::vector<ParamSpec> params;
    FieldBuilder fields = nullptr;  // null: each in-parameter in order, under its field name
    Test test = Test::Success;
    Message message = Message::ReplyText;
    std::vector<OutWrite> writes;  // in the order they are written
    bool writesBeforeTest = false;  // the writes happen as soon as the reply is read, whatever the outcome
};

// Each operation as an object of its own, named as its method without "Offline_"; the typed methods run these.
namespace LanOps {
extern const LanOperation openDoor, restartDevice, reset, SetTime, getDeviceKey, setPassword, setNetInfo, setWifi,
    setScreenOrt, setScreenMode, setBigScreenInfo, setActScreenImg, changeLogo, setConfig, setIdentifyModel,
    setIdentifyCallBack, setDeviceHeartBeat, setImgRegCallBack, personCreate, createPerson, personUpdate, deletePerson,
    findPerson, faceCreate, createFace, faceUpdate, deleteFace, findFace, ClearFace, takeimgFace, icCardRegist,
    createPasstime, deletePasstime, createPermissions, deletePermissions, findRecords, findICRecords, deleteRecords,
    deleteRecordsByUnixTime;
}  // namespace LanOps

// Every LAN operation, in the order above.
const std::vector<std::reference_wrapper<const LanOperation>>& lanOperations();
// The operation of `name`; null for a name the table does not hold.
const LanOperation* findLanOperation(const QString& name);

// The fields an operation sends after `pass`, built from its in-arguments.
LanOperation::Fields lanFields(const LanOperation& op, const InArgs& in);

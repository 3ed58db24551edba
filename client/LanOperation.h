#pragma once

#include "OperationCatalog.h"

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
        size_t out;      // index among the operation's out-parameters
        Source source;
    };
    using Fields = QList<QPair<QString, QString>>;
    using FieldBuilder = Fields (*)(const InArgs&);

    QString name;                     // "openDoor": the method is Offline_ + name
    Request request = Request::FormPost;
    QString path;                     // after OfflineUrl: "device/openDoorControl", "setTime"
    std::vector<ParamSpec> params;
    FieldBuilder fields = nullptr;    // null: each in-parameter in order, under its field name
    Test test = Test::Success;
    Message message = Message::ReplyText;
    std::vector<OutWrite> writes;     // in the order they are written
    bool writesBeforeTest = false;    // the writes happen as soon as the reply is read, whatever the outcome
};

const std::vector<LanOperation>& lanOperations();
const LanOperation& lanOperation(const QString& name);

// The fields an operation sends after `pass`, built from its in-arguments.
LanOperation::Fields lanFields(const LanOperation& op, const InArgs& in);

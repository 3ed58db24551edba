#pragma once

#include "client/OperationCall.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// A list of operations to run in order on each terminal, read from
// {"steps":[{"op":"setConfig","args":{...}}, ...]}: each step the batch line form of miravelctl (catalog
// operation, parameter names as miravelctl takes them). A step may also name picture files whose Base64
// becomes an argument: "files":{"imgBase64":"logo.jpg"} (one line) or
// "files":{"imgBase64":{"path":"bg.jpg","wrapped":true}} (CR LF after every 76 characters); relative
// paths start at the plan file's folder. In any argument "{pc}" stands for the callback host the run gives
// each terminal (fleet/CallbackHost: the listener's address, else this PC's address as the terminal sees it).
struct Plan {
    QList<OperationCall> steps;

    static std::optional<Plan> fromJson(const QByteArray& text, const QString& baseFolder, QString* error);
    static std::optional<Plan> load(const QString& path, QString* error);
    QByteArray toJson() const;
    bool save(const QString& path, QString* error) const;

    // Every step names an operation of the catalog and only its parameters; the first fault otherwise.
    bool check(QString* error) const;
    bool needsPcAddress() const;

    // The step's name in progress and reports: "3:setConfig", counted from 1.
    static QString stepName(int index, const OperationCall& call);
    // The call with "{pc}" replaced by `pcAddress` in every argument.
    static OperationCall resolved(const OperationCall& call, const QString& pcAddress);

    static const QString kPcPlaceholder;  // "{pc}"
};

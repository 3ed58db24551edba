#pragma once

#include "client/CallOutcome.h"

#include <QList>
#include <QPair>
#include <QString>
#include <functional>

// What one operation of a client did, handed to the instance's observer right after it ends (on the thread
// that ran it). Arguments are the in-parameters by name as they went out, secrets included: an observer that
// keeps them must mask them itself.
struct ExchangeRecord {
    QString op;  // catalog name: "openDoor", "CreateDevice", "DownloadImg"
    QList<QPair<QString, QString>> args;  // in-parameters by name, wire text
    QString target;  // the terminal's address, or the cloud root URL
    CallOutcome outcome;  // with its timing
};

using ExchangeObserver = std::function<void(const ExchangeRecord&)>;

#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

// The answer to one terminal request, written as {"success":..,"result":..,"msg":..,"data":..} so that
// both the success test and the result test of the client read the same outcome.
struct LanReply {
    bool ok = false;
    QString msg;
    QJsonValue data = QJsonValue::Undefined;  // undefined: no data member
    QString note;  // what the log line says about the request, e.g. "person=10001"

    static LanReply success(const QString& msg, const QJsonValue& data = QJsonValue::Undefined);
    static LanReply refused(const QString& msg);
    LanReply& about(const QString& text);

    QByteArray body() const;
};

/*
 * Makes replies through two factories, lets about() chain a log note onto them, and writes
 * everything but that note into the JSON body.
 */
#include "sim/LanReply.h"

#include "client/CompactJson.h"

#include <QJsonObject>

LanReply LanReply::success(const QString& msg, const QJsonValue& data)
{
    LanReply r;
    r.ok = true;
    r.msg = msg;
    r.data = data;
    return r;
}

LanReply LanReply::refused(const QString& msg)
{
    LanReply r;
    r.msg = msg;
    return r;
}

LanReply& LanReply::about(const QString& text)
{
    note = text;
    return *this;
}

QByteArray LanReply::body() const
{
    QJsonObject o;
    o.insert(QStringLiteral("success"), ok);
    o.insert(QStringLiteral("result"), ok ? 1 : 0);
    o.insert(QStringLiteral("msg"), msg);
    // An undefined value leaves the member out, while a JSON null would still be inserted.
    if (!data.isUndefined())
        o.insert(QStringLiteral("data"), data);
    return CompactJson::write(o).toUtf8();
}

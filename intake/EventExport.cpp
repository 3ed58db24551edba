#include "intake/EventExport.h"

#include "base/CsvText.h"
#include "base/TimeText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

QString EventExport::csvHeader()
{
    return QStringLiteral("id,received,kind,peer,deviceKey,personId,time,status,reason,fields");
}

QString EventExport::csvCell(const QString& text)
{
    return CsvText::field(text);
}

QString EventExport::csvRow(const EventRow& row)
{
    const EventRecord& e = row.event;
    // A session's event that never went into a journal has no id.
    const QStringList cells{row.id > 0 ? QString::number(row.id) : QString(),
                            TimeText::isoUtc(e.receivedUtcMs),
                            e.kind,
                            e.peer,
                            e.deviceKey,
                            e.personId,
                            e.deviceTime,
                            e.accepted ? QStringLiteral("accepted") : QStringLiteral("rejected"),
                            e.reason,
                            EventJournal::fieldsJson(e.fields)};
    return CsvText::row(cells);
}

QString EventExport::jsonLine(const EventRow& row)
{
    const EventRecord& e = row.event;
    QJsonObject object{{"id", row.id},
                       {"kind", e.kind},
                       {"received", TimeText::isoUtc(e.receivedUtcMs)},
                       {"receivedMs", e.receivedUtcMs},
                       {"peer", e.peer},
                       {"deviceKey", e.deviceKey},
                       {"personId", e.personId},
                       {"time", e.deviceTime},
                       {"status", e.accepted ? "accepted" : "rejected"},
                       {"fields", QJsonDocument::fromJson(EventJournal::fieldsJson(e.fields).toUtf8()).array()}};
    if (!e.reason.isEmpty())
        object.insert(QStringLiteral("reason"), e.reason);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString EventExport::healthJsonLine(const DeviceHealth& d)
{
    QJsonObject object{
        {"deviceKey", d.deviceKey},
        {"ip", d.ip},
        {"lastHeartbeat", d.lastHeartbeatUtcMs > 0 ? QJsonValue(TimeText::isoUtc(d.lastHeartbeatUtcMs)) : QJsonValue()},
        {"heartbeatIntervalMs", d.heartbeatIntervalMs},
        {"personCount", d.personCount},
        {"faceCount", d.faceCount},
        {"online", d.online},
        {"clockOffsetMs", d.clockOffsetMs ? QJsonValue(*d.clockOffsetMs) : QJsonValue()},
        {"lastRecord", d.lastRecordUtcMs > 0 ? QJsonValue(TimeText::isoUtc(d.lastRecordUtcMs)) : QJsonValue()},
        {"notJournaled", d.notJournaled}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

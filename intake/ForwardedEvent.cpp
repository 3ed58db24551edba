#include "intake/ForwardedEvent.h"

#include "base/TimeText.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// A JSON string literal of `text` (QJsonObject would sort the members; here their order is part of the form).
QByteArray quoted(const QString& text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

}  // namespace

QByteArray ForwardedEvent::quotedText(const QString& text)
{
    return quoted(text);
}

QByteArray ForwardedEvent::json(const QString& source, const EventRow& row, const QString& site)
{
    const EventRecord& e = row.event;
    QByteArray out;
    out.reserve(256 + 32 * e.fields.size());
    out += "{\"id\":" + quoted(source + QLatin1Char(':') + QString::number(row.id));
    out += ",\"site\":" + quoted(site);
    out += ",\"kind\":" + quoted(e.kind);
    out += ",\"received\":" + quoted(TimeText::isoUtc(e.receivedUtcMs));
    out += ",\"receivedMs\":" + QByteArray::number(e.receivedUtcMs);
    out += ",\"peer\":" + quoted(e.peer);
    out += ",\"deviceKey\":" + quoted(e.deviceKey);
    out += ",\"personId\":" + quoted(e.personId);
    out += ",\"time\":" + quoted(e.deviceTime);
    out += e.accepted ? ",\"status\":\"accepted\"" : ",\"status\":\"rejected\"";
    if (!e.reason.isEmpty())
        out += ",\"reason\":" + quoted(e.reason);
    out += ",\"fields\":" + EventJournal::fieldsJson(e.fields).toUtf8() + '}';
    return out;
}

QByteArray ForwardedEvent::jsonArray(const QString& source, const std::vector<EventRow>& rows, const QString& site)
{
    QByteArray out = "[";
    for (const EventRow& row : rows) {
        if (out.size() > 1)
            out += ',';
        out += json(source, row, site);
    }
    return out + ']';
}

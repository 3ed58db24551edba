// The `fields` column's text: the event's fields as a JSON array of [name, value] pairs, written by the client's
// compact JSON writer.
#include "intake/EventJournal.h"

#include "client/CompactJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

QByteArray EventJournal::fieldsJsonUtf8(const QList<EventField>& fields)
{
    QByteArray out;
    out.reserve(64 + 32 * fields.size());
    out += '[';
    for (const EventField& field : fields) {
        if (out.size() > 1)
            out += ',';
        out += '[';
        CompactJson::appendQuotedUtf8(out, field.name.toUtf8());
        out += ',';
        if (field.hasValue)
            CompactJson::appendQuotedUtf8(out, field.value.toUtf8());
        else
            out += "null";
        out += ']';
    }
    out += ']';
    return out;
}

QString EventJournal::fieldsJson(const QList<EventField>& fields)
{
    return QString::fromUtf8(fieldsJsonUtf8(fields));
}

QList<EventField> EventJournal::fieldsFromJson(const QString& text)
{
    QList<EventField> fields;
    const QJsonArray array = QJsonDocument::fromJson(text.toUtf8()).array();
    for (const QJsonValue& pair : array) {
        const QJsonArray parts = pair.toArray();
        EventField field;
        field.name = parts.at(0).toString();
        field.hasValue = !parts.at(1).isNull() && !parts.at(1).isUndefined();
        field.value = parts.at(1).toString();
        fields.append(field);
    }
    return fields;
}

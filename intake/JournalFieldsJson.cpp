// The `fields` column's text: the event's fields as a JSON array of [name, value] pairs, written by the client's
// compact JSON writer. In the table, the first `deviceKey`, `time`, `ip` and `personId` pair whose value is
// already a column (device_key, device_time, peer, person_id) stands as the number 1, 2, 3 or 4 in its place: the
// row keeps it once.
#include "intake/EventJournal.h"

#include "client/CompactJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace {

// One field as the pair [name, value] (value null when the form gave the name alone).
void appendPair(QByteArray& out, const EventField& field)
{
    out += '[';
    CompactJson::appendQuotedUtf8(out, field.name.toUtf8());
    out += ',';
    if (field.hasValue)
        CompactJson::appendQuotedUtf8(out, field.value.toUtf8());
    else
        out += "null";
    out += ']';
}

}  // namespace

QByteArray EventJournal::fieldsJsonUtf8(const QList<EventField>& fields)
{
    QByteArray out;
    out.reserve(64 + 32 * fields.size());
    out += '[';
    for (const EventField& field : fields) {
        if (out.size() > 1)
            out += ',';
        appendPair(out, field);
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

namespace {

// The pairs a stored number stands for: name and the column that holds the value.
enum ColumnMarker { kNoMarker = 0, kDeviceKey = 1, kTime = 2, kIp = 3, kPersonId = 4 };
const char* const kMarkerNames[] = {"", "deviceKey", "time", "ip", "personId"};

}  // namespace

QByteArray EventJournal::storedFieldsUtf8(const EventRecord& event)
{
    const QString* columns[] = {nullptr, &event.deviceKey, &event.deviceTime, &event.peer, &event.personId};
    bool used[5] = {};
    QByteArray out;
    out.reserve(64 + 32 * event.fields.size());
    out += '[';
    for (const EventField& field : event.fields) {
        if (out.size() > 1)
            out += ',';
        int marker = kNoMarker;
        for (int m = kDeviceKey; m <= kPersonId && marker == kNoMarker; ++m)
            if (!used[m] && field.hasValue && !field.value.isEmpty() && field.value == *columns[m] &&
                field.name == QLatin1String(kMarkerNames[m]))
                marker = m;
        if (marker != kNoMarker) {
            used[marker] = true;
            out += static_cast<char>('0' + marker);
            continue;
        }
        appendPair(out, field);
    }
    out += ']';
    return out;
}

QList<EventField> EventJournal::storedFieldsFrom(const QString& text, const QString& deviceKey,
                                                 const QString& deviceTime, const QString& peer,
                                                 const QString& personId)
{
    const QString* columns[] = {nullptr, &deviceKey, &deviceTime, &peer, &personId};
    QList<EventField> fields;
    const QJsonArray array = QJsonDocument::fromJson(text.toUtf8()).array();
    for (const QJsonValue& pair : array) {
        EventField field;
        if (pair.isDouble()) {
            const int marker = pair.toInt();
            if (marker < kDeviceKey || marker > kPersonId)
                continue;
            field.name = QString::fromLatin1(kMarkerNames[marker]);
            field.value = *columns[marker];
            fields.append(field);
            continue;
        }
        const QJsonArray parts = pair.toArray();
        field.name = parts.at(0).toString();
        field.hasValue = !parts.at(1).isNull() && !parts.at(1).isUndefined();
        field.value = parts.at(1).toString();
        fields.append(field);
    }
    return fields;
}

bool EventJournal::appendStoredFields(QByteArray& out, const StoredEventRow& row)
{
    // Copied through but for the numbers, which become their pairs again. Only a text this journal writes
    // takes this way: one from an older writer (\u0008, \u000c) or no array at all says no.
    const QByteArrayView stored = row.fields;
    if (stored.size() < 2 || stored.front() != '[' || stored.back() != ']' || stored.contains("\\u000"))
        return false;
    const QByteArrayView columns[] = {{}, row.deviceKey, row.deviceTime, row.peer, row.personId};
    qsizetype copied = 0;
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const char c = stored[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[')
            ++depth;
        else if (c == ']')
            --depth;
        else if (depth == 1 && c >= '1' && c <= '4') {
            out.append(stored.data() + copied, i - copied);
            const int marker = c - '0';
            out += "[\"";
            out += kMarkerNames[marker];
            out += "\",";
            CompactJson::appendQuotedUtf8(out, QByteArray::fromRawData(columns[marker].data(), columns[marker].size()));
            out += ']';
            copied = i + 1;
        }
    }
    out.append(stored.data() + copied, stored.size() - copied);
    return true;
}

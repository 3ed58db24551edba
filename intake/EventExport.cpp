#include "intake/EventExport.h"

#include "base/CsvText.h"
#include "base/TimeText.h"
#include "client/CompactJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <charconv>

namespace {

// Escaped as a JSON string, straight from the stored bytes.
void appendText(QByteArray& out, QByteArrayView utf8)
{
    CompactJson::appendQuotedUtf8(out, QByteArray::fromRawData(utf8.data(), utf8.size()));
}

void appendNumber(QByteArray& out, qint64 number)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, end - digits);
}

void appendDigits(char*& to, int value, int width)
{
    for (int i = width - 1; i >= 0; --i, value /= 10)
        to[i] = static_cast<char>('0' + value % 10);
    to += width;
}

// TimeText::isoUtc(utcMs) in quotes ("2026-03-01T10:00:00.000Z"), worked out from the number for years 1970 to
// 9999; other times as TimeText writes them.
void appendIsoUtc(QByteArray& out, qint64 utcMs)
{
    if (utcMs < 0 || utcMs >= 253402300800000) {
        out += '"';
        out += TimeText::isoUtc(utcMs).toUtf8();
        out += '"';
        return;
    }
    const qint64 days = utcMs / 86400000;
    const qint64 msOfDay = utcMs % 86400000;
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    const qint64 z = days + 719468;
    const qint64 era = z / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
    char text[26];
    char* to = text;
    *to++ = '"';
    appendDigits(to, year, 4);
    *to++ = '-';
    appendDigits(to, month, 2);
    *to++ = '-';
    appendDigits(to, day, 2);
    *to++ = 'T';
    appendDigits(to, static_cast<int>(msOfDay / 3600000), 2);
    *to++ = ':';
    appendDigits(to, static_cast<int>(msOfDay / 60000 % 60), 2);
    *to++ = ':';
    appendDigits(to, static_cast<int>(msOfDay / 1000 % 60), 2);
    *to++ = '.';
    appendDigits(to, static_cast<int>(msOfDay % 1000), 3);
    *to++ = 'Z';
    *to++ = '"';
    out.append(text, to - text);
}

// The fields as jsonLine() writes them: copied through from the stored text, which the journal writes so; rows
// of older writers (U+0008 and U+000C as \u escapes) or a text that is no array go the long way.
void appendFields(QByteArray& out, const StoredEventRow& row)
{
    if (EventJournal::appendStoredFields(out, row))
        return;
    out += EventJournal::fieldsJsonUtf8(EventJournal::storedFieldsFrom(
        QString::fromUtf8(row.fields), QString::fromUtf8(row.deviceKey), QString::fromUtf8(row.deviceTime),
        QString::fromUtf8(row.peer), QString::fromUtf8(row.personId)));
}

}  // namespace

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
    // The members by name, as a QJsonObject orders them; written straight into one buffer (a terminal's line
    // is read once, by a script or a person, and the whole command is over in milliseconds).
    QByteArray out;
    out.reserve(320);
    const auto optionalTime = [&out](qint64 utcMs) {
        if (utcMs > 0)
            appendIsoUtc(out, utcMs);
        else
            out += "null";
    };
    out += "{\"clockOffsetMs\":";
    if (d.clockOffsetMs)
        appendNumber(out, *d.clockOffsetMs);
    else
        out += "null";
    out += ",\"deviceKey\":";
    appendText(out, d.deviceKey.toUtf8());
    out += ",\"faceCount\":";
    appendNumber(out, d.faceCount);
    out += ",\"heartbeatIntervalMs\":";
    appendNumber(out, d.heartbeatIntervalMs);
    out += ",\"ip\":";
    appendText(out, d.ip.toUtf8());
    out += ",\"lastHeartbeat\":";
    optionalTime(d.lastHeartbeatUtcMs);
    out += ",\"lastRecord\":";
    optionalTime(d.lastRecordUtcMs);
    out += ",\"notJournaled\":";
    appendNumber(out, d.notJournaled);
    out += d.online ? ",\"online\":true" : ",\"online\":false";
    out += ",\"personCount\":";
    appendNumber(out, d.personCount);
    out += '}';
    return QString::fromUtf8(out);
}

void EventExport::appendJsonLine(QByteArray& out, const StoredEventRow& row)
{
    // The members in jsonLine()'s order (a QJsonObject's: by name).
    out += "{\"deviceKey\":";
    appendText(out, row.deviceKey);
    out += ",\"fields\":";
    appendFields(out, row);
    out += ",\"id\":";
    appendNumber(out, row.id);
    out += ",\"kind\":";
    appendText(out, row.kind);
    out += ",\"peer\":";
    appendText(out, row.peer);
    out += ",\"personId\":";
    appendText(out, row.personId);
    if (!row.reason.isEmpty()) {
        out += ",\"reason\":";
        appendText(out, row.reason);
    }
    out += ",\"received\":";
    appendIsoUtc(out, row.receivedUtcMs);
    out += ",\"receivedMs\":";
    appendNumber(out, row.receivedUtcMs);
    out += row.status == QByteArrayView("accepted") ? ",\"status\":\"accepted\",\"time\":"
                                                    : ",\"status\":\"rejected\",\"time\":";
    appendText(out, row.deviceTime);
    out += '}';
}

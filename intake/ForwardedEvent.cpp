/*
 * Turns journal rows into JSON text by appending to one QString, which becomes UTF-8 only at the
 * end. Both json() and jsonArray() go through appendEvent(), so a row reads the same alone or in a
 * batch. Texts pass through appendQuoted(), while numbers, the status and the array of fields are
 * appended as they are.
 */
#include "intake/ForwardedEvent.h"

#include "base/TimeText.h"

// QJsonObject would sort the members, and a document per text costs more than the event: written straight.
void ForwardedEvent::appendQuoted(QString& out, const QString& text)
{
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
}

namespace {

using ForwardedEvent::appendQuoted;

// Begins with the comma, so another member must already stand before it in the object. `name` is
// not escaped and must hold no quote or backslash.
void appendMember(QString& out, const char* name, const QString& text)
{
    out += QLatin1String(",\"") + QLatin1String(name) + QLatin1String("\":");
    appendQuoted(out, text);
}

void appendEvent(QString& out, const QString& source, const EventRow& row, const QString& site)
{
    const EventRecord& e = row.event;
    out += QLatin1String("{\"id\":");
    // The source keeps equal row numbers of different journals apart: source "abc" and row 7 give
    // "abc:7".
    appendQuoted(out, source + QLatin1Char(':') + QString::number(row.id));
    appendMember(out, "site", site);
    appendMember(out, "kind", e.kind);
    appendMember(out, "received", TimeText::isoUtc(e.receivedUtcMs));
    out += QLatin1String(",\"receivedMs\":") + QString::number(e.receivedUtcMs);
    appendMember(out, "peer", e.peer);
    appendMember(out, "deviceKey", e.deviceKey);
    appendMember(out, "personId", e.personId);
    appendMember(out, "time", e.deviceTime);
    out += e.accepted ? QLatin1String(",\"status\":\"accepted\"") : QLatin1String(",\"status\":\"rejected\"");
    if (!e.reason.isEmpty())
        appendMember(out, "reason", e.reason);
    // Already JSON, so quoting it would turn the array into a string.
    out += QLatin1String(",\"fields\":") + EventJournal::fieldsJson(e.fields) + QLatin1Char('}');
}

}  // namespace

QByteArray ForwardedEvent::quotedText(const QString& text)
{
    QString out;
    appendQuoted(out, text);
    return out.toUtf8();
}

QByteArray ForwardedEvent::json(const QString& source, const EventRow& row, const QString& site)
{
    QString out;
    out.reserve(256 + 32 * row.event.fields.size());
    appendEvent(out, source, row, site);
    return out.toUtf8();
}

QByteArray ForwardedEvent::jsonArray(const QString& source, const std::vector<EventRow>& rows, const QString& site)
{
    QString out;
    out.reserve(static_cast<qsizetype>(rows.size()) * 320 + 2);
    out += QLatin1Char('[');
    for (const EventRow& row : rows) {
        // Before the first row `out` holds just the bracket, so size 1 means no comma; no rows
        // give "[]".
        if (out.size() > 1)
            out += QLatin1Char(',');
        appendEvent(out, source, row, site);
    }
    out += QLatin1Char(']');
    return out.toUtf8();
}

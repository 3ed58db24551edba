/*
 * Packs one event into a single UTF-8 buffer with end offsets and null flags, from which each
 * column's text can be cut without converting again. The stored fields and the clock offset are
 * taken from the event first, because its fields may then be cleared and the event is moved into
 * the result.
 */
#include "intake/JournalPending.h"

#include "intake/DeviceHealthTally.h"

JournalPending JournalPending::encode(EventRecord&& event, EventJournal::Done done)
{
    JournalPending pending;
    pending.receivedUtcMs = event.receivedUtcMs;
    const QByteArray fields = EventJournal::storedFieldsUtf8(event);
    const QString* texts[] = {&event.kind, &event.peer, &event.deviceKey, &event.personId, &event.deviceTime};
    // The 8 is the length of either verdict, "accepted" or "rejected".
    qsizetype room = fields.size() + 8 + event.reason.size() * 3;
    for (const QString* text : texts)
        room += text->size() * 3;  // at most three UTF-8 bytes per UTF-16 unit
    pending.texts.reserve(room);
    for (int i = 0; i < 5; ++i) {
        pending.texts += texts[i]->toUtf8();
        pending.ends[i] = pending.texts.size();
        pending.isNull[i] = texts[i]->isNull();
    }
    pending.texts += event.accepted ? QByteArrayView("accepted") : QByteArrayView("rejected");
    pending.ends[5] = pending.texts.size();
    pending.texts += event.reason.toUtf8();
    pending.ends[6] = pending.texts.size();
    // An empty reason counts as null, whereas the five texts above keep empty and null apart.
    pending.isNull[6] = event.reason.isEmpty();
    pending.texts += fields;
    pending.ends[7] = pending.texts.size();
    if (event.accepted && !event.deviceKey.isEmpty())
        pending.clockOffsetMs = DeviceHealthTally::clockOffsetOf(event);
    if (event.kind != QLatin1String("heartbeat"))
        event.fields.clear();  // the state reads a heartbeat's fields only
    pending.event = std::move(event);
    pending.done = std::move(done);
    return pending;
}

#include "intake/JournalPending.h"

#include "intake/DeviceHealthTally.h"

JournalPending JournalPending::encode(EventRecord&& event, EventJournal::Done done)
{
    JournalPending pending;
    pending.receivedUtcMs = event.receivedUtcMs;
    const QString* texts[] = {&event.kind, &event.peer, &event.deviceKey, &event.personId, &event.deviceTime};
    for (int i = 0; i < 5; ++i) {
        pending.text[i] = texts[i]->toUtf8();
        pending.isNull[i] = texts[i]->isNull();
    }
    pending.text[5] = event.accepted ? QByteArrayLiteral("accepted") : QByteArrayLiteral("rejected");
    pending.text[6] = event.reason.toUtf8();
    pending.isNull[6] = event.reason.isEmpty();
    pending.text[7] = EventJournal::fieldsJsonUtf8(event.fields);
    if (event.accepted && !event.deviceKey.isEmpty())
        pending.clockOffsetMs = DeviceHealthTally::clockOffsetOf(event);
    if (event.kind != QLatin1String("heartbeat"))
        event.fields.clear();  // the state reads a heartbeat's fields only
    pending.event = std::move(event);
    pending.done = std::move(done);
    return pending;
}

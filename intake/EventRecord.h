#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <optional>

// The values the event journal keeps and hands back, apart from the journal itself so that what works on
// events (the health tally, exports, the windows' lists) needs no journal.

// One event as the intake received it. `fields` are the form fields (or the pushed record's members) in the
// order received; a form piece without "=" has a null value (`hasValue` false).
struct EventField {
    QString name;
    QString value;
    bool hasValue = true;
};

struct EventRecord {
    qint64 receivedUtcMs = 0;
    QString kind;  // "attendance", "heartbeat", "imgreg" or "push"
    QString peer;  // the sender's IP address
    QString deviceKey;
    QString personId;
    QString deviceTime;  // the terminal's `time` as sent
    bool accepted = true;
    QString reason;  // why a rejected event was rejected
    QList<EventField> fields;
};

struct EventRow {
    qint64 id = 0;
    EventRecord event;
};

// One row as the table holds it: its texts are the stored UTF-8 bytes (`fields` the JSON text of the pairs),
// valid only while the row is handed over.
struct StoredEventRow {
    qint64 id = 0;
    qint64 receivedUtcMs = 0;
    QByteArrayView kind;
    QByteArrayView peer;
    QByteArrayView deviceKey;
    QByteArrayView personId;
    QByteArrayView deviceTime;
    QByteArrayView status;
    QByteArrayView reason;
    QByteArrayView fields;
};

// How far one forwarding sink has got: the newest journal id it confirmed, and its last fault.
struct SinkCursor {
    QString sink;  // the sink's key (a digest of its URL, which may carry a token)
    QString maskedUrl;  // the URL as it may be shown
    qint64 confirmedId = 0;
    qint64 confirmedAtMs = 0;  // when it last confirmed anything; 0 never
    QString lastError;  // empty once a delivery succeeded again
    qint64 errorAtMs = 0;
};

// The rows after a cursor: how many, and when the oldest of them was received (0 when none).
struct JournalBacklog {
    qint64 events = 0;
    qint64 oldestReceivedMs = 0;
};

// Which rows `query` returns; empty texts and unset bounds match everything. Bounds are inclusive UTC ms.
struct EventFilter {
    QString kind;
    QString deviceKey;
    // Any of these: a part of the deviceKey (letter case aside) or the sender's whole address.
    QStringList deviceParts;
    QString personId;
    std::optional<qint64> sinceUtcMs;
    std::optional<qint64> untilUtcMs;
    std::optional<qint64> afterId;  // only rows newer than this one (a live view's next page)
    int limit = 0;  // at most this many, the newest; 0 for all

    // Whether `event` passes kind, deviceKey, personId and the time bounds (an in-memory list's filter).
    bool matches(const EventRecord& event) const
    {
        return (kind.isEmpty() || event.kind == kind) && (deviceKey.isEmpty() || event.deviceKey == deviceKey) &&
            (deviceParts.isEmpty() ||
             std::any_of(deviceParts.begin(), deviceParts.end(),
                         [&](const QString& part) {
                             return event.deviceKey.contains(part, Qt::CaseInsensitive) || event.peer == part;
                         })) &&
            (personId.isEmpty() || event.personId == personId) && (!sinceUtcMs || event.receivedUtcMs >= *sinceUtcMs) &&
            (!untilUtcMs || event.receivedUtcMs <= *untilUtcMs);
    }
};

// What the journal tells about one terminal (by deviceKey), from its accepted events.
struct DeviceHealth {
    QString deviceKey;
    QString ip;  // the last heartbeat's `ip` field, else the sender's address
    qint64 lastHeartbeatUtcMs = 0;  // 0 when no heartbeat was received
    qint64 heartbeatIntervalMs = 0;  // the median gap of the last heartbeats; 0 with fewer than two
    int personCount = 0;
    int faceCount = 0;
    bool online = false;  // a heartbeat within three intervals
    std::optional<qint64> clockOffsetMs;  // the terminal's `time` minus our wall clock at receipt
    qint64 lastRecordUtcMs = 0;  // the last attendance or push; 0 when none
    int notJournaled = 0;  // heartbeats answered while the journal could not keep them
};

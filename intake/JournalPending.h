#pragma once

#include "intake/EventJournal.h"

#include <QByteArray>
#include <QByteArrayView>
#include <memory>
#include <optional>

// One row as the table takes it, encoded on the appending thread so the writer only binds and steps.
struct JournalPending {
    std::optional<SinkCursor> cursor;  // a sink's cursor to save (or, with `forget`, drop) instead of a row
    bool forget = false;
    qint64 receivedUtcMs = 0;
    // kind, peer, device_key, person_id, device_time, status, reason, fields: one after another in one buffer
    // (one allocation per row, not eight), text(i) ending at ends[i].
    QByteArray texts;
    qsizetype ends[8] = {};
    bool isNull[8] = {};
    QByteArrayView text(int i) const
    {
        const qsizetype start = i == 0 ? 0 : ends[i - 1];
        return QByteArrayView(texts.constData() + start, ends[i] - start);
    }
    EventRecord event;  // for its terminal's state
    std::optional<qint64> clockOffsetMs;  // worked out here too: a time zone lookup per row is not the writer's
    EventJournal::Done done;
    std::shared_ptr<const EventJournal::Runner> runner;  // where `done` runs; none: on the writer thread

    // `event` encoded, with `done` to answer once its group committed or failed.
    static JournalPending encode(EventRecord&& event, EventJournal::Done done);
};

#pragma once

#include <QDateTime>

// Terminal timestamps: whole milliseconds since 1970-01-01 08:00:00 of the local calendar. No time-zone or
// daylight-saving rule applies: only the wall-clock reading (date and time fields) of a date-time counts,
// so a timestamp always maps to the same reading whatever zone the PC is set to.

// The epoch plus `ms` milliseconds, as a wall-clock reading: read its date() and time(); it is held at a
// fixed offset of +8 hours so that no local rule moves it.
QDateTime UnixMsToDateTime(qint64 ms);

// Milliseconds between the epoch and the reading of `t`, without sign, so never negative.
qint64 DateTimeToUnixMs(const QDateTime& t);

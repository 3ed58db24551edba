#include "client/TimeStamps.h"

#include <QTimeZone>

namespace {

// The fields of a reading placed on a fixed UTC+8 scale, where the epoch is 0.
const QTimeZone& terminalZone()
{
    static const QTimeZone zone(8 * 3600);
    return zone;
}

}  // namespace

QDateTime UnixMsToDateTime(qint64 ms)
{
    // Kept on the fixed scale rather than local time, so a reading that a daylight-saving change skips
    // locally is not shifted.
    return QDateTime::fromMSecsSinceEpoch(ms, terminalZone());
}

qint64 DateTimeToUnixMs(const QDateTime& t)
{
    const qint64 ms = QDateTime(t.date(), t.time(), terminalZone()).toMSecsSinceEpoch();
    return ms < 0 ? -ms : ms;
}

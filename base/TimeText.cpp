#include "base/TimeText.h"

#include <QDateTime>

namespace TimeText {

QString isoUtc(qint64 utcMs)
{
    return QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC).toString(Qt::ISODateWithMs);
}

std::optional<qint64> parse(const QString& text)
{
    bool digits = !text.isEmpty();
    for (const QChar c : text)
        digits = digits && c.isDigit();
    if (digits) {
        bool ok = false;
        const qint64 ms = text.toLongLong(&ok);
        return ok ? std::optional<qint64>(ms) : std::nullopt;
    }
    // Qt's ISO reading takes a date without a time as its local midnight.
    const QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!when.isValid())
        return std::nullopt;
    return when.toMSecsSinceEpoch();
}

}  // namespace TimeText

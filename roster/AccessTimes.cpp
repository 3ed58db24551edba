/*
 * Checks time windows and end dates and writes them back in one fixed spelling, with spaces around
 * each time or date trimmed. Bad input gives nullopt, never a repaired value. Windows from the
 * terminal's flat list go through the same parser as single ones, so both obey the same rules.
 */
#include "roster/AccessTimes.h"

#include <QDateTime>
#include <QTime>

namespace AccessTimes {

namespace {

std::optional<QTime> timeOfDay(const QString& text)
{
    const QTime time = QTime::fromString(text.trimmed(), QStringLiteral("HH:mm:ss"));
    if (!time.isValid())
        return std::nullopt;
    return time;
}

}  // namespace

std::optional<QString> parseWindow(const QString& text)
{
    const QStringList ends = text.split(QLatin1Char('-'));
    if (ends.size() != 2)
        return std::nullopt;
    const auto start = timeOfDay(ends[0]);
    const auto end = timeOfDay(ends[1]);
    // Equal ends pass; a window over midnight, such as 22:00:00-06:00:00, is refused.
    if (!start || !end || *start > *end)
        return std::nullopt;
    return start->toString(QStringLiteral("HH:mm:ss")) + QLatin1Char('-') + end->toString(QStringLiteral("HH:mm:ss"));
}

std::optional<QString> parseValidity(const QString& text)
{
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    const QDateTime value = QDateTime::fromString(text.trimmed(), format);
    if (!value.isValid())
        return std::nullopt;
    return value.toString(format);
}

QString windowOnWire(const QString& window)
{
    QString wire = window;
    wire.replace(QLatin1Char('-'), QLatin1Char(','));
    return wire;
}

std::optional<QStringList> windowsFromWire(const QString& list)
{
    // Empty parts go before the count, so an empty list gives an empty result, not nullopt.
    const QStringList times = list.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (times.size() % 2 != 0)
        return std::nullopt;
    QStringList windows;
    for (qsizetype i = 0; i < times.size(); i += 2) {
        const auto window = parseWindow(times[i] + QLatin1Char('-') + times[i + 1]);
        if (!window)
            return std::nullopt;
        windows << *window;
    }
    return windows;
}

}  // namespace AccessTimes

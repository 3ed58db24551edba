#include "base/DateTimeText.h"

#include <QRegularExpression>

namespace {

// The long time format without a time-zone token: a reading carries no zone.
QString timeFormatWithoutZone(const QLocale& locale)
{
    QString format = locale.timeFormat(QLocale::LongFormat);
    static const QRegularExpression zone(QStringLiteral("\\s*\\(?t+\\)?"));
    format.remove(zone);
    return format.trimmed();
}

}  // namespace

QString standardDateTimeText(const QDateTime& reading, const QLocale& locale)
{
    const QString date = locale.toString(reading.date(), QLocale::ShortFormat);
    if (reading.time() == QTime(0, 0))
        return date;
    return date + QLatin1Char(' ') + locale.toString(reading.time(), timeFormatWithoutZone(locale));
}

/*
 * Computes the timestamp and MD5 signature that CloudRequest::auth sends.
 */
#include "client/CloudSignature.h"

#include <QCryptographicHash>

namespace CloudSignature {

qint64 timestamp(const QDateTime& localNow)
{
    // Relabels the local clock fields as UTC without converting: 1970-01-01 01:00:00 local gives
    // 3600 in every time zone.
    const QDateTime wallClockAsUtc(localNow.date(), localNow.time(), Qt::UTC);
    return wallClockAsUtc.toMSecsSinceEpoch() / 1000;
}

QString timestampText(const QDateTime& localNow)
{
    return QString::number(timestamp(localNow));
}

QString sign(const QString& appKey, const QString& timestamp, const QString& appSecret)
{
    const QByteArray text = (appKey + timestamp + appSecret).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
}

}  // namespace CloudSignature

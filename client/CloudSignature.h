#pragma once

#include <QDateTime>
#include <QString>

// The cloud platform's authentication signature. The timestamp is the PC's wall clock read as if it were
// UTC: the platform counts it that way, so no time-zone conversion is applied (at UTC+8 it runs 28800 s
// ahead of true Unix time).
namespace CloudSignature {

// Whole seconds from 1970-01-01 00:00:00 to the local date and time `localNow`, both read as UTC.
qint64 timestamp(const QDateTime& localNow);
QString timestampText(const QDateTime& localNow);

// MD5 over the UTF-8 bytes of appKey + timestamp + appSecret, as 32 lowercase hexadecimal digits.
QString sign(const QString& appKey, const QString& timestamp, const QString& appSecret);

}  // namespace CloudSignature

#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// The standard date-time text shown in the memos: the locale's short date, a blank and its long time, the
// time left out at exactly midnight. Only the reading's date and time fields are used.
QString standardDateTimeText(const QDateTime& reading, const QLocale& locale = QLocale::system());

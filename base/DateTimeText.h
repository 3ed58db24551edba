#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// The standard date-time text shown in the memos and tables: the locale's short date, a blank and its long
// time, the time left out at exactly midnight. Only the reading's date and time fields are used. The default
// locale is the interface language's in the window (LanguageChoice::install), the system's elsewhere.
QString standardDateTimeText(const QDateTime& reading, const QLocale& locale = QLocale());

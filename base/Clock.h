#pragma once

#include <QDateTime>
#include <functional>

// The PC's wall clock, read through one place so that tests can fix it.
class Clock {
public:
    // The current local date and time as the PC shows it (year to millisecond).
    static QDateTime localNow();

    // Replaces the clock until reset with an empty function; for tests.
    static void setOverride(std::function<QDateTime()> source);
};

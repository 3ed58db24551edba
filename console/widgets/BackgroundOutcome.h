#pragma once

#include <QString>

// What a store job in the background reports: done or not, how many, why not.
struct BackgroundOutcome {
    bool ok = false;
    int count = 0;
    QString error;
};

#pragma once

#include <QtGlobal>
#include <chrono>

// Limits of one photo download; a zero duration means "no limit". The wait for the terminal's data connection
// (active mode) counts against the read limit; a file beyond maxFileBytes fails the download.
struct FtpLimits {
    std::chrono::milliseconds connect{5000};
    std::chrono::milliseconds read{30000};
    std::chrono::milliseconds total{120000};
    qint64 maxFileBytes = 32 * 1024 * 1024;
};

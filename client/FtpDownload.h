#pragma once

#include <QString>

// The FTP client of a device client instance, used only to fetch record and face photos.
class FtpDownload {
public:
    FtpDownload();
    ~FtpDownload();
};

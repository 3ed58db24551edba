#pragma once

#include "client/FtpDownload.h"
#include "client/HttpTransport.h"

#include <QString>

class TFaceClient;

// What a device client takes from the settings. TFaceClient itself reads none (it starts from built-in
// defaults); the programs read these once and hand them to each client they make.
struct ClientSettings {
    HttpLimits http;  // http_total_timeout_ms
    FtpLimits ftp;  // ftp_connect_timeout_ms, ftp_read_timeout_ms, ftp_total_timeout_ms, ftp_max_file_bytes
    QString urlRoot;  // cloud_url_root

    static ClientSettings fromAppSettings();
    void applyTo(TFaceClient& client) const;
};

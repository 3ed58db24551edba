/*
 * Reads the client's limits and the cloud address from the settings into one value, which applyTo
 * copies onto a client.
 */
#include "client/ClientSettings.h"

#include "base/AppSettings.h"
#include "client/CloudSettings.h"
#include "client/FaceClient.h"

ClientSettings ClientSettings::fromAppSettings()
{
    ClientSettings settings;
    // The stored integers are milliseconds; fields of the limits that are not assigned here keep
    // their defaults.
    settings.http.total = std::chrono::milliseconds(AppSettings::integer(QStringLiteral("http_total_timeout_ms")));
    settings.ftp.connect = std::chrono::milliseconds(AppSettings::integer(QStringLiteral("ftp_connect_timeout_ms")));
    settings.ftp.read = std::chrono::milliseconds(AppSettings::integer(QStringLiteral("ftp_read_timeout_ms")));
    settings.ftp.total = std::chrono::milliseconds(AppSettings::integer(QStringLiteral("ftp_total_timeout_ms")));
    settings.ftp.maxFileBytes = AppSettings::integer(QStringLiteral("ftp_max_file_bytes"));
    settings.urlRoot = CloudSettings::urlRoot();
    return settings;
}

void ClientSettings::applyTo(TFaceClient& client) const
{
    client.setHttpLimits(http);
    client.setFtpLimits(ftp);
    // Cloud requests read UrlRoot when they are built, so this must come before the call it is
    // meant for.
    client.UrlRoot = urlRoot;
}

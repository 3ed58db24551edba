#include "client/ClientSettings.h"

#include "base/AppSettings.h"
#include "client/CloudSettings.h"
#include "client/FaceClient.h"

namespace {

std::chrono::milliseconds msSetting(const char* key, std::chrono::milliseconds fallback)
{
    return std::chrono::milliseconds(
        AppSettings::integer(QString::fromLatin1(key), static_cast<int>(fallback.count())));
}

}  // namespace

ClientSettings ClientSettings::fromAppSettings()
{
    ClientSettings settings;
    settings.http.total = msSetting("http_total_timeout_ms", settings.http.total);
    settings.ftp.connect = msSetting("ftp_connect_timeout_ms", settings.ftp.connect);
    settings.ftp.read = msSetting("ftp_read_timeout_ms", settings.ftp.read);
    settings.ftp.total = msSetting("ftp_total_timeout_ms", settings.ftp.total);
    settings.ftp.maxFileBytes =
        AppSettings::integer(QStringLiteral("ftp_max_file_bytes"), static_cast<int>(settings.ftp.maxFileBytes));
    settings.urlRoot = CloudSettings::urlRoot();
    return settings;
}

void ClientSettings::applyTo(TFaceClient& client) const
{
    client.setHttpLimits(http);
    client.setFtpLimits(ftp);
    client.UrlRoot = urlRoot;
}

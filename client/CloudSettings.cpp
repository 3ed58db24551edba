/*
 * Reads the cloud client's settings by key through AppSettings on every call; nothing is cached
 * here, and the defaults named in the header are not applied here.
 */
#include "client/CloudSettings.h"

#include "base/AppSettings.h"

namespace CloudSettings {

QString urlRoot()
{
    return AppSettings::text(QStringLiteral("cloud_url_root"));
}

QString presetAppId()
{
    return AppSettings::text(QStringLiteral("cloud_app_id"));
}

QString appKey()
{
    return AppSettings::text(QStringLiteral("cloud_app_key"));
}

QString appSecret()
{
    return AppSettings::text(QStringLiteral("cloud_app_secret"));
}

bool showCloudPage()
{
    return AppSettings::flag(QStringLiteral("show_cloud_page"));
}

}  // namespace CloudSettings

#include "client/CloudSettings.h"

#include "base/AppSettings.h"

namespace CloudSettings {

QString urlRoot()
{
    return AppSettings::text(QStringLiteral("cloud_url_root"), QStringLiteral("http://127.0.0.1:8006/"));
}

QString presetAppId()
{
    return AppSettings::text(QStringLiteral("cloud_app_id"), QStringLiteral("5A0F3C7E9B2D4E61A8C0B7F1D3E5A902"));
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
    return AppSettings::flag(QStringLiteral("show_cloud_page"), false);
}

}  // namespace CloudSettings

#pragma once

#include <QString>

// Settings of the cloud platform client and its test page (see AppSettings for where they are read from).
// No application key or secret is built into the program: both default to empty text.
namespace CloudSettings {

// "cloud_url_root": the platform's base URL, ending in "/"; default "http://127.0.0.1:8006/".
QString urlRoot();

// "cloud_app_id": the application id the test page and the TCP link hello preset.
QString presetAppId();

// "cloud_app_key", "cloud_app_secret": the test page's application key and secret; default empty.
QString appKey();
QString appSecret();

// "show_cloud_page": whether the main window shows its hidden cloud test page; default off.
bool showCloudPage();

}  // namespace CloudSettings

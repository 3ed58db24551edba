#pragma once

#include <QString>

// Miravel's settings. A setting KEY is read from the environment variable MIRAVEL_<KEY> when set, else from
// the [Miravel] section of the settings file (the path in MIRAVEL_SETTINGS, else "miravel.ini" in the
// user's configuration directory), else its default. Keys are lower_snake_case, e.g. "factory_password".
namespace AppSettings {

QString text(const QString& key, const QString& defaultValue = QString());
int integer(const QString& key, int defaultValue);
bool flag(const QString& key, bool defaultValue);

// The settings file that is read (it need not exist).
QString settingsFilePath();

// The terminal's factory default password that the password boxes start with.
QString factoryPassword();

}  // namespace AppSettings

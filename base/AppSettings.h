#pragma once

#include <QString>

#include <optional>

// Miravel's settings. A setting KEY is read from the environment variable MIRAVEL_<KEY> when set, else from
// the [Miravel] section of the settings file (the path in MIRAVEL_SETTINGS, else "miravel.ini" in the
// user's configuration directory), else its default. Keys are lower_snake_case, e.g. "factory_password";
// every key, with its kind, default and range, is a row of SettingsTable. A value that is not of its kind or
// out of its range gives the default and one warning naming the key. Asking for a key that is not in the
// table, or as another kind than its row, is a programming error and stops the program.
namespace AppSettings {

QString text(const QString& key);
// A text setting that is an IPv4 address (listener_host, tcp_link_host), read by the one IPv4 reader: a value
// it refuses ("127.1", "999.1.1.1", a host name) gives the default and one warning naming the key, and is
// never looked up as a host name.
QString ipv4Address(const QString& key);
int integer(const QString& key);
bool flag(const QString& key);
// The value when the environment or the settings file gives one that is valid, else nullopt: for a key that
// overrides one value of a set chosen by another key (a photo profile's threshold). The row's default only
// documents the value the default set has.
std::optional<int> givenInteger(const QString& key);

// The settings file that is read (it need not exist).
QString settingsFilePath();

// The terminal's factory default password that the password boxes start with.
QString factoryPassword();

}  // namespace AppSettings

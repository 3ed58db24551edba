/*
 * Each typed reader looks up the key's row with rowOf(), asks givenValue() for the text from
 * outside, and checks that text against the row's kind, range or allowed words. Text that fails
 * the check goes to warnOnce() and the row's default is returned, except in givenInteger(), which
 * returns nullopt. No value is kept between calls: the environment and the settings file are
 * consulted anew. The one shared state is the set of keys already warned about, guarded by a
 * mutex.
 */
#include "base/AppSettings.h"

#include "base/DataLocation.h"
#include "base/Ipv4Address.h"
#include "base/SettingsTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>

#include <optional>

namespace AppSettings {

namespace {

using SettingsTable::Kind;
using SettingsTable::Row;

QString fromView(std::string_view text)
{
    // The size is passed along because a string_view need not end in a NUL. The bytes are taken as
    // Latin-1, so the table's texts have to stay within it.
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

const Row& rowOf(const QString& key, Kind kind)
{
    const Row* row = SettingsTable::find(key);
    if (!row)
        qFatal("the setting \"%s\" is not in the settings table", qUtf8Printable(key));
    // A request for Text also accepts a DataFile row; text() then looks at row.kind to tell the
    // two apart.
    const bool textual = kind == Kind::Text && row->kind == Kind::DataFile;
    if (row->kind != kind && !textual)
        qFatal("the setting \"%s\" is read as another kind than its row", qUtf8Printable(key));
    return *row;
}

// The value given by the environment or the settings file; nullopt when neither gives one.
std::optional<QString> givenValue(const QString& key)
{
    // "factory_password" is looked up as MIRAVEL_FACTORY_PASSWORD. A variable that is set but
    // empty still counts as given, so the file is not asked.
    const QByteArray envName = "MIRAVEL_" + key.toUpper().toLatin1();
    if (qEnvironmentVariableIsSet(envName.constData()))
        return qEnvironmentVariable(envName.constData());
    QSettings file(settingsFilePath(), QSettings::IniFormat);
    const QVariant value = file.value(QStringLiteral("Miravel/") + key);
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

// Once per key and process, so a setting read in a loop does not flood the log.
void warnOnce(const Row& row, const QString& value, const QString& expected)
{
    static QMutex mutex;
    static QSet<QString> warned;
    const QString key = fromView(row.key);
    {
        // The lock covers the set and ends before the message is logged, so a log handler that
        // reads a setting itself cannot deadlock here. Only the key is remembered: a second,
        // different bad value for it stays silent.
        QMutexLocker lock(&mutex);
        if (warned.contains(key))
            return;
        warned.insert(key);
    }
    qWarning("%s",
             qUtf8Printable(QCoreApplication::translate("AppSettings", "设置 %1：\"%2\" 不是%3；使用默认值 \"%4\"")
                                .arg(key, value, expected, fromView(row.defaultValue))));
}

// Writes `on` only when the word is recognised, so the caller's preset survives a refusal. " Yes "
// gives true; an empty text is refused.
bool flagValue(const QString& value, bool* on)
{
    const QString word = value.trimmed().toLower();
    for (const char* yes : {"1", "true", "yes", "on"}) {
        if (word == QLatin1String(yes)) {
            *on = true;
            return true;
        }
    }
    for (const char* no : {"0", "false", "no", "off"}) {
        if (word == QLatin1String(no)) {
            *on = false;
            return true;
        }
    }
    return false;
}

}  // namespace

QString settingsFilePath()
{
    const QByteArray explicitPath = qgetenv("MIRAVEL_SETTINGS");
    // An empty MIRAVEL_SETTINGS counts as unset here.
    if (!explicitPath.isEmpty())
        return QString::fromLocal8Bit(explicitPath);
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(base).filePath(QStringLiteral("miravel.ini"));
}

QString text(const QString& key)
{
    const Row& row = rowOf(key, Kind::Text);
    const std::optional<QString> given = givenValue(key);
    // For a data file an empty value counts as not given. A given path is used as it stands, while
    // the default is a file name placed inside the data folder, and the result is empty when that
    // folder cannot be created.
    if (row.kind == Kind::DataFile)
        return given && !given->isEmpty() ? *given : DataLocation::file(fromView(row.defaultValue));
    if (!given)
        return fromView(row.defaultValue);
    // Free text is returned untouched, blanks and an empty value included.
    if (row.allowed.empty())
        return *given;
    const QStringList allowed = fromView(row.allowed).split(QLatin1Char('|'));
    for (const QString& value : allowed) {
        // Returns the table's spelling, not the given one, so callers can compare exactly: with
        // "auto|off" allowed, " AUTO " comes back as "auto".
        if (given->trimmed().compare(value, Qt::CaseInsensitive) == 0)
            return value;
    }
    warnOnce(row, *given,
             QCoreApplication::translate("AppSettings", "以下之一：%1").arg(allowed.join(QStringLiteral(", "))));
    return fromView(row.defaultValue);
}

QString ipv4Address(const QString& key)
{
    const Row& row = rowOf(key, Kind::Text);
    const std::optional<QString> given = givenValue(key);
    if (!given)
        return fromView(row.defaultValue);
    if (Ipv4Address::isValid(given->trimmed()))
        return given->trimmed();
    warnOnce(row, *given, QCoreApplication::translate("AppSettings", "IPv4 地址（四个 0-255 的数，不带前导零）"));
    return fromView(row.defaultValue);
}

int integer(const QString& key)
{
    const Row& row = rowOf(key, Kind::Integer);
    const int fallback = fromView(row.defaultValue).toInt();
    const std::optional<QString> given = givenValue(key);
    if (!given)
        return fallback;
    bool ok = false;
    // toInt() clears ok for empty text, trailing letters and numbers too large for an int, so the
    // range test sees only a number that was really read.
    const int value = given->trimmed().toInt(&ok);
    if (ok && value >= row.min && value <= row.max)
        return value;
    warnOnce(row, *given, QCoreApplication::translate("AppSettings", "%1 到 %2 之间的整数").arg(row.min).arg(row.max));
    return fallback;
}

std::optional<int> givenInteger(const QString& key)
{
    const Row& row = rowOf(key, Kind::Integer);
    const std::optional<QString> given = givenValue(key);
    if (!given)
        return std::nullopt;
    bool ok = false;
    const int value = given->trimmed().toInt(&ok);
    if (ok && value >= row.min && value <= row.max)
        return value;
    warnOnce(row, *given, QCoreApplication::translate("AppSettings", "%1 到 %2 之间的整数").arg(row.min).arg(row.max));
    // A refused value and a missing one look the same to the caller; only the warning tells them
    // apart.
    return std::nullopt;
}

bool flag(const QString& key)
{
    const Row& row = rowOf(key, Kind::Flag);
    bool fallback = false;
    flagValue(fromView(row.defaultValue), &fallback);
    const std::optional<QString> given = givenValue(key);
    bool on = fallback;
    if (given && !flagValue(*given, &on)) {
        warnOnce(row, *given, QCoreApplication::translate("AppSettings", "on 或 off"));
        return fallback;
    }
    return on;
}

QString factoryPassword()
{
    return text(QStringLiteral("factory_password"));
}

}  // namespace AppSettings

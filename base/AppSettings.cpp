#include "base/AppSettings.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace AppSettings {

QString settingsFilePath()
{
    const QByteArray explicitPath = qgetenv("MIRAVEL_SETTINGS");
    if (!explicitPath.isEmpty())
        return QString::fromLocal8Bit(explicitPath);
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(base).filePath(QStringLiteral("miravel.ini"));
}

QString text(const QString& key, const QString& defaultValue)
{
    const QByteArray envName = "MIRAVEL_" + key.toUpper().toLatin1();
    if (qEnvironmentVariableIsSet(envName.constData()))
        return qEnvironmentVariable(envName.constData());
    QSettings file(settingsFilePath(), QSettings::IniFormat);
    return file.value(QStringLiteral("Miravel/") + key, defaultValue).toString();
}

int integer(const QString& key, int defaultValue)
{
    bool ok = false;
    const int value = text(key, QString::number(defaultValue)).toInt(&ok);
    return ok ? value : defaultValue;
}

bool flag(const QString& key, bool defaultValue)
{
    const QString value = text(key, defaultValue ? QStringLiteral("1") : QStringLiteral("0")).trimmed().toLower();
    if (value == QLatin1String("1") || value == QLatin1String("true") || value == QLatin1String("yes") ||
        value == QLatin1String("on"))
        return true;
    if (value == QLatin1String("0") || value == QLatin1String("false") || value == QLatin1String("no") ||
        value == QLatin1String("off"))
        return false;
    return defaultValue;
}

QString factoryPassword()
{
    return text(QStringLiteral("factory_password"), QStringLiteral("12345678"));
}

}  // namespace AppSettings

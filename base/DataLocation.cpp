#include "base/DataLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace DataLocation {

QString directory()
{
    QString path = qEnvironmentVariable("MIRAVEL_DATA_DIR");
    if (path.isEmpty()) {
        // Miravel and miravelctl share one folder, so the location is asked under the window program's name.
        const QString own = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(QStringLiteral("Miravel"));
        path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QCoreApplication::setApplicationName(own);
    }
    if (path.isEmpty() || !QDir().mkpath(path))
        return QString();
    return QDir::cleanPath(path);
}

QString file(const QString& name)
{
    const QString dir = directory();
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + name;
}

}  // namespace DataLocation

#include "console/main/PhotoDownloads.h"

#include "client/FaceClient.h"
#include "console/main/DeviceSession.h"
#include "console/main/PanelCalls.h"
#include "console/widgets/HandlerGuard.h"
#include "console/widgets/PictureBox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace PhotoDownloads {

QString fileNameOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

bool isSafeFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

QString localPath(const QString& name)
{
    return QDir::toNativeSeparators(QStringLiteral("./") + name);
}

QString refusedNameLine(const QString& name)
{
    QString shown = name;
    shown.replace(QChar(0), QLatin1String("\\0"));
    return QCoreApplication::translate("PhotoDownloads", "照片文件名 \"%1\" 不安全，未下载。").arg(shown);
}

void fetchAll(TFaceClient& client, DeviceSession& session, const QStringList& paths, QPointer<QPlainTextEdit> memo,
              QPointer<PictureBox> shown)
{
    for (const QString& path : paths) {
        if (session.stopRequested())
            return;  // the client is going away; the photos not yet fetched stay on the terminal
        const QString name = fileNameOf(path);
        if (!isSafeFileName(name)) {
            PanelCalls::postLine(session, memo, refusedNameLine(name));
            continue;
        }
        const QString dest = localPath(name);
        if (!client.Offline_DownloadImg(path, name, dest))
            continue;
        PanelCalls::postLine(session, memo, QCoreApplication::translate("PhotoDownloads", "%1 下载成功。").arg(name));
        QFile file(dest);
        if (!file.exists() || !file.open(QIODevice::ReadOnly))
            continue;
        // The bytes are read here, so a later photo of the same name cannot replace them before they show.
        const QByteArray bytes = file.readAll();
        session.post([shown, bytes] {
            if (!shown)
                return;
            try {
                shown->loadBytes(bytes);
            } catch (const HandlerError&) {
                // A photo that cannot be shown leaves the box as it was.
            }
        });
    }
}

}  // namespace PhotoDownloads

#include "console/main/PhotoDownloads.h"

#include "client/FaceClient.h"
#include "console/main/DeviceSession.h"
#include "console/widgets/HandlerGuard.h"
#include "console/widgets/PictureBox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>

namespace PhotoDownloads {

QString fileNameOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

namespace {

bool isControl(QChar c)
{
    const char16_t u = c.unicode();
    // C0, DEL, C1, and the marks that reorder how a name reads (a ".jpg" that is really ".exe").
    return u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x200e || u == 0x200f || (u >= 0x202a && u <= 0x202e) ||
        (u >= 0x2066 && u <= 0x2069);
}

bool isDeviceName(const QString& name)
{
    static const QRegularExpression kDevice(QStringLiteral("^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\\..*)?$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return kDevice.match(name).hasMatch();
}

}  // namespace

QString refusalOf(const QString& name)
{
    if (name.isEmpty())
        return QCoreApplication::translate("PhotoDownloads", "名称为空");
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QCoreApplication::translate("PhotoDownloads", "含有路径分隔符");
    if (std::any_of(name.begin(), name.end(), isControl))
        return QCoreApplication::translate("PhotoDownloads", "含有控制字符");
    if (name.startsWith(QLatin1Char('.')))
        return QCoreApplication::translate("PhotoDownloads", "以点开头");
    static const QString kReserved = QStringLiteral(":*?\"<>|");
    if (std::any_of(name.begin(), name.end(), [](QChar c) { return kReserved.contains(c); }) ||
        name.endsWith(QLatin1Char(' ')) || name.endsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char(' ')) ||
        isDeviceName(name) || name.toUtf8().size() > 255)
        return QCoreApplication::translate("PhotoDownloads", "不是普通文件名");
    return QString();
}

bool isSafeFileName(const QString& name)
{
    return refusalOf(name).isEmpty();
}

QString localPath(const QString& name)
{
    return QDir::toNativeSeparators(QStringLiteral("./") + name);
}

QString refusedNameLine(const QString& name)
{
    // The name as a person can read it: a control character as its code, never acted upon by the memo.
    QString shown;
    for (const QChar c : name) {
        if (c.unicode() == 0)
            shown += QLatin1String("\\0");
        else if (isControl(c))
            shown += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return QCoreApplication::translate("PhotoDownloads", "照片文件名 \"%1\" 不安全（%2），未下载。")
        .arg(shown, refusalOf(name));
}

void fetchAll(TFaceClient& client, DeviceSession& session, const QStringList& paths,
              const std::function<void(const QString&)>& line, QPointer<PictureBox> shown)
{
    for (const QString& path : paths) {
        if (session.stopRequested())
            return;  // the client is going away; the photos not yet fetched stay on the terminal
        const QString name = fileNameOf(path);
        if (!isSafeFileName(name)) {
            line(refusedNameLine(name));
            continue;
        }
        const QString dest = localPath(name);
        if (!client.Offline_DownloadImg(path, name, dest))
            continue;
        line(QCoreApplication::translate("PhotoDownloads", "%1 下载成功。").arg(name));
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

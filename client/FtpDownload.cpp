#include "FtpDownload.h"

#include "FaceClient.h"

FtpDownload::FtpDownload() = default;
FtpDownload::~FtpDownload() = default;

bool TFaceClient::Offline_DownloadImg(const QString& ftpUrl, const QString& ASourceFile, const QString& ADestFile)
{
    Q_UNUSED(ftpUrl);
    Q_UNUSED(ASourceFile);
    Q_UNUSED(ADestFile);
    rltMsg = QStringLiteral("Photo download is not available in this build");
    return false;
}

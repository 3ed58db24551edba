// The FTP path splitter: every text gives a directory that starts with "/".
#include "client/FtpDownload.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString url = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString directory = FtpDownload::photoDirectory(url);
    if (!directory.startsWith(QLatin1Char('/')))
        std::abort();
    return 0;
}

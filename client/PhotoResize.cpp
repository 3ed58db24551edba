#include "client/PhotoResize.h"

#include "client/FaceClient.h"

#include <QImage>
#include <QImageReader>
#include <QSaveFile>
#include <cfenv>
#include <cmath>

namespace {

constexpr int kMaxWidth = 640;  // landscape
constexpr int kMaxHeight = 480;  // portrait and square

// limit × ratio to the nearest integer, an exact half to the even one; the product in extended precision.
int scaledSide(int limit, double ratio)
{
    const long double product = static_cast<long double>(limit) * static_cast<long double>(ratio);
    const int previous = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const long double rounded = std::nearbyintl(product);
    std::fesetround(previous);
    return static_cast<int>(rounded);
}

}  // namespace

QSize PhotoResize::targetSize(QSize size)
{
    const int w = size.width();
    const int h = size.height();
    if (w > h) {
        if (w <= kMaxWidth)
            return size;
        return {kMaxWidth, scaledSide(kMaxWidth, static_cast<double>(h) / w)};
    }
    if (h <= kMaxHeight)
        return size;
    return {scaledSide(kMaxHeight, static_cast<double>(w) / h), kMaxHeight};
}

bool PhotoResize::shrinkToJpeg(const QString& path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    QImage image = reader.read();
    if (image.isNull())
        return false;
    const QSize target = targetSize(image.size());
    if (target != image.size()) {
        if (target.isEmpty())
            return false;
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        if (image.isNull())
            return false;
    }
    // Written beside the original and moved over it only when complete, so a failed encode loses nothing.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!image.save(&file, "JPEG"))
        return false;
    return file.commit();
}

bool TFaceClient::resizePhoto(const QString& imgFile)
{
    return PhotoResize::shrinkToJpeg(imgFile);
}

/*
 * Paints a plain ellipse as the face over a gradient, with colours worked out from the seed, and
 * encodes the picture in memory.
 */
#include "sim/PhotoMaker.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

QByteArray PhotoMaker::shot(quint64 seed, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // Both stay below 200, so r + x % 56 reaches at most 254.
    const int r = static_cast<int>(seed * 67 % 200), g = static_cast<int>(seed * 131 % 200);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int dx = x - width / 2, dy = y - height / 2;
            // An upright ellipse sized by the height alone: at 120 the limit is 7200, so it
            // reaches 42 pixels sideways and 48 up and down.
            const bool face = dx * dx * 4 + dy * dy * 3 < height * height / 2;
            image.setPixel(x, y, face ? qRgb(230, 190 - g / 8, 160) : qRgb(r + x % 56, g, 255 - y * 2 % 200));
        }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const bool jpeg = QImageWriter::supportedImageFormats().contains("jpeg");
    image.save(&buffer, jpeg ? "JPEG" : "BMP");
    return bytes;
}

bool PhotoMaker::looksLikePicture(const QByteArray& bytes)
{
    return bytes.startsWith("\xFF\xD8\xFF") || bytes.startsWith("\x89PNG\r\n\x1A\n") || bytes.startsWith("BM");
}

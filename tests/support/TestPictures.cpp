/*
 * Draws small pictures in memory, encodes them as JPEG bytes, and moves such bytes to and from
 * files. Both drawing functions paint on a QImage and pass it to encoded(), so the tests need no
 * picture files of their own.
 */
#include "tests/support/TestPictures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

namespace TestPictures {

namespace {

QByteArray encoded(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

}  // namespace

QByteArray jpeg(const QColor& colour, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setPen(Qt::white);
    painter.drawLine(0, 0, width - 1, height - 1);
    // The painter has to let go of the image before it is encoded.
    painter.end();
    return encoded(image);
}

QByteArray face(int width, int height)
{
    // Drawn on a 120 x 160 plan, scaled to the size asked for.
    const auto x = [width](int at) { return at * width / 120; };
    // Multiplied before dividing, as these are integers: at height 320, y(50) is 50 * 320 / 160 =
    // 100, while 50 / 160 first would give 0.
    const auto y = [height](int at) { return at * height / 160; };
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(210, 170, 140));
    QPainter painter(&image);
    painter.setBrush(QColor(60, 40, 30));
    painter.drawEllipse(x(35), y(50), x(12), y(8));
    painter.drawEllipse(x(73), y(50), x(12), y(8));
    painter.drawLine(x(45), y(115), x(75), y(115));
    painter.end();
    return encoded(image);
}

bool write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace TestPictures

/*
 * Builds a set of labelled JPEGs from a few source pictures, each with a true or false flag and,
 * for some, a word such as "no_face". make() first walks a grid of crops, borders, light, tilt and
 * quality over the one-face picture and keeps a sample of it, then adds fixed cases that are
 * changed in one chosen way. The helpers each return a new image or the unchanged source, so they
 * chain freely and one base crop can serve several cases. Encoding comes last, and the EXIF
 * segment is put into the finished bytes.
 */
#include "bench/PhotoVariants.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTransform>

namespace {

// Where the face sits in face-one.jpg (the detector's box).
const QRect kFace(179, 83, 88, 88);

// Multiplies each channel and clamps it: at 1.15 a 235 becomes 255, at 0.22 a 200 becomes 44.
// RGB32 is needed because the loop treats a line as QRgb values. Writing through scanLine detaches
// the copy, so `source` stays as it was.
QImage brightness(const QImage& source, double factor)
{
    QImage image = source.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const auto c = [&](int v) { return std::clamp(int(v * factor), 0, 255); };
            line[x] = qRgb(c(qRed(line[x])), c(qGreen(line[x])), c(qBlue(line[x])));
        }
    }
    return image;
}

// Keeps the picture's size: corners turned outwards are cut off and the gaps are white. The
// painter applies the last transform first, so the image centre moves to the origin, is turned and
// moves back; in another order it would turn about the top left corner.
QImage rotated(const QImage& source, double degrees)
{
    if (degrees == 0)
        return source;
    QImage out(source.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(source.width() / 2.0, source.height() / 2.0);
    painter.rotate(degrees);
    painter.translate(-source.width() / 2.0, -source.height() / 2.0);
    painter.drawImage(0, 0, source);
    return out;
}

QImage padded(const QImage& source, int border)
{
    if (border == 0)
        return source;
    QImage out(source.width() + 2 * border, source.height() + 2 * border, QImage::Format_RGB32);
    out.fill(QColor(235, 235, 235));
    QPainter(&out).drawImage(border, border, source);
    return out;
}

// Head and shoulders of the one face, `widthFaces` face widths wide, scaled by `scale`.
QImage headAndShoulders(const QImage& source, double scale, double widthFaces)
{
    // For scale 1.5 and 2.6 faces the face is 132 pixels and the crop 343 wide and 428 high,
    // starting at 161, 45 if nothing is clamped. The crop begins 0.6 of a face above the box to
    // take in the hair. The scaled picture must be at least as wide as the crop, because clamp
    // needs an upper bound of 0 or more.
    const QImage big = source.scaled(int(source.width() * scale), int(source.height() * scale), Qt::IgnoreAspectRatio,
                                     Qt::SmoothTransformation);
    const double face = kFace.width() * scale;
    const int width = int(face * widthFaces);
    const int height = std::min(big.height(), int(width * 1.25));
    const int left = std::clamp(int(kFace.center().x() * scale - width / 2.0), 0, big.width() - width);
    const int top = std::clamp(int(kFace.top() * scale - face * 0.6), 0, big.height() - height);
    return big.copy(left, top, width, height);
}

// Shrinking to an eighth throws away fine detail and enlarging can't bring it back, while the size
// and the face's place stay the same. Both sides must be at least 8 pixels.
QImage blurred(const QImage& source)
{
    return source.scaled(source.width() / 8, source.height() / 8, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .scaled(source.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

namespace PhotoVariants {

QByteArray jpeg(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

// Expects bytes that begin with the two-byte JPEG start marker; the segment goes right after it.
// Lengths are passed to QByteArray explicitly because the literals contain zero bytes, where a
// plain string would end.
QByteArray withOrientation(const QByteArray& jpegBytes, int orientation)
{
    // APP1 "Exif": a little-endian TIFF header and one IFD entry, tag 0x0112 (orientation), SHORT, count 1.
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    tiff += QByteArray("\x01\0", 2);  // one entry
    tiff += QByteArray("\x12\x01\x03\0\x01\0\0\0", 8);
    // The value is the first of the entry's four value bytes, and the three zeros after it fill
    // the field.
    tiff += char(orientation);
    tiff += QByteArray("\0\0\0", 3);
    tiff += QByteArray("\0\0\0\0", 4);  // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // The length counts its own two bytes but not the marker: 6 + 26 bytes of payload give 34. It
    // is written high byte first, as JPEG requires, although the TIFF part is little-endian.
    const int length = int(payload.size()) + 2;
    QByteArray segment("\xFF\xE1", 2);
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    segment += payload;
    return jpegBytes.left(2) + segment + jpegBytes.mid(2);
}

QList<PhotoVariant> make(const QString& pictures, int step)
{
    const auto load = [&](const char* name) { return QImage(pictures + QLatin1Char('/') + QLatin1String(name)); };
    const QImage one = load("face-one.jpg");
    QList<PhotoVariant> set;
    int n = 0;
    for (double scale : {1.2, 1.4, 1.6, 1.8})
        for (double width : {2.2, 2.6, 3.0})
            for (int border : {0, 24})
                for (double light : {0.85, 1.0, 1.15})
                    for (double turn : {-5.0, 0.0, 5.0})
                        for (int quality : {70, 85, 95}) {
                            // The grid has 4 × 3 × 2 × 3 × 3 × 3 = 648 combinations. Counting
                            // comes before the test, so skipped ones keep their number and cost no
                            // drawing: a step of 10 keeps 65 of them. `step` must not be 0.
                            if (n++ % step != 0)
                                continue;
                            // Padding comes before the light change, so the border darkens or
                            // brightens with the photo; turning comes last, so its corners stay
                            // white.
                            const QImage image =
                                rotated(brightness(padded(headAndShoulders(one, scale, width), border), light), turn);
                            set << PhotoVariant{QStringLiteral("one face ×%1, %2 faces wide, border %3, light %4, "
                                                               "%5°, quality %6")
                                                    .arg(scale)
                                                    .arg(width)
                                                    .arg(border)
                                                    .arg(light)
                                                    .arg(turn)
                                                    .arg(quality),
                                                jpeg(image, quality), true, QString()};
                        }
    const QImage good = headAndShoulders(one, 1.5, 2.6);
    set << PhotoVariant{QStringLiteral("whole picture ×1.8"),
                        jpeg(one.scaled(921, 921, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)), true,
                        QStringLiteral("cropped")};
    // Turned 270° clockwise here; orientation 6 asks the reader for another 90°, which brings the
    // picture upright.
    QImage sideways = good.transformed(QTransform().rotate(270));
    set << PhotoVariant{QStringLiteral("stored sideways, EXIF orientation 6"), withOrientation(jpeg(sideways), 6), true,
                        QStringLiteral("rotated")};
    for (double scale : {0.8, 1.0, 1.25, 1.5}) {
        const auto sized = [&](const QImage& image) {
            return jpeg(image.scaled(int(image.width() * scale), int(image.height() * scale), Qt::IgnoreAspectRatio,
                                     Qt::SmoothTransformation));
        };
        const QString times = QStringLiteral(" ×%1").arg(scale);
        set << PhotoVariant{QStringLiteral("two faces") + times, sized(load("face-two.jpg")), false,
                            QStringLiteral("several_faces")};
        set << PhotoVariant{QStringLiteral("no face") + times, sized(load("face-none.jpg")), false,
                            QStringLiteral("no_face")};
        set << PhotoVariant{QStringLiteral("a cat") + times, sized(load("cat-no-person.jpg")), false,
                            QStringLiteral("no_face")};
    }
    // At scale 1.0 the face stays 88 pixels wide, below the 105 or so of the smallest grid scale,
    // 1.2.
    for (double width : {2.4, 3.0})
        set << PhotoVariant{QStringLiteral("one face at its own size, %1 faces wide").arg(width),
                            jpeg(headAndShoulders(one, 1.0, width)), false, QStringLiteral("eyes_too_close")};
    // Both scales lie within the grid's range and the crop width is one of its own, so the added
    // change is what sets these pictures apart. The factors go far past the grid's: 0.22 leaves
    // white at 56, 1.9 drives values from 135 up to 255, and the tilt is 24° against 5°.
    for (double scale : {1.3, 1.7}) {
        const QImage base = headAndShoulders(one, scale, 2.6);
        const QString times = QStringLiteral(" ×%1").arg(scale);
        set << PhotoVariant{QStringLiteral("blurred") + times, jpeg(blurred(base)), false, QStringLiteral("blurred")};
        set << PhotoVariant{QStringLiteral("darkened") + times, jpeg(brightness(base, 0.22)), false,
                            QStringLiteral("too_dark")};
        set << PhotoVariant{QStringLiteral("overexposed") + times, jpeg(brightness(base, 1.9)), false,
                            QStringLiteral("too_bright")};
        set << PhotoVariant{QStringLiteral("tilted 24°") + times, jpeg(rotated(base, 24)), false,
                            QStringLiteral("pose")};
    }
    return set;
}

}  // namespace PhotoVariants

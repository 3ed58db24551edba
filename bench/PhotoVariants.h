#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QImage;

// A labelled set of photos made from the test pictures: head-and-shoulder crops of the one-face picture
// (scaled 1.2-1.8 ×, padded, ±15 % brightness, ±5° rotation, JPEG quality 70-95) that a gate should keep, and
// photos it should refuse — rescaled two-face, no-face and cat pictures, the one face at its own size (eyes
// about 45 px apart), blurred, darkened, overexposed and tilted copies — plus an EXIF-rotated copy to keep.
// Shared by bench/roster.sh and the gate's tests.
struct PhotoVariant {
    QString label;  // what was done, for messages
    QByteArray bytes;
    bool keep = false;  // a good photo of one person
    QString code;  // the reason the gate should give (refused) or its warning (kept); empty for a plain keep
};

namespace PhotoVariants {

// `pictures`: the folder of face-one.jpg and friends. `step` > 1 takes every step-th good variant.
QList<PhotoVariant> make(const QString& pictures, int step = 1);

QByteArray jpeg(const QImage& image, int quality = 90);

// `jpeg` with an EXIF orientation tag (1-8) after its start marker.
QByteArray withOrientation(const QByteArray& jpeg, int orientation);

}  // namespace PhotoVariants

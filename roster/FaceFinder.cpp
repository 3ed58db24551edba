#include "roster/FaceFinder.h"

#include <QImage>
#include <algorithm>
#include <cstring>
#include <dlib/image_processing/frontal_face_detector.h>

namespace {

constexpr int kDetectorFace = 80;

}  // namespace

namespace FaceFinder {

int detectorFaceSize()
{
    return kDetectorFace;
}

QList<QRect> faces(const QImage& grey, int smallestFace, double minScore)
{
    Q_ASSERT(grey.format() == QImage::Format_Grayscale8);
    if (grey.isNull())
        return {};
    // Building the detector from its compiled-in weights takes more than a second, a copy well under a
    // millisecond: built once, copied per thread (a detector is not to be shared between threads).
    static const dlib::frontal_face_detector prototype = dlib::get_frontal_face_detector();
    thread_local dlib::frontal_face_detector detector = prototype;
    const double scale = double(kDetectorFace) / std::max(smallestFace, 1);
    const QImage scaled = scale < 0.95 || scale > 1.05
        ? grey.scaled(std::max(1, int(grey.width() * scale)), std::max(1, int(grey.height() * scale)),
                      Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        : grey;
    dlib::array2d<unsigned char> pixels(scaled.height(), scaled.width());
    for (int y = 0; y < scaled.height(); ++y)
        std::memcpy(&pixels[y][0], scaled.constScanLine(y), size_t(scaled.width()));
    const double back = double(grey.width()) / scaled.width();
    std::vector<dlib::rect_detection> detections;
    detector(pixels, detections, 0.0);
    QList<QRect> found;
    for (const dlib::rect_detection& d : detections) {
        if (d.detection_confidence < minScore)
            continue;
        const dlib::rectangle& r = d.rect;
        found << QRect(int(r.left() * back), int(r.top() * back), int(r.width() * back), int(r.height() * back));
    }
    return found;
}

}  // namespace FaceFinder

#include "roster/FaceFinder.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlib/image_processing/frontal_face_detector.h>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <string_view>

// The detector's weights in dlib's plain serialized form (FaceWeights.cpp, made at build time).
extern const unsigned char kFaceWeights[];
extern const std::size_t kFaceWeightsSize;

namespace {

constexpr int kDetectorFace = 80;
// 2048 × 2048: a face of 80 pixels in that copy is 1/25 of its width.
constexpr qint64 kMaxDetectorPixels = 2048 * 2048;
// dlib's HOG features per pixel of the detector's copy, over its pyramid of 5/6 steps, with the copies of the
// picture it scales (measured: about 11 bytes per pixel).
constexpr qint64 kDetectorBytesPerPixel = 12;
// A copy of at most this many pixels leaves its features with the detector for the next picture.
constexpr qint64 kKeptFeaturesPixels = 512 * 1024;

double scaleFor(QSize picture, int smallestFace)
{
    double scale = double(kDetectorFace) / std::max(smallestFace, 1);
    const double pixels = double(picture.width()) * picture.height() * scale * scale;
    if (pixels > double(kMaxDetectorPixels))
        scale *= std::sqrt(double(kMaxDetectorPixels) / pixels);
    return scale > 0.95 && scale < 1.05 ? 1.0 : scale;  // near enough: not scaled at all
}

std::string_view plainWeights()
{
    return std::string_view(reinterpret_cast<const char*>(kFaceWeights), kFaceWeightsSize);
}

// dlib's own get_frontal_face_detector() decodes a compressed copy of the weights, which takes seconds while
// every check waits for it; the plain form made from it at build time reads in milliseconds.
dlib::frontal_face_detector readDetector()
{
    dlib::frontal_face_detector detector;
    std::istringstream in{std::string(plainWeights())};
    dlib::deserialize(detector, in);
    return detector;
}

}  // namespace

namespace FaceFinder {

int detectorFaceSize()
{
    return kDetectorFace;
}

qint64 maxDetectorPixels()
{
    return kMaxDetectorPixels;
}

qint64 workingBytes(QSize picture, int smallestFace)
{
    const double scale = scaleFor(picture, smallestFace);
    const auto pixels = qint64(double(picture.width()) * picture.height() * scale * scale);
    return pixels * kDetectorBytesPerPixel;
}

QList<QRect> faces(const QImage& grey, const Search& search)
{
    Q_ASSERT(grey.format() == QImage::Format_Grayscale8);
    if (grey.isNull())
        return {};
    // Built once, copied per thread (a detector is not to be shared between threads).
    static const dlib::frontal_face_detector prototype = readDetector();
    thread_local auto detector = std::make_unique<dlib::frontal_face_detector>(prototype);
    const double scale = scaleFor(grey.size(), search.smallestFace);
    const int width = scale == 1.0 ? grey.width() : std::max(1, int(grey.width() * scale));
    const int height = scale == 1.0 ? grey.height() : std::max(1, int(grey.height() * scale));
    // Straight into dlib's own image: the scaled copy is the only one.
    dlib::array2d<unsigned char> pixels(height, width);
    const cv::Mat source(grey.height(), grey.width(), CV_8UC1, const_cast<uchar*>(grey.constBits()),
                         size_t(grey.bytesPerLine()));
    cv::Mat target(height, width, CV_8UC1, &pixels[0][0], size_t(pixels.width_step()));
    if (scale == 1.0)
        source.copyTo(target);
    else
        cv::resize(source, target, target.size(), 0, 0, scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    if (search.equalise)
        cv::equalizeHist(target, target);
    const double back = double(grey.width()) / width;
    std::vector<dlib::rect_detection> detections;
    (*detector)(pixels, detections, 0.0);
    // The detector keeps the HOG features of its last picture (about 8 bytes a pixel) to reuse their storage:
    // after a large one, a fresh copy lets them go instead of holding them in this thread until its next call.
    if (qint64(width) * height > kKeptFeaturesPixels)
        detector = std::make_unique<dlib::frontal_face_detector>(prototype);
    QList<QRect> found;
    for (const dlib::rect_detection& d : detections) {
        if (d.detection_confidence < search.minScore)
            continue;
        const dlib::rectangle& r = d.rect;
        found << QRect(int(r.left() * back), int(r.top() * back), int(r.width() * back), int(r.height() * back));
    }
    return found;
}

}  // namespace FaceFinder

#include "roster/PhotoMeasures.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

namespace {

// Eye centres sit about half a face box apart; the estimate when the eyes are not found.
constexpr double kEyesPerFaceWidth = 0.5;
// The eyes are looked for in the face scaled to this width, from a fifth to half of it, in steps of 1.2: the
// same search for every face size, and a small one. At this width the smallest eye looked for is the cascade's
// own window (20 pixels), so its first scale is the picture as it is; a wider copy only adds windows to scan.
constexpr int kEyeSearchWidth = 100;
constexpr double kEyeScaleStep = 1.2;
// Sharpness is judged as if the face were this bright (mean luminance): the Laplacian of a face darkened to a
// quarter is a sixteenth, which is darkness and not blur. Brighter faces are taken as they are.
constexpr double kSharpnessBrightness = 128;
constexpr double kMostBrightening = 16;

cv::Mat view(const QImage& grey)
{
    return cv::Mat(grey.height(), grey.width(), CV_8UC1, const_cast<uchar*>(grey.constBits()),
                   size_t(grey.bytesPerLine()));
}

cv::Rect rect(const QRect& r)
{
    return cv::Rect(r.x(), r.y(), r.width(), r.height());
}

double degrees(double radians)
{
    return radians * 180.0 / std::numbers::pi;
}

cv::CascadeClassifier* eyeClassifier(const QString& path)
{
    // A classifier is not to be shared between threads; each thread loads the cascade once.
    thread_local std::map<QString, std::unique_ptr<cv::CascadeClassifier>> classifiers;
    auto& classifier = classifiers[path];
    if (!classifier) {
        classifier = std::make_unique<cv::CascadeClassifier>();
        classifier->load(path.toStdString());  // left empty when the file cannot be read
    }
    return classifier->empty() ? nullptr : classifier.get();
}

}  // namespace

void PhotoMeasures::measureRegion(const QImage& grey, const QRect& region, PhotoMeasures* out)
{
    const cv::Rect area = rect(region) & cv::Rect(0, 0, grey.width(), grey.height());
    if (area.empty())
        return;
    const cv::Mat part = view(grey)(area);
    // Scaled to one size, so the variance of the Laplacian does not depend on how many pixels the face has.
    cv::Mat fixed;
    cv::resize(part, fixed, cv::Size(128, 128), 0, 0, part.cols > 128 ? cv::INTER_AREA : cv::INTER_LINEAR);
    cv::Mat laplacian;
    cv::Laplacian(fixed, laplacian, CV_64F);
    cv::Scalar mean, deviation;
    cv::meanStdDev(laplacian, mean, deviation);
    out->brightness = cv::mean(part)[0];
    // The Laplacian is linear: brightening the face by `gain` multiplies its variance by gain².
    const double gain = std::clamp(kSharpnessBrightness / std::max(out->brightness, 1.0), 1.0, kMostBrightening);
    out->sharpness = deviation[0] * deviation[0] * gain * gain;
    const int clipped = cv::countNonZero(part <= 8) + cv::countNonZero(part >= 247);
    out->clippedPercent = 100.0 * clipped / double(area.area());
}

bool PhotoMeasures::measureFace(const QImage& grey, const QRect& face, const QString& eyeCascade, PhotoMeasures* out)
{
    out->face = face;
    out->eyeDistance = face.width() * kEyesPerFaceWidth;
    measureRegion(grey, face, out);
    cv::CascadeClassifier* classifier = eyeClassifier(eyeCascade);
    if (!classifier)
        return false;
    const cv::Rect upper = cv::Rect(face.x(), face.y(), face.width(), face.height() / 2 + face.height() / 10) &
        cv::Rect(0, 0, grey.width(), grey.height());
    if (upper.empty())
        return true;
    const double zoom = double(kEyeSearchWidth) / std::max(face.width(), 1);
    cv::Mat region;
    const cv::Size zoomed(std::max(1, int(std::lround(upper.width * zoom))),
                          std::max(1, int(std::lround(upper.height * zoom))));
    cv::resize(view(grey)(upper), region, zoomed, 0, 0, zoom < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    std::vector<cv::Rect> found;
    classifier->detectMultiScale(region, found, kEyeScaleStep, 3, 0, cv::Size(kEyeSearchWidth / 5, kEyeSearchWidth / 5),
                                 cv::Size(kEyeSearchWidth / 2, kEyeSearchWidth / 2));
    // The largest candidate on each side of the face's middle.
    const double middle = face.width() / 2.0;
    std::optional<cv::Rect> left, right;
    for (const cv::Rect& e : found) {
        const double x = (e.x + e.width / 2.0) / zoom;
        auto& side = x < middle ? left : right;
        if (!side || e.area() > side->area())
            side = e;
    }
    if (!left || !right)
        return true;
    const auto centre = [&](const cv::Rect& e) {
        return QPointF(upper.x + (e.x + e.width / 2.0) / zoom, upper.y + (e.y + e.height / 2.0) / zoom);
    };
    out->eyesFound = true;
    out->leftEye = centre(*left);
    out->rightEye = centre(*right);
    const QPointF line = out->rightEye - out->leftEye;
    out->eyeDistance = std::hypot(line.x(), line.y());
    out->roll = degrees(std::atan2(line.y(), line.x()));
    // A head turned sideways moves the eyes' midpoint off the middle of the frontal face box.
    const double offset = ((out->leftEye.x() + out->rightEye.x()) / 2 - (face.x() + middle)) / middle;
    out->yaw = degrees(std::asin(std::clamp(offset, -1.0, 1.0)));
    return true;
}

#include "roster/PhotoMeasures.h"

#include <QImage>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

namespace {

// Eye centres sit about half a face box apart; the estimate when the eyes are not found.
constexpr double kEyesPerFaceWidth = 0.5;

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
    out->sharpness = deviation[0] * deviation[0];
    out->brightness = cv::mean(part)[0];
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
    std::vector<cv::Rect> found;
    const int smallest = std::max(8, face.width() / 8);
    classifier->detectMultiScale(view(grey)(upper), found, 1.1, 3, 0, cv::Size(smallest, smallest),
                                 cv::Size(face.width() / 2, face.width() / 2));
    // The largest candidate on each side of the face's middle.
    const double middle = face.width() / 2.0;
    std::optional<cv::Rect> left, right;
    for (const cv::Rect& e : found) {
        const double x = e.x + e.width / 2.0;
        auto& side = x < middle ? left : right;
        if (!side || e.area() > side->area())
            side = e;
    }
    if (!left || !right)
        return true;
    const auto centre = [&](const cv::Rect& e) {
        return QPointF(upper.x + e.x + e.width / 2.0, upper.y + e.y + e.height / 2.0);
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

QImage PhotoMeasures::equalised(const QImage& grey)
{
    QImage result(grey.size(), QImage::Format_Grayscale8);
    cv::Mat target = view(result);
    cv::equalizeHist(view(grey), target);
    return result;
}

#include "roster/PhotoCheck.h"

#include "base/AppSettings.h"
#include "client/PhotoResize.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QRect>
#include <QtConcurrent/QtConcurrentMap>
#include <map>
#include <memory>
#include <mutex>
#include <opencv2/core/utility.hpp>
#include <opencv2/objdetect.hpp>

namespace {

QString sizeText(QSize size)
{
    return QStringLiteral("%1×%2").arg(size.width()).arg(size.height());
}

QString kilobytes(qint64 bytes)
{
    return QString::number((bytes + 1023) / 1024);
}

}  // namespace

PhotoCheckLimits PhotoCheckLimits::fromSettings()
{
    PhotoCheckLimits limits;
    limits.minSide = AppSettings::integer(QStringLiteral("roster_photo_min_side"));
    limits.maxBytes = qint64(AppSettings::integer(QStringLiteral("roster_photo_max_kb"))) * 1024;
    limits.cascadePath = AppSettings::text(QStringLiteral("roster_face_cascade"));
    return limits;
}

PhotoCheck::PhotoCheck(PhotoCheckLimits limits)
    : m_limits(std::move(limits))
{
    // The checks run side by side, one photo per core; OpenCV's own threads inside each would only compete.
    static std::once_flag single;
    std::call_once(single, [] { cv::setNumThreads(1); });
}

QList<QRect> PhotoCheck::detectFaces(const QImage& image, const QString& cascadePath, bool* loaded)
{
    // A classifier is not to be shared between threads; each thread loads the cascade once.
    thread_local std::map<QString, std::unique_ptr<cv::CascadeClassifier>> classifiers;
    auto& classifier = classifiers[cascadePath];
    if (!classifier) {
        classifier = std::make_unique<cv::CascadeClassifier>();
        classifier->load(cascadePath.toStdString());  // left empty when the file cannot be read
    }
    *loaded = !classifier->empty();
    if (!*loaded)
        return {};
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const cv::Mat view(grey.height(), grey.width(), CV_8UC1, const_cast<uchar*>(grey.constBits()),
                       size_t(grey.bytesPerLine()));
    std::vector<cv::Rect> found;
    classifier->detectMultiScale(view, found, 1.1, 5);
    QList<QRect> faces;
    for (const cv::Rect& r : found)
        faces << QRect(r.x, r.y, r.width, r.height);
    return faces;
}

PhotoVerdict PhotoCheck::check(const QByteArray& bytes) const
{
    PhotoVerdict verdict;
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format().toLower();
    if (format.isEmpty()) {
        verdict.notes << RosterNote{RosterNote::PhotoUnreadable, reader.errorString()};
        return verdict;
    }
    if (format != "jpeg" && format != "jpg" && format != "png") {
        verdict.notes << RosterNote{RosterNote::PhotoNotJpegOrPng, QString::fromLatin1(format)};
        return verdict;
    }
    QImage image = reader.read();
    if (image.isNull()) {
        verdict.notes << RosterNote{RosterNote::PhotoUnreadable, reader.errorString()};
        return verdict;
    }
    verdict.size = image.size();
    verdict.bytes = bytes;
    if (image.width() < m_limits.minSide || image.height() < m_limits.minSide) {
        verdict.notes << RosterNote{RosterNote::PhotoTooSmall, sizeText(image.size())};
        return verdict;
    }
    if (bytes.size() > m_limits.maxBytes) {
        // The cloud upload's rule: landscape at most 640 wide, portrait at most 480 high, then JPEG.
        const QSize target = PhotoResize::targetSize(image.size());
        if (target != image.size())
            image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        QByteArray shrunk;
        QBuffer out(&shrunk);
        out.open(QIODevice::WriteOnly);
        if (image.isNull() || !image.save(&out, "JPEG") || shrunk.size() > m_limits.maxBytes) {
            verdict.notes << RosterNote{RosterNote::PhotoTooLarge, kilobytes(shrunk.size())};
            return verdict;
        }
        verdict.notes << RosterNote{
            RosterNote::PhotoShrunk,
            QStringLiteral("%1 KB→%2 KB, %3").arg(kilobytes(bytes.size()), kilobytes(shrunk.size()), sizeText(target))};
        verdict.bytes = shrunk;
        verdict.size = image.size();
    }
    bool loaded = false;
    const QList<QRect> faces = detectFaces(image, m_limits.cascadePath, &loaded);
    verdict.faces = int(faces.size());
    if (!loaded)
        verdict.notes << RosterNote{RosterNote::DetectorMissing, m_limits.cascadePath};
    else if (faces.isEmpty())
        verdict.notes << RosterNote{RosterNote::NoFace, {}};
    else if (faces.size() > 1)
        verdict.notes << RosterNote{RosterNote::SeveralFaces, QString::number(faces.size())};
    else if (faces.first().width() * 6 < image.width())
        verdict.notes << RosterNote{RosterNote::FaceTooSmall,
                                    QStringLiteral("%1 px/%2 px").arg(faces.first().width()).arg(image.width())};
    bool rejected = false;
    for (const RosterNote& note : verdict.notes)
        rejected = rejected || !note.isWarning();
    verdict.state = rejected ? CheckState::Rejected : verdict.notes.isEmpty() ? CheckState::Ok : CheckState::Warning;
    return verdict;
}

QList<PhotoVerdict> PhotoCheck::checkAll(const QList<QByteArray>& photos) const
{
    return QtConcurrent::blockingMapped<QList<PhotoVerdict>>(photos,
                                                             [this](const QByteArray& bytes) { return check(bytes); });
}

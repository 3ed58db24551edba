#include "roster/PhotoCheck.h"

#include "base/WorkerPool.h"
#include "client/PhotoResize.h"
#include "roster/FaceFinder.h"
#include "roster/PhotoDecoder.h"
#include "roster/PhotoFile.h"
#include "roster/PixelBudget.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QHash>
#include <QImage>
#include <QThread>
#include <algorithm>
#include <cmath>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <mutex>
#include <opencv2/core/utility.hpp>
#include <optional>

namespace {

// A face box is about twice the distance between the eyes; faces a little smaller than the smallest the
// profile accepts are still looked for, so that measuring (not the detector's size) decides.
constexpr double kFacePerEyeDistance = 2.0 * 0.8;
constexpr double kLookCloser = 0.8;

QString sizeText(QSize size)
{
    return QStringLiteral("%1×%2").arg(size.width()).arg(size.height());
}

QString kilobytes(qint64 bytes)
{
    return QString::number((bytes + 1023) / 1024);
}

QString number(double value)
{
    return QString::number(value, 'f', 0);
}

QByteArray jpeg(const QImage& image)
{
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    if (!image.save(&out, "JPEG", 92))
        return {};
    return bytes;
}

// Head and shoulders around `face`: the face about 40 % of the width, portrait 4:5, inside the picture.
QRect headAndShoulders(const QRect& face, QSize picture)
{
    const int width = std::min(picture.width(), int(face.width() * 2.4));
    const int height = std::min(picture.height(), int(width * 1.25));
    int left = face.center().x() - width / 2;
    int top = face.top() - int(face.height() * 0.6);
    left = std::clamp(left, 0, picture.width() - width);
    top = std::clamp(top, 0, picture.height() - height);
    return QRect(left, top, width, height);
}

// The checks run side by side, one photo per core.
int checkThreads()
{
    return std::max(1, QThread::idealThreadCount());
}

void settle(PhotoVerdict& verdict)
{
    verdict.state = checkStateOf(verdict.notes);
}

// Qt's JPEG writer and the shrunk copy, at most 640 × 480 in colour.
constexpr qint64 kEncoderBytes = 4 * 640 * 480;
// After a check that held more than this, the allocator hands its free memory back to the system at once.
constexpr qint64 kGiveBackAbove = 32 * 1024 * 1024;

void giveBack(qint64 held)
{
#ifdef __GLIBC__
    if (held > kGiveBackAbove)
        malloc_trim(0);
#else
    Q_UNUSED(held);
#endif
}

}  // namespace

struct PhotoCheck::Cache {
    std::mutex mutex;
    QHash<QString, PhotoVerdict> verdicts;  // by SHA-256; bytes kept only when changed
};

PhotoCheck::PhotoCheck(PhotoProfile profile)
    : m_profile(std::move(profile))
    , m_cache(std::make_shared<Cache>())
{
    // The checks run side by side, one photo per core; OpenCV's own threads inside each would only compete.
    static std::once_flag single;
    std::call_once(single, [] { cv::setNumThreads(1); });
}

PhotoVerdict PhotoCheck::check(const QByteArray& bytes) const
{
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    {
        std::lock_guard lock(m_cache->mutex);
        const auto it = m_cache->verdicts.constFind(hash);
        if (it != m_cache->verdicts.constEnd()) {
            PhotoVerdict verdict = *it;
            if (!verdict.changed && verdict.state != CheckState::Rejected)
                verdict.bytes = bytes;
            return verdict;
        }
    }
    PhotoVerdict verdict = judge(bytes);
    verdict.sha256 = hash;
    PhotoVerdict kept = verdict;
    if (!kept.changed)
        kept.bytes.clear();
    std::lock_guard lock(m_cache->mutex);
    m_cache->verdicts.insert(hash, kept);
    return verdict;
}

PhotoVerdict PhotoCheck::checkFile(const QString& path, const QString& folder, const Keep& keep) const
{
    const PhotoFile::Result file = PhotoFile::read(path, folder, m_profile.maxFileBytes);
    if (!file.bytes) {
        PhotoVerdict verdict;
        switch (file.fault) {
        case PhotoFile::Fault::NotRegular:
        case PhotoFile::Fault::OutsideFolder:
            verdict.notes << RosterNote{RosterNote::NotARegularFile, file.detail};
            break;
        case PhotoFile::Fault::TooLarge:
            verdict.notes << RosterNote{RosterNote::PhotoFileTooLarge, file.detail};
            break;
        case PhotoFile::Fault::CannotOpen:
        case PhotoFile::Fault::None:
            verdict.notes << RosterNote{RosterNote::PhotoUnreadable, file.detail};
            break;
        }
        return verdict;
    }
    PhotoVerdict verdict = check(*file.bytes);
    if (keep && verdict.state != CheckState::Rejected)
        verdict.kept = keep(verdict.changed ? verdict.bytes : *file.bytes);
    if (!verdict.changed)
        verdict.bytes.clear();
    return verdict;
}

QList<PhotoVerdict> PhotoCheck::checkAll(const QList<QByteArray>& photos) const
{
    QList<PhotoVerdict> verdicts;
    verdicts.reserve(photos.size());
    WorkerPool<PhotoVerdict>::map(
        checkThreads(), photos, [this](const QByteArray& bytes, std::stop_token) { return check(bytes); },
        [&verdicts](PhotoVerdict&& verdict) { verdicts << std::move(verdict); });
    return verdicts;
}

QList<PhotoVerdict> PhotoCheck::checkFiles(const QStringList& paths, const QString& folder, const Keep& keep) const
{
    QList<PhotoVerdict> verdicts;
    verdicts.reserve(paths.size());
    WorkerPool<PhotoVerdict>::map(
        checkThreads(), paths,
        [this, &folder, &keep](const QString& path, std::stop_token) { return checkFile(path, folder, keep); },
        [&verdicts](PhotoVerdict&& verdict) { verdicts << std::move(verdict); });
    return verdicts;
}

PhotoVerdict PhotoCheck::judge(const QByteArray& bytes) const
{
    const PhotoProfile& p = m_profile;
    PhotoVerdict verdict;
    const PhotoDecoder::Header header = PhotoDecoder::header(bytes);
    if (header.kind == PhotoDecoder::Header::NotAnImage) {
        verdict.notes << RosterNote{RosterNote::PhotoUnreadable, QStringLiteral("not a picture")};
        return verdict;
    }
    if (header.kind == PhotoDecoder::Header::OtherFormat) {
        verdict.notes << RosterNote{RosterNote::PhotoNotJpegOrPng, QString::fromLatin1(header.format)};
        return verdict;
    }
    const qint64 pixels = qint64(header.size.width()) * header.size.height();
    if (pixels > p.maxPixels) {
        verdict.notes << RosterNote{RosterNote::TooManyPixels, sizeText(header.size)};
        return verdict;
    }
    // Bounded by the eyes, not by the face's share: a face too small for its picture is still named as such.
    const int smallestFace = int(p.minEyeDistance * kFacePerEyeDistance);
    // Everything the check holds at once, in bytes: the grey picture and its turned or cropped copy, with the
    // detector's scaled copy and features.
    const qint64 checking = 2 * pixels + FaceFinder::workingBytes(header.uprightSize(), smallestFace);
    std::optional<PixelBudget::Lease> lease(std::in_place, PixelBudget::shared(), checking);
    QRect crop;
    judgeGrey(bytes, header, smallestFace, &verdict, &crop);
    giveBack(checking);
    lease.reset();
    if (verdict.state == CheckState::Rejected)
        return verdict;

    // What goes to the terminal: upright and cropped as judged, then small enough for it. The colour picture
    // is decoded only now, for the photos that pass and change; the grey one is gone by then.
    verdict.bytes = bytes;
    if (header.transformation == 0 && crop.isNull() && bytes.size() <= p.maxBytes)
        return verdict;
    // Its colour copy, turned, cropped and shrunk: three bytes a pixel, at most twice at once.
    const qint64 encoding = 6 * pixels + kEncoderBytes;
    lease.emplace(PixelBudget::shared(), encoding);
    encode(bytes, header, crop, &verdict);
    giveBack(encoding);
    lease.reset();
    return verdict;
}

void PhotoCheck::judgeGrey(const QByteArray& bytes, const PhotoDecoder::Header& header, int smallestFace,
                           PhotoVerdict* out, QRect* crop) const
{
    const PhotoProfile& p = m_profile;
    PhotoVerdict& verdict = *out;
    PhotoDecoder::Decoded decoded = PhotoDecoder::decode(bytes, header, PhotoDecoder::Pixels::Grey);
    if (decoded.image.isNull()) {
        const QString detail = decoded.warning.isEmpty()
            ? QString::fromLatin1(header.format)
            : QStringLiteral("%1: %2").arg(QString::fromLatin1(header.format), decoded.warning);
        verdict.notes << RosterNote{decoded.cut ? RosterNote::PhotoTruncated : RosterNote::PhotoUnreadable, detail};
        settle(verdict);
        return;
    }
    QImage grey = std::move(decoded.image);
    if (header.transformation != 0)
        verdict.notes << RosterNote{RosterNote::PhotoRotated, QString::number(header.orientation)};
    verdict.size = grey.size();
    if (grey.width() < p.minSide || grey.height() < p.minSide) {
        verdict.notes << RosterNote{RosterNote::PhotoTooSmall, sizeText(grey.size())};
        settle(verdict);
        return;
    }

    PhotoMeasures& m = verdict.measures;
    // First at the scale where the smallest face that can pass meets the detector's window; only a photo
    // without such a face is searched again for smaller ones, so that measuring names what is wrong with them.
    const int passingFace = int(p.minEyeDistance * kFacePerEyeDistance / kLookCloser);
    QList<QRect> faces = FaceFinder::faces(grey, FaceFinder::Search{.smallestFace = passingFace});
    if (faces.isEmpty())
        faces = FaceFinder::faces(grey, FaceFinder::Search{.smallestFace = smallestFace});
    if (faces.isEmpty()) {
        PhotoMeasures::measureRegion(grey, grey.rect(), &m);
        // A dark or washed-out face is there to be named as such, not as missing: a second look, stretched.
        if (m.brightness < p.minBrightness || m.brightness > p.maxBrightness || m.clippedPercent > p.maxClippedPercent)
            faces = FaceFinder::faces(grey, FaceFinder::Search{.smallestFace = smallestFace, .equalise = true});
    }
    m.faces = int(faces.size());
    m.size = grey.size();
    if (faces.isEmpty()) {
        verdict.notes << RosterNote{RosterNote::NoFace, {}};
        if (m.brightness < p.minBrightness)
            verdict.notes << RosterNote{RosterNote::TooDark,
                                        QStringLiteral("%1/%2").arg(number(m.brightness)).arg(p.minBrightness)};
        else if (m.brightness > p.maxBrightness || (m.clippedPercent > p.maxClippedPercent && m.brightness >= 128))
            verdict.notes << RosterNote{RosterNote::TooBright,
                                        QStringLiteral("%1/%2").arg(number(m.brightness)).arg(p.maxBrightness)};
        settle(verdict);
        return;
    }
    if (faces.size() > 1) {
        verdict.notes << RosterNote{RosterNote::SeveralFaces, QString::number(faces.size())};
        settle(verdict);
        return;
    }

    QRect face = faces.first() & grey.rect();
    if (p.cropBelowPercent > 0 && face.width() * 100 < grey.width() * p.cropBelowPercent) {
        const QRect around = headAndShoulders(face, grey.size());
        if (around.width() >= p.minSide && around.height() >= p.minSide && around.size() != grey.size()) {
            *crop = around;
            grey = grey.copy(around);
            face.translate(-around.topLeft());
            verdict.notes << RosterNote{RosterNote::PhotoCropped, sizeText(around.size())};
        }
    }
    m.size = grey.size();
    verdict.size = grey.size();
    if (!PhotoMeasures::measureFace(grey, face, p.eyeCascadePath, &m)) {
        verdict.notes << RosterNote{RosterNote::DetectorMissing, p.eyeCascadePath};
        settle(verdict);
        return;
    }
    if (face.width() * 100 < grey.width() * p.minFacePercent)
        verdict.notes << RosterNote{RosterNote::FaceTooSmall,
                                    QStringLiteral("%1 px/%2 px").arg(face.width()).arg(grey.width())};
    if (m.eyeDistance < p.minEyeDistance)
        verdict.notes << RosterNote{RosterNote::EyesTooClose,
                                    QStringLiteral("%1 px/%2 px").arg(number(m.eyeDistance)).arg(p.minEyeDistance)};
    const double pose = std::max(std::abs(m.roll.value_or(0)), std::abs(m.yaw.value_or(0)));
    if (pose > p.maxPoseDegrees)
        verdict.notes << RosterNote{RosterNote::PoseTooFar,
                                    QStringLiteral("%1°/%2°, %3°")
                                        .arg(number(m.roll.value_or(0)))
                                        .arg(number(m.yaw.value_or(0)))
                                        .arg(p.maxPoseDegrees)};
    if (m.sharpness < p.minSharpness)
        verdict.notes << RosterNote{RosterNote::Blurred,
                                    QStringLiteral("%1/%2").arg(number(m.sharpness)).arg(p.minSharpness)};
    const bool clipped = m.clippedPercent > p.maxClippedPercent;
    if (m.brightness < p.minBrightness || (clipped && m.brightness < 128))
        verdict.notes << RosterNote{RosterNote::TooDark,
                                    QStringLiteral("%1/%2").arg(number(m.brightness)).arg(p.minBrightness)};
    else if (m.brightness > p.maxBrightness || clipped)
        verdict.notes << RosterNote{RosterNote::TooBright,
                                    QStringLiteral("%1/%2, %3 %/%4 %")
                                        .arg(number(m.brightness))
                                        .arg(p.maxBrightness)
                                        .arg(number(m.clippedPercent))
                                        .arg(p.maxClippedPercent)};
    settle(verdict);
}

void PhotoCheck::encode(const QByteArray& bytes, const PhotoDecoder::Header& header, const QRect& crop,
                        PhotoVerdict* out) const
{
    const PhotoProfile& p = m_profile;
    PhotoVerdict& verdict = *out;
    PhotoDecoder::Decoded decoded = PhotoDecoder::decode(bytes, header, PhotoDecoder::Pixels::Colour);
    if (decoded.image.isNull()) {  // it decoded in grey a moment ago: the file cannot have changed, memory can
        verdict.notes << RosterNote{RosterNote::PhotoUnreadable, QString::fromLatin1(header.format)};
        verdict.bytes.clear();
        settle(verdict);
        return;
    }
    QImage image = crop.isNull() ? std::move(decoded.image) : decoded.image.copy(crop);
    decoded.image = QImage();
    verdict.size = image.size();
    if (header.transformation != 0 || !crop.isNull()) {
        verdict.bytes = jpeg(image);
        verdict.changed = true;
    }
    if (verdict.bytes.size() > p.maxBytes) {
        // The cloud upload's rule: landscape at most 640 wide, portrait at most 480 high, then JPEG.
        const QSize target = PhotoResize::targetSize(image.size());
        const QImage small =
            target == image.size() ? image : image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QByteArray shrunk = jpeg(small);
        if (shrunk.isEmpty() || shrunk.size() > p.maxBytes) {
            verdict.notes << RosterNote{RosterNote::PhotoTooLarge, kilobytes(shrunk.size())};
            verdict.bytes.clear();
            settle(verdict);
            return;
        }
        verdict.notes << RosterNote{
            RosterNote::PhotoShrunk,
            QStringLiteral("%1 KB→%2 KB, %3").arg(kilobytes(bytes.size()), kilobytes(shrunk.size()), sizeText(target))};
        verdict.bytes = shrunk;
        verdict.changed = true;
        verdict.size = target;
    }
    settle(verdict);
}

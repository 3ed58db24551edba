#pragma once

#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

class QImage;

// What the gate measured on a photo, in the pixels of the photo as checked (after orientation and cropping,
// before shrinking), so the window can draw it and show each value beside its threshold.
struct PhotoMeasures {
    QSize size;  // of the measured picture
    int faces = 0;
    QRect face;  // the one face, when there is one
    bool eyesFound = false;
    QPointF leftEye, rightEye;  // as seen in the picture
    double eyeDistance = 0;  // pixels; estimated from the face box when the eyes are not found
    std::optional<double> roll;  // degrees, from the eye line
    std::optional<double> yaw;  // degrees, from where the eyes sit in the face box
    double sharpness = 0;  // of the face brightened to a mean of 128 when darker
    double brightness = 0;  // mean luminance of the face (or the picture without one)
    double clippedPercent = 0;  // of the face at black or white

    // The eyes inside `face` by OpenCV's eye cascade, searched only in the face's upper half scaled to 100
    // pixels wide (the smallest eye looked for then has the cascade's own size); false when the cascade cannot be
    // loaded. Fills the eye, pose, sharpness and exposure values.
    static bool measureFace(const QImage& grey, const QRect& face, const QString& eyeCascade, PhotoMeasures* out);
    // Sharpness and exposure of a region without a face (the middle of the picture).
    static void measureRegion(const QImage& grey, const QRect& region, PhotoMeasures* out);
};

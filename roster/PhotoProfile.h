#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// What a photo must be before it goes to a terminal: one named set of thresholds and size limits per terminal
// model, so a site changes them in one place. Each value can still be set on its own (the setting beside it).
struct PhotoProfile {
    QString name = QStringLiteral("terminal");
    int minSide = 150;  // pixels, both sides (roster_photo_min_side)
    qint64 maxBytes = 300 * 1024;  // the terminal's size limit (roster_photo_max_kb)
    qint64 maxPixels = 24'000'000;  // width × height read from the header, before decoding (photo_max_pixels)
    qint64 maxFileBytes = 32 * 1024 * 1024;  // a larger file is not read at all (photo_max_file_kb)
    int minFacePercent = 20;  // face width against the photo's width (photo_min_face_percent)
    int cropBelowPercent = 33;  // a smaller face is cropped to head and shoulders; 0 never (photo_crop_below_percent)
    int minEyeDistance = 50;  // pixels between the eye centres (photo_min_eye_distance)
    int maxPoseDegrees = 15;  // roll, and yaw where it can be judged (photo_max_pose_degrees)
    int minSharpness = 25;  // Laplacian variance of the face scaled to 128 × 128 (photo_min_sharpness)
    int minBrightness = 60;  // mean luminance of the face, 0-255 (photo_min_brightness)
    int maxBrightness = 215;  // (photo_max_brightness)
    int maxClippedPercent = 35;  // share of the face at black or white (photo_max_clipped_percent)
    QString eyeCascadePath = QStringLiteral("/usr/share/opencv4/haarcascades/haarcascade_eye.xml");

    // The built-in profiles: "terminal" (the default), "strict" and "lenient".
    static QStringList names();
    // nullopt-free: an unknown name gives the default profile.
    static PhotoProfile named(const QString& name);
    // photo_profile and the settings of the single values.
    static PhotoProfile fromSettings();
};

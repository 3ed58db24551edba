#include "roster/PhotoProfile.h"

#include "base/AppSettings.h"

QStringList PhotoProfile::names()
{
    return {QStringLiteral("terminal"), QStringLiteral("strict"), QStringLiteral("lenient")};
}

PhotoProfile PhotoProfile::named(const QString& name)
{
    PhotoProfile profile;
    if (name == QLatin1String("strict")) {
        // Closer to the enrolment standards: a larger face, straighter, sharper.
        profile.name = name;
        profile.minSide = 300;
        profile.minFacePercent = 30;
        profile.minEyeDistance = 90;
        profile.maxPoseDegrees = 8;
        profile.minSharpness = 40;
        profile.maxClippedPercent = 20;
    } else if (name == QLatin1String("lenient")) {
        // For old photo sets that a site cannot take again.
        profile.name = name;
        profile.minFacePercent = 12;
        profile.minEyeDistance = 30;
        profile.maxPoseDegrees = 20;
        profile.minSharpness = 12;
        profile.minBrightness = 40;
        profile.maxBrightness = 230;
        profile.maxClippedPercent = 50;
    }
    return profile;
}

PhotoProfile PhotoProfile::fromSettings()
{
    PhotoProfile p = named(AppSettings::text(QStringLiteral("photo_profile"), QStringLiteral("terminal")));
    const auto value = [](const char* key, auto current) {
        return decltype(current)(AppSettings::integer(QLatin1String(key), int(current)));
    };
    p.minSide = value("roster_photo_min_side", p.minSide);
    p.maxBytes = qint64(value("roster_photo_max_kb", int(p.maxBytes / 1024))) * 1024;
    p.maxPixels = value("photo_max_pixels", int(p.maxPixels));
    p.maxFileBytes = qint64(value("photo_max_file_kb", int(p.maxFileBytes / 1024))) * 1024;
    p.minFacePercent = value("photo_min_face_percent", p.minFacePercent);
    p.cropBelowPercent = value("photo_crop_below_percent", p.cropBelowPercent);
    p.minEyeDistance = value("photo_min_eye_distance", p.minEyeDistance);
    p.maxPoseDegrees = value("photo_max_pose_degrees", p.maxPoseDegrees);
    p.minSharpness = value("photo_min_sharpness", p.minSharpness);
    p.minBrightness = value("photo_min_brightness", p.minBrightness);
    p.maxBrightness = value("photo_max_brightness", p.maxBrightness);
    p.maxClippedPercent = value("photo_max_clipped_percent", p.maxClippedPercent);
    p.eyeCascadePath = AppSettings::text(QStringLiteral("photo_eye_cascade"), p.eyeCascadePath);
    return p;
}

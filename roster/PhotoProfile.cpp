#include "roster/PhotoProfile.h"

#include "base/AppSettings.h"

namespace {

// The built-in profiles; what a profile leaves out is the terminal's value.
const PhotoProfile kProfiles[] = {
    {.name = QStringLiteral("terminal")},
    // Closer to the enrolment standards: a larger face, straighter, sharper.
    {.name = QStringLiteral("strict"),
     .minSide = 300,
     .minFacePercent = 30,
     .minEyeDistance = 90,
     .maxPoseDegrees = 8,
     .minSharpness = 40,
     .maxClippedPercent = 20},
    // For old photo sets that a site cannot take again.
    {.name = QStringLiteral("lenient"),
     .minFacePercent = 12,
     .minEyeDistance = 30,
     .maxPoseDegrees = 20,
     .minSharpness = 12,
     .minBrightness = 40,
     .maxBrightness = 230,
     .maxClippedPercent = 50},
};

}  // namespace

QStringList PhotoProfile::names()
{
    QStringList names;
    for (const PhotoProfile& profile : kProfiles)
        names << profile.name;
    return names;
}

PhotoProfile PhotoProfile::named(const QString& name)
{
    for (const PhotoProfile& profile : kProfiles)
        if (profile.name == name)
            return profile;
    return kProfiles[0];
}

PhotoProfile PhotoProfile::fromSettings()
{
    PhotoProfile p = named(AppSettings::text(QStringLiteral("photo_profile")));
    // A threshold set on its own overrides the profile's value; one not set leaves it.
    const auto value = [](const char* key, auto current) {
        return decltype(current)(AppSettings::givenInteger(QLatin1String(key)).value_or(int(current)));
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
    p.eyeCascadePath = AppSettings::text(QStringLiteral("photo_eye_cascade"));
    return p;
}

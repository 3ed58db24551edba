#pragma once

#include <QSize>
#include <QString>

// Prepares a photo file for upload to the cloud platform: a landscape picture is capped at 640 pixels wide,
// a portrait or square one at 480 pixels high, the other side following the aspect ratio; smaller pictures
// keep their size. The file is rewritten as JPEG in place, whatever its name.
class PhotoResize {
public:
    // The size a picture of `size` is scaled to.
    static QSize targetSize(QSize size);

    // Loads `path` (any format the image decoder reads), scales it with nearest-neighbour sampling and
    // replaces the file with the JPEG. False on any fault; the file is then left as it was.
    static bool shrinkToJpeg(const QString& path);
};

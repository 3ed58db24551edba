#pragma once

#include "roster/RosterNote.h"
#include "roster/RosterPerson.h"

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

class QImage;

// What a photo must be before it goes to a terminal.
struct PhotoCheckLimits {
    int minSide = 150;  // pixels, both sides
    qint64 maxBytes = 300 * 1024;  // the terminal's size limit
    QString cascadePath;  // the frontal-face Haar cascade

    // roster_photo_min_side, roster_photo_max_kb, roster_face_cascade.
    static PhotoCheckLimits fromSettings();
};

struct PhotoVerdict {
    CheckState state = CheckState::Rejected;
    QList<RosterNote> notes;
    QByteArray bytes;  // what would be uploaded: the photo itself, or its shrunk JPEG
    QSize size;
    int faces = 0;
};

// Decodes, measures, shrinks when too large, and looks for exactly one large enough face. Safe to call from
// many threads at once: each thread keeps a face detector of its own.
class PhotoCheck {
public:
    explicit PhotoCheck(PhotoCheckLimits limits);

    PhotoVerdict check(const QByteArray& bytes) const;
    // All of them, on every core.
    QList<PhotoVerdict> checkAll(const QList<QByteArray>& photos) const;

    // Faces the detector finds (scale 1.1, 5 neighbours); `loaded` false when the cascade cannot be read.
    static QList<QRect> detectFaces(const QImage& image, const QString& cascadePath, bool* loaded);

    const PhotoCheckLimits& limits() const { return m_limits; }

private:
    PhotoCheckLimits m_limits;
};

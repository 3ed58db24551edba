#pragma once

#include "roster/PhotoMeasures.h"
#include "roster/PhotoProfile.h"
#include "roster/RosterNote.h"
#include "roster/RosterPerson.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace PhotoDecoder {
struct Header;
}

struct PhotoVerdict {
    CheckState state = CheckState::Rejected;
    QList<RosterNote> notes;
    // What would be uploaded: the photo itself, or its fixed JPEG (upright, cropped, shrunk). A file checked by
    // checkFile keeps no bytes unless they were fixed: `changed` tells which.
    QByteArray bytes;
    bool changed = false;
    QString sha256;  // of the photo as given
    QSize size;  // of what would be uploaded
    PhotoMeasures measures;
    QString kept;  // what checkFiles' `keep` answered for the photo, when it was asked to keep it
};

// The photo gate: decodes honestly (header first, pixels bounded), turns the photo upright, finds exactly one
// face (dlib's HOG detector), measures eyes, pose, sharpness and exposure against a PhotoProfile, crops a
// photo much larger than its face and shrinks one too large for the terminal. Verdicts are cached by the
// photo's SHA-256, so the same photo is judged once per PhotoCheck. Safe to call from many threads at once.
class PhotoCheck {
public:
    // See checkFiles.
    using Keep = std::function<QString(const QByteArray& upload)>;

    explicit PhotoCheck(PhotoProfile profile);

    PhotoVerdict check(const QByteArray& bytes) const;
    // A file of the photo folder, read through PhotoFile.
    PhotoVerdict checkFile(const QString& path, const QString& folder, const Keep& keep = {}) const;
    // All of them on every core, in order; files are read one at a time inside the checks, never all held.
    QList<PhotoVerdict> checkAll(const QList<QByteArray>& photos) const;
    // `keep`, when given, is handed what would be uploaded of each photo that passed, on the checking thread while
    // the bytes are at hand (an import stores them there instead of reading every file again); its answer goes
    // into the verdict's `kept`.
    QList<PhotoVerdict> checkFiles(const QStringList& paths, const QString& folder, const Keep& keep = {}) const;

    const PhotoProfile& profile() const { return m_profile; }

private:
    struct Cache;
    PhotoVerdict judge(const QByteArray& bytes) const;
    // The check on the grey picture; `crop` is set when the face asks for head and shoulders.
    void judgeGrey(const QByteArray& bytes, const PhotoDecoder::Header& header, int smallestFace, PhotoVerdict* out,
                   QRect* crop) const;
    // The bytes to upload of a photo that passed: upright, cropped, within the terminal's size.
    void encode(const QByteArray& bytes, const PhotoDecoder::Header& header, const QRect& crop,
                PhotoVerdict* out) const;

    PhotoProfile m_profile;
    std::shared_ptr<Cache> m_cache;
};

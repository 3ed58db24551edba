#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// Honest decoding of roster photos: the format and size come from the header before any pixel is decoded (so
// a small file that claims 5000 × 5000 costs nothing), and any decoder warning (JPEG: corrupt data, a premature
// end; PNG: data past what the header promises, a bad checksum, a missing end) counts as a cut photo instead of
// a grey-filled or silently clipped picture. Pixels go straight into their final form: a grey check never holds
// a colour copy.
namespace PhotoDecoder {

struct Header {
    enum Kind { Jpeg, Png, OtherFormat, NotAnImage };
    Kind kind = NotAnImage;
    QByteArray format;  // as the reader names it
    QSize size;  // as stored
    int transformation = 0;  // QImageIOHandler::Transformations from the EXIF orientation
    int orientation = 1;  // the EXIF orientation itself, 1-8 (1: as stored)

    QSize uprightSize() const;
};

Header header(const QByteArray& bytes);

enum class Pixels { Grey, Colour };  // Format_Grayscale8 or Format_RGB888

struct Decoded {
    QImage image;  // upright; null when the photo could not be decoded
    bool cut = false;  // truncated or corrupt (a decoder warning), rather than unreadable
    QString warning;  // the decoder's own words, when it gave any
};

Decoded decode(const QByteArray& bytes, const Header& header, Pixels pixels);

// Applies an EXIF orientation (QImageIOHandler::Transformations) the way a viewer shows the photo.
QImage upright(const QImage& image, int transformation);

}  // namespace PhotoDecoder

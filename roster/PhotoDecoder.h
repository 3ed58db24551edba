#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// Honest decoding of roster photos: the format and size come from the header before any pixel is decoded (so
// a small file that claims 5000 × 5000 costs nothing), and a JPEG decoder warning (corrupt data, premature
// end) or a PNG without its end chunk counts as a cut photo instead of a grey-filled picture.
namespace PhotoDecoder {

struct Header {
    enum Kind { Jpeg, Png, OtherFormat, NotAnImage };
    Kind kind = NotAnImage;
    QByteArray format;  // as the reader names it
    QSize size;
    int transformation = 0;  // QImageIOHandler::Transformations from the EXIF orientation
};

Header header(const QByteArray& bytes);

// The pixels, upright; null with `cut` set when the data is truncated or corrupt.
QImage decode(const QByteArray& bytes, const Header& header, bool* cut);

// Applies an EXIF orientation (QImageIOHandler::Transformations) the way a viewer shows the photo.
QImage upright(const QImage& image, int transformation);

}  // namespace PhotoDecoder

#include "roster/PhotoDecoder.h"

#include <QBuffer>
#include <QImageIOHandler>
#include <QImageReader>
#include <QTransform>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <vector>

namespace {

struct StrictErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    int warnings;
};

void onError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<StrictErrors*>(info->err)->jump, 1);
}

void onMessage(j_common_ptr info, int level)
{
    if (level < 0)  // a warning: corrupt data or a premature end, which libjpeg would paper over in grey
        ++reinterpret_cast<StrictErrors*>(info->err)->warnings;
}

// libjpeg's own decoder, so that its warnings are seen; false when the data is cut or corrupt.
bool decodeJpeg(const QByteArray& bytes, QImage* out)
{
    jpeg_decompress_struct info;
    StrictErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = onError;
    errors.manager.emit_message = onMessage;
    errors.warnings = 0;
    // Declared before the jump point: a longjmp back here leaves them to their destructors.
    QImage image;
    std::vector<unsigned char> row;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()), (unsigned long)bytes.size());
    jpeg_read_header(&info, TRUE);
    const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
    // Print-shop JPEGs are CMYK (stored inverted, as Adobe writes them); libjpeg does not turn them into RGB.
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&info);
    image = QImage(int(info.output_width), int(info.output_height),
                   grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (image.isNull()) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    if (cmyk)
        row.resize(size_t(info.output_width) * 4);
    while (info.output_scanline < info.output_height) {
        const int y = int(info.output_scanline);
        JSAMPROW target = cmyk ? row.data() : image.scanLine(y);
        jpeg_read_scanlines(&info, &target, 1);
        if (cmyk) {
            unsigned char* out = image.scanLine(y);
            for (JDIMENSION x = 0; x < info.output_width; ++x) {
                const unsigned char* p = row.data() + 4 * x;
                for (int c = 0; c < 3; ++c)
                    out[3 * x + c] = (unsigned char)(p[c] * p[3] / 255);
            }
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    if (errors.warnings > 0)
        return false;
    *out = image;
    return true;
}

// The chunks of a PNG up to IEND, by their lengths; false when the file ends first.
bool pngComplete(const QByteArray& bytes)
{
    qsizetype at = 8;
    while (at + 12 <= bytes.size()) {
        const auto u = [&](qsizetype i) { return quint32(quint8(bytes[i])); };
        const quint32 length = u(at) << 24 | u(at + 1) << 16 | u(at + 2) << 8 | u(at + 3);
        if (bytes.mid(at + 4, 4) == "IEND")
            return true;
        at += 12 + qsizetype(length);
    }
    return false;
}

}  // namespace

namespace PhotoDecoder {

Header header(const QByteArray& bytes)
{
    Header found;
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    found.format = reader.format().toLower();
    if (found.format.isEmpty())
        return found;
    found.kind = found.format == "jpeg" || found.format == "jpg" ? Header::Jpeg
        : found.format == "png"                                  ? Header::Png
                                                                 : Header::OtherFormat;
    found.size = reader.size();
    if (found.kind == Header::Jpeg)
        found.transformation = int(reader.transformation());
    if (!found.size.isValid() && found.kind != Header::OtherFormat)
        found.kind = Header::NotAnImage;
    return found;
}

QImage decode(const QByteArray& bytes, const Header& header, bool* cut)
{
    *cut = false;
    QImage image;
    if (header.kind == Header::Jpeg) {
        if (!decodeJpeg(bytes, &image)) {
            *cut = true;
            return {};
        }
        return upright(image, header.transformation);
    }
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, header.format);
    reader.setAutoTransform(false);
    if (header.kind == Header::Png && !pngComplete(bytes)) {
        *cut = true;
        return {};
    }
    image = reader.read();
    if (image.isNull())
        *cut = true;
    return image;
}

QImage upright(const QImage& image, int transformation)
{
    const auto t = QImageIOHandler::Transformations(transformation);
    if (t == QImageIOHandler::TransformationNone)
        return image;
    if (t == QImageIOHandler::TransformationRotate270)
        return image.transformed(QTransform().rotate(270));
    QImage turned = image.mirrored(t & QImageIOHandler::TransformationMirror, t & QImageIOHandler::TransformationFlip);
    if (t & QImageIOHandler::TransformationRotate90)
        turned = turned.transformed(QTransform().rotate(90));
    return turned;
}

}  // namespace PhotoDecoder

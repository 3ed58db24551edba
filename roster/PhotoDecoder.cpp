/*
 * Turns the bytes of a JPEG or PNG into an upright 8-bit grey or RGB picture, or into a reason for
 * having none. A caller first runs header(), which learns format, stored size and orientation
 * through Qt without decoding pixels, and hands the result to decode(), which picks libjpeg or
 * libpng by kind, compares the decoded size with the header's and then applies the orientation.
 * Both libraries report through callbacks that keep the first message; fatal errors jump back into
 * the decoding function, and a single warning is enough to discard a fully decoded picture.
 */
#include "roster/PhotoDecoder.h"

#include <QBuffer>
#include <QImageIOHandler>
#include <QImageReader>
#include <QTransform>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <png.h>
#include <vector>

namespace {

using PhotoDecoder::Decoded;
using PhotoDecoder::Pixels;

// The EXIF orientation of each QImageIOHandler::Transformations value, by that value.
constexpr int kOrientationOf[8] = {1, 2, 4, 3, 6, 7, 5, 8};

// Luminance as JPEG's own colour transform weighs it (ITU-R BT.601), in 1/256.
unsigned char luma(unsigned r, unsigned g, unsigned b)
{
    // The weights add up to 256 and the 128 rounds to nearest, so the result fits a byte: white
    // gives (255 * 256 + 128) >> 8 = 255.
    return (unsigned char)((r * 77 + g * 150 + b * 29 + 128) >> 8);
}

// The manager has to stay the first member: the callbacks get only info->err and cast it back to
// the whole struct.
struct StrictErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    int warnings;
    char first[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr info)
{
    auto* errors = reinterpret_cast<StrictErrors*>(info->err);
    (*info->err->format_message)(info, errors->first);
    // libjpeg requires that error_exit does not return, so control goes back to the setjmp in
    // decodeJpeg.
    std::longjmp(errors->jump, 1);
}

void onMessage(j_common_ptr info, int level)
{
    auto* errors = reinterpret_cast<StrictErrors*>(info->err);
    // Levels from 0 up are trace messages; a warning comes as -1.
    if (level >= 0)
        return;
    // A warning: corrupt data or a premature end, which libjpeg would paper over in grey.
    if (errors->warnings++ == 0)
        (*info->err->format_message)(info, errors->first);
}

// libjpeg's own decoder, so that its warnings are seen.
Decoded decodeJpeg(const QByteArray& bytes, Pixels pixels)
{
    jpeg_decompress_struct info;
    StrictErrors errors;
    // Set before jpeg_create_decompress, which can already report an error through it.
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = onError;
    errors.manager.emit_message = onMessage;
    errors.warnings = 0;
    errors.first[0] = 0;
    // Declared before the jump point: a longjmp back here leaves them to their destructors.
    Decoded out;
    std::vector<unsigned char> row;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return Decoded{QImage(), true, QString::fromLatin1(errors.first)};
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()), (unsigned long)bytes.size());
    jpeg_read_header(&info, TRUE);
    const bool grey = pixels == Pixels::Grey;
    // Print-shop JPEGs are CMYK (stored inverted, as Adobe writes them); libjpeg does not turn them into RGB.
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    // A grey source is read as grey even for a colour result and spread over three channels below.
    // CMYK and YCCK both come out as four bytes a pixel.
    info.out_color_space = cmyk ? JCS_CMYK : grey || info.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&info);
    out.image = QImage(int(info.output_width), int(info.output_height),
                       grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    // Qt could not make an image of this size, which says nothing about the data, so `cut` stays
    // false.
    if (out.image.isNull()) {
        jpeg_destroy_decompress(&info);
        return Decoded{};
    }
    const bool greyToColour = !grey && info.out_color_space == JCS_GRAYSCALE;
    if (cmyk || greyToColour)
        row.resize(size_t(info.output_width) * 4);
    while (info.output_scanline < info.output_height) {
        const int y = int(info.output_scanline);
        unsigned char* line = out.image.scanLine(y);
        // Rows that need converting go through the side buffer; the others are decoded straight
        // into the image's own line.
        JSAMPROW target = cmyk || greyToColour ? row.data() : line;
        jpeg_read_scanlines(&info, &target, 1);
        for (JDIMENSION x = 0; cmyk && x < info.output_width; ++x) {
            const unsigned char* p = row.data() + 4 * x;
            // Stored inverted, each byte is the share of light let through, so colour times black
            // over 255 gives RGB: 255, 128, 0 with a black byte of 128 become 128, 64, 0.
            const unsigned r = p[0] * p[3] / 255, g = p[1] * p[3] / 255, b = p[2] * p[3] / 255;
            if (grey) {
                line[x] = luma(r, g, b);
            } else {
                line[3 * x] = (unsigned char)r;
                line[3 * x + 1] = (unsigned char)g;
                line[3 * x + 2] = (unsigned char)b;
            }
        }
        for (JDIMENSION x = 0; greyToColour && x < info.output_width; ++x)
            line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = row[x];
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    // Tested after jpeg_finish_decompress, which reads on to the end marker and may itself warn.
    if (errors.warnings > 0)
        return Decoded{QImage(), true, QString::fromLatin1(errors.first)};
    return out;
}

struct PngState {
    const QByteArray* bytes;
    qsizetype at = 0;
    std::jmp_buf jump;
    int warnings = 0;
    QString first;
};

void pngError(png_structp png, png_const_charp message)
{
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    // The text of an earlier warning is kept, as it tells what went wrong first.
    if (state->first.isEmpty())
        state->first = QString::fromLatin1(message);
    std::longjmp(state->jump, 1);
}

void pngWarning(png_structp png, png_const_charp message)
{
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    if (state->warnings++ == 0)
        state->first = QString::fromLatin1(message);
}

void pngRead(png_structp png, png_bytep target, size_t length)
{
    auto* state = static_cast<PngState*>(png_get_io_ptr(png));
    // Compared with what remains, so `at` cannot pass the end. png_error does not return: the copy
    // below runs only when all `length` bytes are there.
    if (state->bytes->size() - state->at < qsizetype(length))
        png_error(png, "the file ends before its image does");
    std::memcpy(target, state->bytes->constData() + state->at, length);
    state->at += qsizetype(length);
}

// libpng itself, with every warning seen: a file whose data runs past its header ("Too much image data"), a
// bad checksum or a cut end is not a picture to accept.
Decoded decodePng(const QByteArray& bytes, Pixels pixels)
{
    PngState state;
    state.bytes = &bytes;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, pngError, pngWarning);
    if (!png)
        return Decoded{};
    png_infop info = png_create_info_struct(png);
    Decoded out;  // before the jump point, like the JPEG reader's
    if (!info || setjmp(state.jump)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return Decoded{QImage(), true, state.first};
    }
    png_set_read_fn(png, &state, pngRead);
    // The ancillary chunks hold nothing the check or the terminal uses (colour profiles, gamma, text, times,
    // transparency): they are skipped unread, so their quirks are no warning. Their checksums still count.
    static const png_byte ancillary[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0"
                                        "sPLT\0sRGB\0sTER\0tEXt\0tIME\0tRNS\0zTXt";
    // Each name takes 5 bytes, four letters and a zero, the last zero being the literal's own: 95
    // / 5 = 19 chunks. The second call, without a list, sets the same for chunks libpng does not
    // know.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, ancillary, int(sizeof ancillary / 5));
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_read_info(png, info);
    const int type = png_get_color_type(png, info);
    const bool grey = pixels == Pixels::Grey;
    png_set_strip_16(png);
    png_set_expand(png);  // a palette to RGB, grey of 1, 2 or 4 bits to 8
    png_set_strip_alpha(png);
    // A palette type carries the colour bit too, so it is turned grey here after its expansion to
    // RGB. The 1 keeps libpng from warning about coloured pixels, which would count as a cut
    // photo; -1 takes its default weights.
    if (grey && (type & PNG_COLOR_MASK_COLOR))
        png_set_rgb_to_gray_fixed(png, 1, -1, -1);
    else if (!grey && !(type & PNG_COLOR_MASK_COLOR))
        png_set_gray_to_rgb(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    // Rows are written straight into the image's lines, so a row longer than one or three bytes a
    // pixel would run over them.
    if (png_get_rowbytes(png, info) != size_t(width) * (grey ? 1 : 3))
        png_error(png, "unexpected row layout");
    out.image = QImage(int(width), int(height), grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (out.image.isNull()) {
        png_destroy_read_struct(&png, &info, nullptr);
        return Decoded{};
    }
    // An interlaced PNG takes seven passes, each adding pixels to the same rows; any other takes
    // one.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, out.image.scanLine(int(y)), nullptr);
    // Reads on to the end chunk, so that damage after the last row is noticed before the warnings
    // are tested.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    if (state.warnings > 0)
        return Decoded{QImage(), true, state.first};
    return out;
}

}  // namespace

namespace PhotoDecoder {

// The Rotate90 bit is set in 90, 270 and both mirrored quarter turns (values 4 to 7): 4000 × 3000
// becomes 3000 × 4000. Value 3, a half turn, leaves the size alone.
QSize Header::uprightSize() const
{
    return transformation & QImageIOHandler::TransformationRotate90 ? size.transposed() : size;
}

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
    // The mask keeps the value an index into the eight entries of kOrientationOf. A PNG keeps 0
    // and so counts as stored upright.
    if (found.kind == Header::Jpeg)
        found.transformation = int(reader.transformation()) & 7;
    found.orientation = kOrientationOf[found.transformation];
    // Another format may keep an invalid size, since decode refuses it by its kind.
    if (!found.size.isValid() && found.kind != Header::OtherFormat)
        found.kind = Header::NotAnImage;
    return found;
}

Decoded decode(const QByteArray& bytes, const Header& header, Pixels pixels)
{
    if (header.kind != Header::Jpeg && header.kind != Header::Png)
        return Decoded{};
    Decoded decoded = header.kind == Header::Jpeg ? decodeJpeg(bytes, pixels) : decodePng(bytes, pixels);
    if (decoded.image.isNull())
        return decoded;
    // Compared before turning, because header.size is the size as stored.
    if (decoded.image.size() != header.size)  // the header read twice disagrees with itself
        return Decoded{QImage(), true, QStringLiteral("the size changed while decoding")};
    decoded.image = upright(decoded.image, header.transformation);
    return decoded;
}

QImage upright(const QImage& image, int transformation)
{
    const auto t = QImageIOHandler::Transformations(transformation);
    if (t == QImageIOHandler::TransformationNone)
        return image;
    // Rotate270 has the mirror, flip and Rotate90 bits all set; one turn gives the same picture as
    // the steps below.
    if (t == QImageIOHandler::TransformationRotate270)
        return image.transformed(QTransform().rotate(270));
    // Mirroring goes before the quarter turn: the other order would swap the two mirrored quarter
    // turns. A half turn is both mirrorings and no rotation.
    QImage turned = image.mirrored(t & QImageIOHandler::TransformationMirror, t & QImageIOHandler::TransformationFlip);
    if (t & QImageIOHandler::TransformationRotate90)
        turned = turned.transformed(QTransform().rotate(90));
    return turned;
}

}  // namespace PhotoDecoder

/*
 * Puts photos with known defects through PhotoCheck and compares the state, the notes and the
 * bytes meant for upload. The helpers at the top build the awkward pictures, mostly from the
 * enrolment photo: broken JPEG and PNG data, CMYK, darkened, or small on a wide canvas.
 * photoCases() pairs each picture with its expected verdict and feeds both the one-by-one and the
 * batch test; other tests vary a threshold, a setting or an orientation and look at the details.
 * Notes are mostly compared as ordered lists, so a changed order fails too. The last test covers
 * the pixel budget's leases.
 */
#include "bench/PhotoVariants.h"
#include "roster/PixelBudget.h"
#include "tests/roster/RosterFixture.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSet>
#include <QTransform>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <vector>

namespace {

QByteArray encode(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

QImage enrol()
{
    return QImage::fromData(RosterFixture::picture(QStringLiteral("face-enrol.jpg")));
}

// Bytes of the entropy-coded data changed in the middle: a decoder warns and fills in.
QByteArray corrupted(QByteArray jpeg)
{
    // Both operands stay below 0x80, so no 0xFF byte is written and no false marker appears. The
    // first half, with the headers, is left alone. The data must be at least 128 bytes long, or
    // the 64 bytes from the middle would run past the end.
    for (qsizetype i = jpeg.size() / 2; i < jpeg.size() / 2 + 64; ++i)
        jpeg[i] = char(0x55 ^ (i & 0x7F));
    return jpeg;
}

// `image` as an Adobe-style CMYK JPEG (inverted values), the form print-shop photos come in.
QByteArray cmykJpeg(const QImage& source)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // A null buffer makes libjpeg allocate one itself; it belongs to the caller, so it is copied
    // and then freed at the end.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(image.width());
    info.image_height = JDIMENSION(image.height());
    info.input_components = 4;
    // Must be set before jpeg_set_defaults, which picks the file's colour space from it; overrides
    // such as the Adobe marker follow after that call.
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    info.write_Adobe_marker = TRUE;
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(size_t(image.width()) * 4);
    for (int y = 0; y < image.height(); ++y) {
        const uchar* rgb = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            // Worked through for (100, 50, 200): k is 200, the colours become 100 * 255 / 200 =
            // 127, 63 and 255, and a decoder that multiplies back gets 99, 49 and 200. Black has k
            // = 0 and takes the zero branch, which avoids the division.
            const int k = std::max({rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2]});  // inverted K: 255 - black
            for (int c = 0; c < 3; ++c)
                row[4 * x + c] = k ? uchar(rgb[3 * x + c] * 255 / k) : 0;
            row[4 * x + 3] = uchar(k);
        }
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    // Only after this call do buffer and size hold the final data, so the copy comes later.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    const QByteArray bytes(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return bytes;
}

// The checksum of PNG chunks, worked out bit by bit from the lowest bit up, starting from all ones
// and inverted at the end.
quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

void putBigEndian(QByteArray& bytes, qsizetype at, quint32 value)
{
    // The highest byte goes first: 0x01020304 is written as 01 02 03 04. The array must already
    // hold the four bytes from the given position.
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(value >> (24 - 8 * i));
}

// A PNG whose header claims fewer rows than its data holds: libpng decodes the rows the header names and warns
// "Too much image data"; Qt's reader shows the top of the picture without a word.
QByteArray pngWithDataPastItsHeader(const QImage& image, int rowsClaimed)
{
    QByteArray png = encode(image, "PNG");
    // The signature (8 bytes), then IHDR: length, type, width, height, ...; its CRC covers type and data.
    putBigEndian(png, 20, quint32(rowsClaimed));
    // The height sits at 8 + 4 + 4 + 4 = 20. Type (4) and data (13) make the 17 bytes from offset
    // 12, and the checksum follows at 29. It is renewed after the height has changed, or libpng
    // would refuse the header instead of warning about the data.
    putBigEndian(png, 29, crc32(png.mid(12, 17)));
    return png;
}

// The first IDAT chunk's checksum broken.
QByteArray pngWithABadChecksum(const QImage& image)
{
    QByteArray png = encode(image, "PNG");
    const qsizetype idat = png.indexOf("IDAT");
    const auto u = [&](qsizetype i) { return quint32(quint8(png[i])); };
    const quint32 length = u(idat - 4) << 24 | u(idat - 3) << 16 | u(idat - 2) << 8 | u(idat - 1);
    // The chunk's length stands in the four bytes before its type, and its checksum follows the
    // data: with IDAT at 100 and 1000 data bytes it starts at 100 + 4 + 1000 = 1104. XOR with a
    // value other than zero always changes the byte.
    png[idat + 4 + qsizetype(length)] = char(png[idat + 4 + qsizetype(length)] ^ 0x5A);
    return png;
}

QImage scaledBrightness(const QImage& source, double factor)
{
    QImage image = source.convertToFormat(QImage::Format_RGB32);
    // Channels are cut to whole numbers: 150 * 0.33 = 49.5 gives 49. The factor must not exceed 1,
    // since qRgb keeps only the low eight bits of a channel.
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb(int(qRed(line[x]) * factor), int(qGreen(line[x]) * factor), int(qBlue(line[x]) * factor));
    }
    return image;
}

QImage onWideCanvas(const QImage& photo)
{
    // Four times the width leaves the face a quarter of its former share; the height gains 50
    // pixels above and below.
    QImage wide(photo.width() * 4, photo.height() + 100, QImage::Format_RGB32);
    wide.fill(QColor(236, 236, 236));
    // The temporary painter ends with the statement, so painting is done before the image is
    // returned.
    QPainter(&wide).drawImage(40, 50, photo);
    return wide;
}

struct PhotoCase {
    const char* what;
    QByteArray bytes;
    CheckState state;
    QList<RosterNote::Kind> notes;
};

QList<PhotoCase> photoCases()
{
    const QByteArray one = RosterFixture::picture(QStringLiteral("face-one.jpg"));
    const QByteArray png = encode(enrol(), "PNG");
    // One bit per pixel in a single colour: 25 million pixels that pack into very little data, so
    // a limit on the file size alone would let it through.
    QImage bomb(5000, 5000, QImage::Format_Mono);
    bomb.fill(0);
    // A width of 149 is one pixel short of the limit. Cutting 40 bytes off the PNG takes the
    // closing 12-byte IEND chunk and 28 bytes before it. Half a JPEG counts as truncated, while
    // its first 200 bytes alone are unreadable.
    return {
        {"one face", RosterFixture::picture(QStringLiteral("face-enrol.jpg")), CheckState::Ok, {}},
        {"one face as PNG", png, CheckState::Ok, {}},
        {"one face as a CMYK JPEG", cmykJpeg(enrol()), CheckState::Ok, {}},
        {"no face",
         RosterFixture::picture(QStringLiteral("face-none.jpg")),
         CheckState::Rejected,
         {RosterNote::NoFace}},
        {"a cat",
         RosterFixture::picture(QStringLiteral("cat-no-person.jpg")),
         CheckState::Rejected,
         {RosterNote::NoFace}},
        {"two faces",
         RosterFixture::picture(QStringLiteral("face-two.jpg")),
         CheckState::Rejected,
         {RosterNote::SeveralFaces}},
        {"a small face on a wide picture is cropped",
         encode(onWideCanvas(enrol()), "JPEG", 90),
         CheckState::Warning,
         {RosterNote::PhotoCropped}},
        {"eyes 45 px apart, cropped all the same",
         one,
         CheckState::Rejected,
         {RosterNote::PhotoCropped, RosterNote::EyesTooClose}},
        {"below 150 pixels",
         encode(enrol().scaled(149, 300), "JPEG"),
         CheckState::Rejected,
         {RosterNote::PhotoTooSmall}},
        {"a BMP", encode(enrol(), "BMP"), CheckState::Rejected, {RosterNote::PhotoNotJpegOrPng}},
        {"not a picture", QByteArray("hello, not a picture"), CheckState::Rejected, {RosterNote::PhotoUnreadable}},
        {"the first 200 bytes of a JPEG", one.left(200), CheckState::Rejected, {RosterNote::PhotoUnreadable}},
        {"a JPEG cut in half", one.left(one.size() / 2), CheckState::Rejected, {RosterNote::PhotoTruncated}},
        {"a JPEG with corrupt data", corrupted(one), CheckState::Rejected, {RosterNote::PhotoTruncated}},
        {"a PNG cut short", png.left(png.size() - 40), CheckState::Rejected, {RosterNote::PhotoTruncated}},
        {"a PNG whose data runs past its header",
         pngWithDataPastItsHeader(enrol(), enrol().height() - 60),
         CheckState::Rejected,
         {RosterNote::PhotoTruncated}},
        {"a PNG with a bad checksum", pngWithABadChecksum(enrol()), CheckState::Rejected, {RosterNote::PhotoTruncated}},
        {"a grey PNG", encode(enrol().convertToFormat(QImage::Format_Grayscale8), "PNG"), CheckState::Ok, {}},
        {"a 5000 × 5000 PNG of a few KB", encode(bomb, "PNG"), CheckState::Rejected, {RosterNote::TooManyPixels}},
    };
}

QList<RosterNote::Kind> kinds(const QList<RosterNote>& notes)
{
    QList<RosterNote::Kind> found;
    for (const RosterNote& note : notes)
        found << note.kind;
    return found;
}

}  // namespace

using PhotoCheckTest = RosterFixture;

TEST_F(PhotoCheckTest, JudgesEachKindOfPhoto)
{
    const PhotoCheck check = defaultCheck();
    for (const PhotoCase& c : photoCases()) {
        const PhotoVerdict verdict = check.check(c.bytes);
        EXPECT_EQ(verdict.state, c.state) << c.what << ": " << notesInEnglish(verdict.notes).toStdString();
        EXPECT_EQ(kinds(verdict.notes), c.notes) << c.what << ": " << notesInEnglish(verdict.notes).toStdString();
    }
}

// The labelled variant set of bench/roster.sh (every ninth good one): good photos kept, the others refused,
// each with the code it was made for.
TEST_F(PhotoCheckTest, KeepsTheGoodVariantsAndNamesWhatIsWrongWithTheRest)
{
    const QList<PhotoVariant> set = PhotoVariants::make(QStringLiteral(TEST_PICTURES_DIR), 9);
    QSet<QString> labelled;
    for (const PhotoVariant& v : set)
        labelled << v.code;
    // Without this check a code missing from the set would go untested unnoticed.
    for (const char* code : {"no_face", "several_faces", "eyes_too_close", "pose", "blurred", "too_dark", "too_bright",
                             "rotated", "cropped"})
        ASSERT_TRUE(labelled.contains(QLatin1String(code))) << code;

    QList<QByteArray> photos;
    for (const PhotoVariant& v : set)
        photos << v.bytes;
    const QList<PhotoVerdict> verdicts = defaultCheck().checkAll(photos);
    int good = 0, kept = 0, bad = 0, refused = 0;
    for (qsizetype i = 0; i < set.size(); ++i) {
        const bool accepted = verdicts[i].state != CheckState::Rejected;
        const QStringList codes = noteCodes(verdicts[i].notes);
        (set[i].keep ? good : bad) += 1;
        (set[i].keep ? kept : refused) += accepted == set[i].keep ? 1 : 0;
        EXPECT_EQ(accepted, set[i].keep) << set[i].label.toStdString() << ": " << codes.join(',').toStdString();
        if (!set[i].code.isEmpty()) {
            EXPECT_TRUE(codes.contains(set[i].code))
                << set[i].label.toStdString() << " wants " << set[i].code.toStdString() << ", got "
                << codes.join(',').toStdString();
        }
    }
    // At least 99.5 % in whole numbers: of 200 good ones 199 must be kept, as 199 * 1000 equals
    // 200 * 995. Every bad one must be refused.
    EXPECT_GE(kept * 1000, good * 995);
    EXPECT_EQ(refused, bad);
}

TEST_F(PhotoCheckTest, CheckingAllAtOnceKeepsTheOrder)
{
    QList<QByteArray> photos;
    QList<CheckState> expected;
    // Three rounds put the same bytes into one batch several times, mixed with photos of other
    // states, so a verdict that lands in the wrong place shows up.
    for (int round = 0; round < 3; ++round) {
        for (const PhotoCase& c : photoCases()) {
            photos << c.bytes;
            expected << c.state;
        }
    }
    const QList<PhotoVerdict> verdicts = defaultCheck().checkAll(photos);
    ASSERT_EQ(verdicts.size(), photos.size());
    for (qsizetype i = 0; i < verdicts.size(); ++i)
        EXPECT_EQ(verdicts[i].state, expected[i]) << i;
}

// What Qt's own reader lets through, the gate names: the decoder's warning is the detail of `truncated`.
TEST_F(PhotoCheckTest, APngWhoseDataRunsPastItsHeaderIsTruncatedWithLibpngsWords)
{
    const QByteArray overrun = pngWithDataPastItsHeader(enrol(), enrol().height() - 60);
    const QImage lenient = QImage::fromData(overrun);
    ASSERT_FALSE(lenient.isNull());  // the easy path: a picture, 60 rows short
    EXPECT_EQ(lenient.height(), enrol().height() - 60);
    const PhotoVerdict verdict = defaultCheck().check(overrun);
    ASSERT_EQ(kinds(verdict.notes), QList<RosterNote::Kind>{RosterNote::PhotoTruncated});
    EXPECT_TRUE(verdict.notes.first().detail.startsWith(QLatin1String("png: ")))
        << verdict.notes.first().detail.toStdString();
    EXPECT_TRUE(verdict.notes.first().detail.contains(QLatin1String("image data"), Qt::CaseInsensitive))
        << verdict.notes.first().detail.toStdString();
}

// A dark photo is dark, not also blurred: its face is judged for sharpness as if it were bright enough.
TEST_F(PhotoCheckTest, ADarkPhotoIsTooDarkOnly)
{
    const PhotoCheck check = defaultCheck();
    // From a third of the brightness down to 0.15, the note stays the only one and the face is
    // still found.
    for (const double factor : {0.33, 0.3, 0.22, 0.15}) {
        const PhotoVerdict verdict = check.check(encode(scaledBrightness(enrol(), factor), "JPEG", 90));
        EXPECT_EQ(kinds(verdict.notes), QList<RosterNote::Kind>{RosterNote::TooDark})
            << factor << ": " << notesInEnglish(verdict.notes).toStdString();
        EXPECT_EQ(verdict.measures.faces, 1) << factor;
    }
    // Blur is still blur, however bright.
    const QImage enrolled = enrol();
    // Shrinking to an eighth and back removes the fine detail but keeps the size, so this photo is
    // no smaller than the one that passes.
    const QImage blurred = enrolled.scaled(enrolled.size() / 8, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .scaled(enrolled.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_TRUE(kinds(check.check(encode(blurred, "JPEG", 90)).notes).contains(RosterNote::Blurred));
}

TEST_F(PhotoCheckTest, TurnsAnExifRotatedPhotoUprightForTheCheckAndTheUpload)
{
    const QImage upright = enrol();
    // Turned by 270 degrees in the file; orientation 6 tells a reader to turn it 90 degrees
    // clockwise, which completes the 360.
    const QByteArray sideways = encode(upright.transformed(QTransform().rotate(270)), "JPEG", 92);
    const PhotoCheck check = defaultCheck();
    // Without the tag the face lies on its side and is not found: the orientation is what makes it pass.
    EXPECT_EQ(kinds(check.check(sideways).notes), QList<RosterNote::Kind>{RosterNote::NoFace});

    const PhotoVerdict verdict = check.check(PhotoVariants::withOrientation(sideways, 6));
    EXPECT_EQ(verdict.state, CheckState::Warning) << notesInEnglish(verdict.notes).toStdString();
    EXPECT_EQ(kinds(verdict.notes), QList<RosterNote::Kind>{RosterNote::PhotoRotated});
    EXPECT_EQ(verdict.notes.value(0).detail, QStringLiteral("6"));  // the tag's own value
    // Turning means new bytes: changed must be set, and bytes then holds the upright picture
    // rather than the input.
    ASSERT_TRUE(verdict.changed);
    QBuffer buffer;
    buffer.setData(verdict.bytes);
    QImageReader uploaded(&buffer);
    EXPECT_EQ(uploaded.transformation(), QImageIOHandler::TransformationNone);  // a terminal needs no EXIF reader
    // Width and height swap in a quarter turn, so equal sizes show that the turn was applied to
    // the pixels.
    EXPECT_EQ(uploaded.size(), upright.size());
    EXPECT_EQ(verdict.measures.faces, 1);
}

// Each way a camera stores a photo turned: the warning names the EXIF value, and the face is found upright.
TEST_F(PhotoCheckTest, TheRotatedWarningNamesTheExifOrientation)
{
    const QImage upright = enrol();
    // The stored turn and the one the tag asks for add up to 360 degrees: 180 + 180 for 3, 270 +
    // 90 for 6 and 90 + 270 for 8.
    const struct {
        int orientation;
        QTransform stored;  // how the pixels lie in the file
    } cases[] = {{3, QTransform().rotate(180)}, {6, QTransform().rotate(270)}, {8, QTransform().rotate(90)}};
    const PhotoCheck check = defaultCheck();
    for (const auto& c : cases) {
        const QByteArray bytes =
            PhotoVariants::withOrientation(encode(upright.transformed(c.stored), "JPEG", 92), c.orientation);
        const PhotoVerdict verdict = check.check(bytes);
        EXPECT_EQ(verdict.state, CheckState::Warning)
            << c.orientation << ": " << notesInEnglish(verdict.notes).toStdString();
        ASSERT_EQ(kinds(verdict.notes), QList<RosterNote::Kind>{RosterNote::PhotoRotated}) << c.orientation;
        EXPECT_EQ(verdict.notes.first().detail, QString::number(c.orientation));
        EXPECT_EQ(verdict.size, upright.size()) << c.orientation;
    }
}

TEST_F(PhotoCheckTest, CropsAPhotoMuchLargerThanItsFaceToHeadAndShoulders)
{
    // At its own size this picture also fails on eye distance, as photoCases() shows; scaled to
    // 921 pixels it leaves cropping as the only note.
    const QImage whole = QImage::fromData(picture(QStringLiteral("face-one.jpg")))
                             .scaled(921, 921, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const PhotoVerdict verdict = defaultCheck().check(encode(whole, "JPEG", 90));
    EXPECT_EQ(verdict.state, CheckState::Warning) << notesInEnglish(verdict.notes).toStdString();
    EXPECT_EQ(kinds(verdict.notes), QList<RosterNote::Kind>{RosterNote::PhotoCropped});
    const QImage uploaded = QImage::fromData(verdict.bytes, "JPEG");
    EXPECT_EQ(uploaded.size(), verdict.size);
    EXPECT_LT(uploaded.width(), 921);
    EXPECT_GT(uploaded.height(), uploaded.width());  // portrait, shoulders below the face
    // An upload 600 pixels wide needs a face at least 200 wide.
    EXPECT_GE(verdict.measures.face.width() * 3, uploaded.width());  // the face a third of the width or more
    // The face is measured in the cropped picture's coordinates, not the original's.
    EXPECT_TRUE(QRect(QPoint(), uploaded.size()).contains(verdict.measures.face));
}

TEST_F(PhotoCheckTest, ShrinksAnOversizePhotoByTheUploadRuleAndWarns)
{
    const QByteArray large =
        encode(enrol().scaled(1000, 1248, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), "JPEG", 100);
    PhotoProfile profile = PhotoProfile::fromSettings();
    // One byte under the photo's own size, so it is only just too large.
    profile.maxBytes = large.size() - 1;
    const PhotoVerdict verdict = PhotoCheck(profile).check(large);

    EXPECT_EQ(verdict.state, CheckState::Warning) << notesInEnglish(verdict.notes).toStdString();
    EXPECT_EQ(kinds(verdict.notes), QList<RosterNote::Kind>{RosterNote::PhotoShrunk});
    EXPECT_EQ(verdict.size.height(), 480);  // portrait: at most 480 high
    const QImage uploaded = QImage::fromData(verdict.bytes, "JPEG");
    EXPECT_EQ(uploaded.size(), verdict.size);
    EXPECT_LE(verdict.bytes.size(), profile.maxBytes);
}

TEST_F(PhotoCheckTest, RejectsAPhotoThatStaysTooLargeAndAMissingDetector)
{
    PhotoProfile tiny = PhotoProfile::fromSettings();
    // Even the shrunken photo does not fit into 1 KB, so shrinking ends in a refusal.
    tiny.maxBytes = 1024;
    EXPECT_EQ(kinds(PhotoCheck(tiny).check(picture(QStringLiteral("face-enrol.jpg"))).notes),
              QList<RosterNote::Kind>{RosterNote::PhotoTooLarge});

    PhotoProfile noDetector = PhotoProfile::fromSettings();
    // Without its eye detector the check refuses the photo instead of passing it unjudged.
    noDetector.eyeCascadePath = m_dir.filePath(QStringLiteral("missing.xml"));
    const PhotoVerdict verdict = PhotoCheck(noDetector).check(picture(QStringLiteral("face-enrol.jpg")));
    EXPECT_EQ(verdict.state, CheckState::Rejected);
    EXPECT_EQ(kinds(verdict.notes), QList<RosterNote::Kind>{RosterNote::DetectorMissing});
}

// The same photo under other profiles and settings: the thresholds move, the measures do not.
TEST_F(PhotoCheckTest, AProfileOrASettingMovesTheThresholds)
{
    const QByteArray photo = picture(QStringLiteral("face-enrol.jpg"));
    const QByteArray wide = encode(onWideCanvas(enrol()), "JPEG", 90);
    struct Case {
        const char* what;
        QList<QPair<const char*, const char*>> environment;
        QByteArray bytes;
        QList<RosterNote::Kind> notes;
    };
    // A single setting overrides the value of the named profile, as the lenient case shows.
    // Cropping at 0 percent is off, so the wide picture keeps its small face and is refused for
    // that.
    const QList<Case> cases = {
        {"the terminal's profile", {}, photo, {}},
        {"the strict profile wants eyes 90 px apart",
         {{"MIRAVEL_PHOTO_PROFILE", "strict"}},
         photo,
         {RosterNote::EyesTooClose}},
        {"one threshold set on its own", {{"MIRAVEL_PHOTO_MIN_EYE_DISTANCE", "80"}}, photo, {RosterNote::EyesTooClose}},
        {"the lenient profile with a stricter single value",
         {{"MIRAVEL_PHOTO_PROFILE", "lenient"}, {"MIRAVEL_PHOTO_MAX_POSE_DEGREES", "0"}},
         photo,
         {RosterNote::PoseTooFar}},
        {"no cropping: a small face stays too small",
         {{"MIRAVEL_PHOTO_CROP_BELOW_PERCENT", "0"}},
         wide,
         {RosterNote::FaceTooSmall}},
    };
    for (const Case& c : cases) {
        for (const auto& [name, value] : c.environment)
            qputenv(name, value);
        // The settings are read here once, so the variables can be unset before the check runs.
        // They belong to the whole process and would otherwise reach later tests.
        const PhotoProfile profile = PhotoProfile::fromSettings();
        for (const auto& [name, value] : c.environment)
            qunsetenv(name);
        EXPECT_EQ(kinds(PhotoCheck(profile).check(c.bytes).notes), c.notes) << c.what;
    }
    EXPECT_EQ(PhotoProfile::named(QStringLiteral("strict")).minEyeDistance, 90);
    EXPECT_EQ(PhotoProfile::named(QStringLiteral("no such profile")).name, QStringLiteral("terminal"));
}

TEST_F(PhotoCheckTest, TheSamePhotoIsJudgedOnceAndGivenItsOwnBytes)
{
    const PhotoCheck check = defaultCheck();
    const QByteArray photo = picture(QStringLiteral("face-enrol.jpg"));
    const PhotoVerdict first = check.check(photo);
    // A deep copy: the same content at another address, so the two can be matched by content only.
    const PhotoVerdict again = check.check(QByteArray(photo.constData(), photo.size()));
    EXPECT_EQ(again.state, first.state);
    EXPECT_EQ(again.sha256, first.sha256);
    EXPECT_EQ(again.bytes, photo);
    EXPECT_EQ(again.measures.face, first.measures.face);
}

TEST(PixelBudgetTest, APhotoLargerThanTheWholeBudgetTakesItAllAndGivesItBack)
{
    PixelBudget budget(1000);
    {
        // The lease gives its pixels back when the block ends; the next one can then take the
        // whole budget.
        const PixelBudget::Lease small(budget, 400);
        EXPECT_EQ(budget.inUse(), 400);
    }
    {
        const PixelBudget::Lease huge(budget, 50'000);  // waits for nobody else, never for ever
        EXPECT_EQ(budget.inUse(), 1000);
    }
    // The 50,000 were taken as 1000, so exactly 1000 must come back; returning 50,000 would leave
    // -49,000.
    EXPECT_EQ(budget.inUse(), 0);
}

#include "tests/roster/RosterFixture.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

namespace {

QByteArray encode(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

QImage faceOne()
{
    return QImage::fromData(RosterFixture::picture(QStringLiteral("face-one.jpg")));
}

struct PhotoCase {
    const char* what;
    QByteArray bytes;
    CheckState state;
    QList<RosterNote::Kind> notes;
};

QList<PhotoCase> photoCases()
{
    QImage wide(1400, 512, QImage::Format_RGB32);
    wide.fill(Qt::white);
    QPainter(&wide).drawImage(0, 0, faceOne());
    return {
        {"one face", RosterFixture::picture(QStringLiteral("face-one.jpg")), CheckState::Ok, {}},
        {"one face as PNG", encode(faceOne().scaled(300, 300), "PNG"), CheckState::Ok, {}},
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
        {"face too small for the picture", encode(wide, "JPEG", 90), CheckState::Rejected, {RosterNote::FaceTooSmall}},
        {"below 150 pixels",
         encode(faceOne().scaled(149, 300), "JPEG"),
         CheckState::Rejected,
         {RosterNote::PhotoTooSmall}},
        {"a BMP", encode(faceOne(), "BMP"), CheckState::Rejected, {RosterNote::PhotoNotJpegOrPng}},
        {"not a picture", QByteArray("hello, not a picture"), CheckState::Rejected, {RosterNote::PhotoUnreadable}},
        {"a truncated JPEG",
         RosterFixture::picture(QStringLiteral("face-one.jpg")).left(200),
         CheckState::Rejected,
         {RosterNote::PhotoUnreadable}},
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

TEST_F(PhotoCheckTest, CheckingAllAtOnceKeepsTheOrder)
{
    QList<QByteArray> photos;
    QList<CheckState> expected;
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

TEST_F(PhotoCheckTest, ShrinksAnOversizePhotoByTheUploadRuleAndWarns)
{
    const QByteArray large = encode(faceOne().scaled(1000, 800), "JPEG", 100);
    PhotoCheckLimits limits = PhotoCheckLimits::fromSettings();
    limits.maxBytes = large.size() - 1;
    const PhotoVerdict verdict = PhotoCheck(limits).check(large);

    EXPECT_EQ(verdict.state, CheckState::Warning) << notesInEnglish(verdict.notes).toStdString();
    EXPECT_EQ(kinds(verdict.notes), QList<RosterNote::Kind>{RosterNote::PhotoShrunk});
    EXPECT_EQ(verdict.size, QSize(640, 512));  // landscape: 640 wide, 640 × 0.8 high
    const QImage uploaded = QImage::fromData(verdict.bytes, "JPEG");
    EXPECT_EQ(uploaded.size(), QSize(640, 512));
    EXPECT_LE(verdict.bytes.size(), limits.maxBytes);
}

TEST_F(PhotoCheckTest, RejectsAPhotoThatStaysTooLargeAndAMissingDetector)
{
    PhotoCheckLimits tiny = PhotoCheckLimits::fromSettings();
    tiny.maxBytes = 1024;
    EXPECT_EQ(kinds(PhotoCheck(tiny).check(picture(QStringLiteral("face-one.jpg"))).notes),
              QList<RosterNote::Kind>{RosterNote::PhotoTooLarge});

    PhotoCheckLimits noDetector = PhotoCheckLimits::fromSettings();
    noDetector.cascadePath = m_dir.filePath(QStringLiteral("missing.xml"));
    const PhotoVerdict verdict = PhotoCheck(noDetector).check(picture(QStringLiteral("face-one.jpg")));
    EXPECT_EQ(verdict.state, CheckState::Rejected);
    EXPECT_EQ(kinds(verdict.notes), QList<RosterNote::Kind>{RosterNote::DetectorMissing});
}

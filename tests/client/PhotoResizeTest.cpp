/*
 * Writes pictures of chosen sizes, a broken file and the path of an absent one into a temporary
 * folder, runs the photo resize on each, and checks the outcome by reading the disk again. The
 * size cases hold the rewritten file and the separately computed target size to one table, so the
 * two cannot drift apart. The fault cases look at the return value first and then at what is left
 * in the folder.
 */
#include "client/PhotoResize.h"
#include "client/FaceClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString writePicture(const QDir& dir, const QString& name, QSize size, const char* format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path, format)) << name.toStdString();
    return path;
}

}  // namespace

TEST(PhotoResize, ShrinksToTheCapsAndRewritesAsJpegInPlace)
{
    struct Case {
        QSize in;
        QSize out;
    };
    // The longer side picks the cap: a picture wider than high is brought to 640 across, any other
    // to 480 down, and the other side follows. So 800 x 700 becomes 640 x 560 (700 × 640/800),
    // although 560 is above 480, and a square 500 goes to 480.
    const Case cases[] = {
        {{1600, 1200}, {640, 480}},
        {{800, 700}, {640, 560}},
        {{600, 800}, {360, 480}},
        {{500, 500}, {480, 480}},
        {{600, 400}, {600, 400}},
        {{300, 480}, {300, 480}},
        // Exact halves (640 × 8/2048 = 2.5, 640 × 24/2048 = 7.5, 480 × 16/1024 = 7.5, 480 × 48/1024 = 22.5)
        // go to the even neighbour.
        {{2048, 8}, {640, 2}},
        {{2048, 24}, {640, 8}},
        {{16, 1024}, {8, 480}},
        {{48, 1024}, {22, 480}},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        // A BMP under a .png name: the decoder goes by content, and the file keeps its name.
        const QString path = writePicture(QDir(dir.path()), QStringLiteral("photo.png"), c.in, "BMP");
        EXPECT_TRUE(TFaceClient::resizePhoto(path)) << c.in.width() << "x" << c.in.height();
        QImageReader reader(path);
        // The name still ends in .png, so the format has to come from the bytes.
        reader.setDecideFormatFromContent(true);
        EXPECT_EQ(reader.format(), QByteArray("jpeg"));
        EXPECT_EQ(reader.size(), c.out) << c.in.width() << "x" << c.in.height();
        EXPECT_EQ(PhotoResize::targetSize(c.in), c.out);
    }
}

TEST(PhotoResize, FaultsAreFalseAndLeaveTheFileSystemAsItWas)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = QDir(dir.path()).filePath("missing.jpg");
    EXPECT_FALSE(TFaceClient::resizePhoto(missing));
    EXPECT_FALSE(QFile::exists(missing));

    const QString garbage = QDir(dir.path()).filePath("garbage.jpg");
    {
        // The inner scope closes the file, so its bytes are on disk before the resize reads them.
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
    }
    EXPECT_FALSE(TFaceClient::resizePhoto(garbage));
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("not a picture"));
    // Only garbage.jpg may remain: neither call may leave a new file behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

int main(int argc, char** argv)
{
    // The JPEG codec is a plugin; its loader wants an application object.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

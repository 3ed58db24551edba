/*
 * Takes CSV bytes through preview, commit and, in the last test, export, using picture files on
 * disk and a real store. A preview judges each row and leaves the roster alone; commit then stores
 * the accepted rows, all of them or none. The photo files can change between the two calls, so
 * several tests alter them there and check what commit does. Passing the store's photo folder to
 * the preview stages the accepted photos, and commit then no longer depends on the import folder.
 */
#include "roster/RosterImport.h"
#include "roster/PhotoFolder.h"
#include "roster/RosterExport.h"
#include "tests/roster/RosterFixture.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <sys/stat.h>

namespace {

// Searches by line in the file, not by index, and gives nullptr when no row has that line. The
// pointer leads into preview.rows, so the preview must outlive it.
const ImportRow* rowOn(const ImportPreview& preview, int line)
{
    for (const ImportRow& row : preview.rows)
        if (row.line == line)
            return &row;
    return nullptr;
}

// Drops the details and keeps the order of the notes, so one comparison checks both which notes a
// row has and that it has no others. A row without notes gives an empty list.
QList<RosterNote::Kind> kinds(const ImportRow& row)
{
    QList<RosterNote::Kind> found;
    for (const RosterNote& note : row.notes)
        found << note.kind;
    return found;
}

}  // namespace

// Puts four photos in the import folder: two that pass the check, one without a face and one with
// two. Rows that leave the photo column empty find theirs by id, so the file names matter as much
// as the pictures.
class RosterImportTest : public RosterFixture {
protected:
    void SetUp() override
    {
        // The base comes first because it creates m_photoDir, which addPhoto writes into.
        RosterFixture::SetUp();
        addPhoto(QStringLiteral("1001.jpg"), picture(QStringLiteral("face-enrol.jpg")));
        // Same bytes as 1001.jpg under an upper-case suffix, so finding it for id 1002 shows that
        // the lookup accepts that spelling.
        addPhoto(QStringLiteral("1002.PNG"), picture(QStringLiteral("face-enrol.jpg")));
        addPhoto(QStringLiteral("nobody.jpg"), picture(QStringLiteral("face-none.jpg")));
        addPhoto(QStringLiteral("pair.jpg"), picture(QStringLiteral("face-two.jpg")));
    }
};

TEST_F(RosterImportTest, PreviewJudgesEveryRowWithItsReason)
{
    const QByteArray csv =
        QStringLiteral("id,name,idcardNum,photo,passtime1,passtime2,passtime3,validity\n"
                       "1001,张三,110101,,08:00:00-12:00:00,13:00:00-18:00:00,,2030-12-31 23:59:59\n"  // line 2: ok
                       "1002,\"Li, Lei\",,,,,,\n"  // 3: finds 1002.PNG
                       "1001,again,,,,,,\n"  // 4: duplicate
                       "1003,nophoto,,,,,,\n"  // 5: no photo
                       "1004,none,,nobody.jpg,,,,\n"  // 6: no face
                       "1005,pair,,pair.jpg,,,,\n"  // 7: two faces
                       "1006,late,,1001.jpg,18:00:00-08:00:00,,,\n"  // 8: start after end
                       "1007,bad,,1001.jpg,,,,2030-02-30 00:00:00\n"  // 9: no such day
                       "1008,short,,1001.jpg\n"  // 10: too few fields
                       "1009,escape,,../1001.jpg,,,,\n"  // 11: outside the folder
                       ",noid,,1001.jpg,,,,\n"  // 12: no id
                       "1010,,,1001.jpg,,,,\n"  // 13: warning, no name
                       "10&id=1,inject,,1001.jpg,,,,\n"  // 14: not a plain id
                       "-1,everyone,,1001.jpg,,,,\n")  // 15: all persons
            .toUtf8();
    const ImportPreview preview = RosterImport::previewBytes(csv, m_photoDir, defaultCheck());
    // The error is for a file that cannot be used as a whole. Rejected rows leave it empty and
    // carry their reason in their own notes.
    ASSERT_TRUE(preview.error.isEmpty()) << preview.error.toStdString();
    ASSERT_EQ(preview.rows.size(), 14);

    // The notes are compared as whole lists, so an extra note on a row fails the test just as a
    // missing one does.
    const struct {
        int line;
        CheckState status;
        QList<RosterNote::Kind> notes;
    } expected[] = {
        {2, CheckState::Ok, {}},
        {3, CheckState::Ok, {}},
        {4, CheckState::Rejected, {RosterNote::DuplicateId}},
        {5, CheckState::Rejected, {RosterNote::MissingPhoto}},
        {6, CheckState::Rejected, {RosterNote::NoFace}},
        {7, CheckState::Rejected, {RosterNote::SeveralFaces}},
        {8, CheckState::Rejected, {RosterNote::BadPasstime}},
        {9, CheckState::Rejected, {RosterNote::BadValidity}},
        {10, CheckState::Rejected, {RosterNote::FieldCount}},
        {11, CheckState::Rejected, {RosterNote::UnsafePhotoName}},
        {12, CheckState::Rejected, {RosterNote::MissingId}},
        {13, CheckState::Warning, {RosterNote::EmptyName}},
        {14, CheckState::Rejected, {RosterNote::UnsafeId}},
        {15, CheckState::Rejected, {RosterNote::ReservedId}},
    };
    for (const auto& e : expected) {
        const ImportRow* row = rowOn(preview, e.line);
        // Stops the test here, since the next lines dereference the row.
        ASSERT_TRUE(row) << e.line;
        EXPECT_EQ(row->status, e.status) << e.line << ": " << notesInEnglish(row->notes).toStdString();
        EXPECT_EQ(kinds(*row), e.notes) << e.line << ": " << notesInEnglish(row->notes).toStdString();
    }
    const ImportRow* first = rowOn(preview, 2);
    EXPECT_EQ(first->person.name, QStringLiteral("张三"));
    // The empty third pass time leaves no entry: three columns, two of them filled, give a list of
    // two.
    EXPECT_EQ(first->person.passtimes, (QStringList{"08:00:00-12:00:00", "13:00:00-18:00:00"}));
    EXPECT_EQ(first->person.validity, QStringLiteral("2030-12-31 23:59:59"));
    EXPECT_EQ(rowOn(preview, 4)->notes.first().detail, QStringLiteral("2"));
    EXPECT_EQ(preview.acceptedCount(), 3);

    int stored = 0;
    QString error;
    // Rejected rows do not make the commit fail; they are skipped, and stored counts only the
    // persons written.
    ASSERT_TRUE(RosterImport::commit(*m_store, preview, &error, &stored)) << error.toStdString();
    EXPECT_EQ(stored, 3);
    const QList<RosterPerson> persons = m_store->persons();
    ASSERT_EQ(persons.size(), 3);
    // The indexes below rely on the order 1001, 1002, 1010, which here is both the order of the
    // file and that of the ids.
    EXPECT_EQ(persons[0].id, QStringLiteral("1001"));
    EXPECT_EQ(persons[1].name, QStringLiteral("Li, Lei"));
    // Person 1010, the row without a name. Its state and notes are saved with it, so the warning
    // is still known after the import.
    EXPECT_EQ(persons[2].checkState, CheckState::Warning);
    ASSERT_EQ(persons[2].checkNotes.size(), 1);
    EXPECT_EQ(persons[2].checkNotes[0].kind, RosterNote::EmptyName);
    ASSERT_EQ(persons[0].faces.size(), 1);
    // The CSV has no column for a face id, so the face takes the id of its person.
    EXPECT_EQ(persons[0].faces[0].faceId, QStringLiteral("1001"));
    EXPECT_EQ(m_store->photos().read(persons[0].faces[0].photoHash), picture(QStringLiteral("face-enrol.jpg")));
}

TEST_F(RosterImportTest, ReadsGb18030AndBomFilesAndRefusesAFileWithoutIdColumn)
{
    // There is no photo column at all; the row is still Ok because 1001.jpg is found by the id.
    const QString text = QStringLiteral("id,name\n1001,王五\n");
    QStringEncoder gb("GB18030");
    // The same text in two encodings. The byte order mark has to be dropped before the header is
    // read, or the first column would not be recognised as id.
    for (const QByteArray& bytes : {QByteArray(gb.encode(text)), QByteArray("\xEF\xBB\xBF") + text.toUtf8()}) {
        const ImportPreview preview = RosterImport::previewBytes(bytes, m_photoDir, defaultCheck());
        ASSERT_EQ(preview.rows.size(), 1);
        EXPECT_EQ(preview.rows[0].person.name, QStringLiteral("王五"));
        EXPECT_EQ(preview.rows[0].status, CheckState::Ok);
    }
    // Both failures are reported in the preview's error and not as a row note: first a header
    // without an id column, then a file that does not exist.
    EXPECT_FALSE(RosterImport::previewBytes("name,photo\nx,y\n", m_photoDir, defaultCheck()).error.isEmpty());
    EXPECT_FALSE(RosterImport::preview(m_dir.filePath("absent.csv"), m_photoDir, defaultCheck()).error.isEmpty());
}

TEST_F(RosterImportTest, RefusesTheRowOfAUtf8FileThatIsNotUtf8ByItsLine)
{
    QStringEncoder gb("GB18030");
    const QByteArray csv = QStringLiteral("id,name\n1001,张三\n1002,").toUtf8() +
        QByteArray(gb.encode(QStringLiteral("李四"))) + QByteArray("\n");
    const ImportPreview preview = RosterImport::previewBytes(csv, m_photoDir, defaultCheck());
    ASSERT_TRUE(preview.error.isEmpty()) << preview.error.toStdString();
    EXPECT_EQ(preview.encoding, RosterCsv::Encoding::Utf8);
    ASSERT_EQ(preview.rows.size(), 2);
    EXPECT_EQ(preview.rows[0].person.name, QStringLiteral("张三"));  // not read as GB18030
    EXPECT_EQ(preview.rows[0].status, CheckState::Ok);
    EXPECT_EQ(kinds(preview.rows[1]), QList<RosterNote::Kind>{RosterNote::RowNotUtf8});
    // The detail is the line in the file, 3, and not the row's index, 1.
    EXPECT_EQ(preview.rows[1].notes.first().detail, QStringLiteral("3"));
}

// Photo names that are no plain photo: each fails on its own row, and none stalls or floods the import.
TEST_F(RosterImportTest, ReadsOnlyRegularPhotoFilesInsideTheFolder)
{
    // Lies in the parent of the photo folder, so a path there is outside the folder but still
    // within the temporary directory.
    const QString outside = m_dir.filePath(QStringLiteral("outside.jpg"));
    // QFile::copy refuses to overwrite, so an existing target has to go first. With no such file,
    // remove just returns false.
    QFile(outside).remove();
    ASSERT_TRUE(QFile::copy(QStringLiteral(TEST_PICTURES_DIR "/face-enrol.jpg"), outside));
    const QDir photos(m_photoDir);
    // Opening a FIFO for reading normally blocks until a writer appears, so an import that simply
    // opened it would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(photos.filePath(QStringLiteral("fifo.jpg"))).constData(), 0600), 0);
    // /dev/zero never reaches an end, so reading it to the end would never finish.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), photos.filePath(QStringLiteral("zero.jpg"))));
    // The target is a good picture in a regular file; only its place outside the folder makes row
    // 2003 fail.
    ASSERT_TRUE(QFile::link(outside, photos.filePath(QStringLiteral("away.jpg"))));
    // The counterpart to the link above: its target lies inside the folder, so row 2004 is
    // accepted without a note. Links as such are not refused.
    ASSERT_TRUE(QFile::link(photos.filePath(QStringLiteral("1001.jpg")), photos.filePath(QStringLiteral("near.jpg"))));
    ASSERT_TRUE(photos.mkdir(QStringLiteral("folder.jpg")));
    const QByteArray csv = "id,name,photo\n"
                           "2001,fifo,fifo.jpg\n"
                           "2002,zero,zero.jpg\n"
                           "2003,away,away.jpg\n"
                           "2004,near,near.jpg\n"
                           "2005,folder,folder.jpg\n";
    const ImportPreview preview = RosterImport::previewBytes(csv, m_photoDir, defaultCheck());
    ASSERT_EQ(preview.rows.size(), 5);
    // In the order of the CSV rows; the empty list is row 2004, the link that stays inside the
    // folder.
    const QList<QList<RosterNote::Kind>> expected = {{RosterNote::NotARegularFile},
                                                     {RosterNote::NotARegularFile},
                                                     {RosterNote::NotARegularFile},
                                                     {},
                                                     {RosterNote::NotARegularFile}};
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(kinds(preview.rows[i]), expected[i])
            << preview.rows[i].person.name.toStdString() << ": " << notesInEnglish(preview.rows[i].notes).toStdString();

    // Only the size limit differs from the default profile. The test needs the picture in 1001.jpg
    // to be larger than 1024 bytes.
    PhotoProfile small = PhotoProfile::fromSettings();
    small.maxFileBytes = 1024;  // the size comes from the open file, before a byte is read
    const ImportPreview large = RosterImport::previewBytes("id,name\n1001,a\n", m_photoDir, PhotoCheck(small));
    ASSERT_EQ(large.rows.size(), 1);
    EXPECT_EQ(kinds(large.rows[0]), QList<RosterNote::Kind>{RosterNote::PhotoFileTooLarge});
}

TEST_F(RosterImportTest, StoresAPhotoOnlyWhileItIsThePhotoThatWasChecked)
{
    // No photo folder is passed, so nothing is staged and commit has to go back to the files in
    // m_photoDir.
    const ImportPreview preview = RosterImport::previewBytes("id,name\n1001,a\n1002,b\n", m_photoDir, defaultCheck());
    ASSERT_EQ(preview.acceptedCount(), 2);
    // Opening for writing truncates the file, so the new picture fully replaces the checked one
    // under the same name.
    addPhoto(QStringLiteral("1002.PNG"), picture(QStringLiteral("face-two.jpg")));  // swapped after the check
    QString error;
    EXPECT_FALSE(RosterImport::commit(*m_store, preview, &error));
    EXPECT_TRUE(error.contains(QLatin1String("changed since it was checked"))) << error.toStdString();
    // The photo of 1001 did not change, yet that person is not stored either: one failed photo
    // fails the whole commit.
    EXPECT_TRUE(m_store->persons().isEmpty());
}

TEST_F(RosterImportTest, AStagedPreviewStoresThePhotosAsCheckedEvenWhenTheFileChangesAfter)
{
    PhotoFolder& folder = m_store->photos();
    // The same preview without a stage comes first, to show that checking alone leaves the store's
    // photo folder empty.
    const ImportPreview dry = RosterImport::previewBytes("id,name\n1001,a\n1002,b\n", m_photoDir, defaultCheck());
    ASSERT_EQ(dry.acceptedCount(), 2);
    EXPECT_TRUE(QDir(folder.directory()).entryList(QDir::Files).isEmpty())
        << "a preview without a stage stores nothing";

    // The id "nobody" matches nobody.jpg, the picture without a face, so the first row is refused
    // and two of the three are accepted.
    const ImportPreview preview =
        RosterImport::previewBytes("id,name\nnobody,n\n1001,a\n1002,b\n", m_photoDir, defaultCheck(), &folder);
    ASSERT_EQ(preview.acceptedCount(), 2);
    EXPECT_TRUE(preview.rows[0].storedPhoto.isEmpty()) << "a refused photo is not stored";
    const QByteArray checked = picture(QStringLiteral("face-enrol.jpg"));
    // Skips the refused row. Both remaining photos have the same bytes, so they share one hash and
    // one stored path.
    for (const ImportRow& row : preview.rows.mid(1)) {
        ASSERT_EQ(row.storedPhoto, PhotoFolder::hashOf(checked)) << row.line;
        struct stat st { };
        ASSERT_EQ(::stat(QFile::encodeName(folder.path(row.storedPhoto)).constData(), &st), 0);
        // The mask 077 keeps the bits of group and others: mode 0600 gives 0, while 0644 would
        // give 044 and fail.
        EXPECT_EQ(st.st_mode & 077, 0u) << "a face is readable by its owner only";
    }
    addPhoto(QStringLiteral("1002.PNG"), picture(QStringLiteral("face-two.jpg")));  // swapped after the check
    QString error;
    int stored = 0;
    // The same swap makes a commit fail when nothing was staged; here the staged copy is used and
    // the file is not consulted.
    ASSERT_TRUE(RosterImport::commit(*m_store, preview, &error, &stored)) << error.toStdString();
    EXPECT_EQ(stored, 2);
    const auto person = m_store->person(QStringLiteral("1002"));
    ASSERT_TRUE(person);
    ASSERT_EQ(person->faces.size(), 1);
    EXPECT_EQ(folder.read(person->faces[0].photoHash), checked) << "the bytes checked, not the file as it is now";
}

TEST_F(RosterImportTest, AStagedPhotoGoneBeforeTheCommitStoresNoneOfTheRows)
{
    PhotoFolder& folder = m_store->photos();
    // The second row names the picture with two faces and is refused, so the staged photo of 1001
    // is the only one the commit needs.
    const ImportPreview preview =
        RosterImport::previewBytes("id,name,photo\n1001,a,\n2001,b,pair.jpg\n", m_photoDir, defaultCheck(), &folder);
    ASSERT_EQ(preview.acceptedCount(), 1);
    ASSERT_FALSE(preview.rows[0].storedPhoto.isEmpty());
    ASSERT_TRUE(QFile::remove(folder.path(preview.rows[0].storedPhoto)));
    QString error;
    EXPECT_FALSE(RosterImport::commit(*m_store, preview, &error));
    // The error names the missing photo by its hash, the same value that the row holds in
    // storedPhoto.
    EXPECT_TRUE(error.contains(preview.rows[0].storedPhoto)) << error.toStdString();
    EXPECT_TRUE(m_store->persons().isEmpty());
}

TEST_F(RosterImportTest, AFailedCommitStoresNoneOfTheRows)
{
    // Previewed without a stage, so commit still has to write both photos, and that is the step
    // made to fail below.
    const ImportPreview preview = RosterImport::previewBytes("id,name\n1001,a\n1002,b\n", m_photoDir, defaultCheck());
    ASSERT_EQ(preview.acceptedCount(), 2);
    QString error;
    PhotoFolder& folder = m_store->photos();
    QFile blocker(folder.directory());
    // The folder must be gone before blocker opens, because a file cannot be created where a
    // directory stands. Nothing can then be written below that path.
    QDir(folder.directory()).removeRecursively();
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the photo folder should be
    blocker.close();
    EXPECT_FALSE(RosterImport::commit(*m_store, preview, &error));
    EXPECT_TRUE(m_store->persons().isEmpty());
}

TEST_F(RosterImportTest, AnExportImportsAsTheSameRoster)
{
    // Covers what an export could lose: a comma and doubled quotes, which read as Wang, "Xiao"
    // Ming, a line break inside a name, all three pass times, and an id with dash, underscore and
    // dot.
    const QByteArray csv =
        QStringLiteral("id,name,idcardNum,photo,passtime1,passtime2,passtime3,validity\n"
                       "1001,\"Wang, \"\"Xiao\"\" Ming\",110101,,08:00:00-12:00:00,,,2030-12-31 23:59:59\n"
                       "1002,\"two\nlines\",,,00:00:00-01:00:00,02:00:00-03:00:00,04:00:00-05:00:00,\n"
                       "A-b_c.d,dotted,,1001.jpg,,,,\n")
            .toUtf8();
    QString error;
    const ImportPreview first = RosterImport::previewBytes(csv, m_photoDir, defaultCheck());
    ASSERT_EQ(first.acceptedCount(), 3) << notesInEnglish(first.rows[2].notes).toStdString();
    ASSERT_TRUE(RosterImport::commit(*m_store, first, &error));

    const QString csvOut = m_dir.filePath(QStringLiteral("out.csv"));
    const QString photosOut = m_dir.filePath(QStringLiteral("out-photos"));
    int count = 0;
    ASSERT_TRUE(RosterExport::write(*m_store, csvOut, photosOut, &error, &count)) << error.toStdString();
    EXPECT_EQ(count, 3);

    // Has its own database and photo folder, so what it holds after the second import can only
    // come from the exported files.
    auto other =
        RosterStore::open(m_dir.filePath(QStringLiteral("other.db")), m_dir.filePath(QStringLiteral("p2")), &error);
    ASSERT_TRUE(other);
    const ImportPreview again = RosterImport::preview(csvOut, photosOut, defaultCheck());
    ASSERT_EQ(again.acceptedCount(), 3);
    ASSERT_TRUE(RosterImport::commit(*other, again, &error));

    // Compared index by index below, so both stores have to list their persons in the same order.
    const QList<RosterPerson> before = m_store->persons();
    const QList<RosterPerson> after = other->persons();
    ASSERT_EQ(before.size(), after.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].id, before[i].id);
        EXPECT_EQ(after[i].name, before[i].name);
        EXPECT_EQ(after[i].idcardNum, before[i].idcardNum);
        EXPECT_EQ(after[i].faces, before[i].faces);
        EXPECT_EQ(after[i].passtimes, before[i].passtimes);
        EXPECT_EQ(after[i].validity, before[i].validity);
        EXPECT_EQ(after[i].personHash(), before[i].personHash());
    }
}

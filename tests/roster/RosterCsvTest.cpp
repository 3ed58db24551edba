/*
 * Feeds hand-built byte strings and CSV text to RosterCsv and compares the encoding it reports,
 * the text it returns, the line numbers and the per-record errors. The decode tests go from bytes
 * to text, and the parse tests start from text already decoded, so the two steps are checked
 * apart. The last test joins writing and reading in one round trip. The tests share no state and
 * can run in any order.
 */
#include "roster/RosterCsv.h"

#include <QStringEncoder>
#include <gtest/gtest.h>

namespace {

QByteArray gb18030(const QString& text)
{
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

}  // namespace

TEST(RosterCsv, DecodesUtf8WithAndWithoutBomAndFallsBackToGb18030)
{
    const QString text = QStringLiteral("id,name\n1,张三\n");
    RosterCsv::Encoding encoding;

    EXPECT_EQ(RosterCsv::decode(text.toUtf8(), &encoding), text);
    EXPECT_EQ(encoding, RosterCsv::Encoding::Utf8);

    // The mark is reported through the encoding only: the decoded text must equal the text without
    // it, or the first header would begin with an invisible character.
    EXPECT_EQ(RosterCsv::decode(QByteArray("\xEF\xBB\xBF") + text.toUtf8(), &encoding), text);
    EXPECT_EQ(encoding, RosterCsv::Encoding::Utf8Bom);

    const QByteArray chinese = gb18030(text);
    // If both encodings gave the same bytes, the fallback below would never be reached.
    ASSERT_NE(chinese, text.toUtf8());
    EXPECT_EQ(RosterCsv::decode(chinese, &encoding), text);
    EXPECT_EQ(encoding, RosterCsv::Encoding::Gb18030);
}

TEST(RosterCsv, RefusesBytesThatAreNoText)
{
    // 0x81 cannot start a UTF-8 sequence, and as a GB18030 lead byte it cannot be followed by
    // 0x20, so both decoders must refuse.
    EXPECT_FALSE(RosterCsv::decode(QByteArray("\x81\x20\xFF\xFF", 4)));
}

// The encoding is the file's: one GB18030 line does not turn a UTF-8 file into GB18030 (which would garble
// every other row); it is named by its line instead.
TEST(RosterCsv, NamesTheLinesOfAUtf8FileThatAreNotUtf8)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        RosterCsv::Encoding encoding;
        QList<int> badLines;
        QString lineTwo;  // of the decoded text
    };
    const QByteArray zhang = QStringLiteral("张三").toUtf8();
    const QByteArray li = gb18030(QStringLiteral("李四"));
    const QList<Case> cases = {
        {"UTF-8 with one GB18030 row",
         "id,name\n1," + zhang + "\n2," + li + "\n3,x\n",
         RosterCsv::Encoding::Utf8,
         {3},
         QStringLiteral("1,张三")},
        {"a byte-order mark, then a GB18030 row",
         "\xEF\xBB\xBFid,name\n2," + li + "\n",
         RosterCsv::Encoding::Utf8Bom,
         {2},
         QStringLiteral("2,\uFFFD\uFFFD\uFFFD\uFFFD").left(2)},
        {"GB18030 throughout",
         "id,name\n1," + gb18030(QStringLiteral("张三")) + "\n",
         RosterCsv::Encoding::Gb18030,
         {},
         QStringLiteral("1,张三")},
    };
    for (const Case& c : cases) {
        RosterCsv::Encoding encoding;
        QList<int> bad;
        const auto text = RosterCsv::decode(c.bytes, &encoding, &bad);
        ASSERT_TRUE(text) << c.what;
        EXPECT_EQ(encoding, c.encoding) << c.what;
        EXPECT_EQ(bad, c.badLines) << c.what;
        // Only a prefix is compared. For the byte-order mark case it is cut to "2,", which leaves
        // open how many replacement characters stand for the bad bytes.
        EXPECT_TRUE(text->split(QLatin1Char('\n')).value(1).startsWith(c.lineTwo)) << c.what;
    }
}

TEST(RosterCsv, ReadsQuotedFieldsWithCommasQuotesAndLineBreaks)
{
    const auto records = RosterCsv::parse(QStringLiteral("id,name,note\r\n"
                                                         "1,\"Li, Lei\",\"said \"\"hi\"\"\"\r\n"
                                                         "\r\n"
                                                         "2,\"two\nlines\",x\n"
                                                         "3,,\n"));
    ASSERT_EQ(records.size(), 4);
    EXPECT_EQ(records[1].fields, (QStringList{"1", "Li, Lei", "said \"hi\""}));
    EXPECT_EQ(records[1].line, 2);
    EXPECT_EQ(records[2].fields, (QStringList{"2", "two\nlines", "x"}));
    EXPECT_EQ(records[2].line, 4);
    EXPECT_EQ(records[3].fields, (QStringList{"3", "", ""}));
    EXPECT_EQ(records[3].line, 6);
    for (const auto& record : records)
        EXPECT_TRUE(record.error.isEmpty()) << record.line;
}

TEST(RosterCsv, MarksMalformedRecords)
{
    const auto records = RosterCsv::parse(QStringLiteral("id,name\n1,\"ab\"c\n2,\"open"));
    // Text after a closing quote and a quote still open at the end each mark their own record;
    // neither drops the record nor stops the parse.
    ASSERT_EQ(records.size(), 3);
    EXPECT_FALSE(records[1].error.isEmpty());
    EXPECT_FALSE(records[2].error.isEmpty());
    EXPECT_EQ(records[2].fields.first(), QStringLiteral("2"));
}

TEST(RosterCsv, WritesWhatItReads)
{
    const QStringList fields{"a,b", "say \"x\"", "two\r\nlines", " pad", "plain", ""};
    // Two written lines are simply joined, so line() has to end each with its own line break for
    // two records to come back.
    const auto records = RosterCsv::parse(RosterCsv::line(fields) + RosterCsv::line({"next"}));
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].fields, fields);
    EXPECT_EQ(records[1].fields, QStringList{"next"});
}

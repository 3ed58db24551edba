/*
 * Pins down how CSV fields are quoted and guarded against being taken for formulas, and that
 * written records read back unchanged. The quoting rules are a table of cases run through one
 * parameterized test; the record tests write with CsvText::record and read with CsvText::records.
 * A last test covers the time forms that TimeText accepts.
 */
#include "base/CsvText.h"
#include "base/TimeText.h"

#include <QDate>
#include <QDateTime>
#include <gtest/gtest.h>

namespace {

struct QuotingCase {
    const char* text;
    CsvText::Quoting quoting;
    const char* written;
};

class CsvTextQuoting : public ::testing::TestWithParam<QuotingCase> { };

TEST_P(CsvTextQuoting, WritesEachFieldAsItsFileWants)
{
    const QuotingCase& c = GetParam();
    EXPECT_EQ(CsvText::field(QString::fromUtf8(c.text), c.quoting), QString::fromUtf8(c.written));
}

using Q = CsvText::Quoting;
// The guard goes on first and the quotes around it: -2,3 becomes '-2,3 and is then quoted for its
// comma. An apostrophe already standing before a formula sign gets a second one, so that reading
// can take one off; before a plain letter it is left alone. Blanks at the edges call for quotes
// only under KeepEdgeBlanks.
INSTANTIATE_TEST_SUITE_P(
    Rules, CsvTextQuoting,
    ::testing::Values(QuotingCase{"plain", Q::Minimal, "plain"}, QuotingCase{"a,b", Q::Minimal, "\"a,b\""},
                      QuotingCase{"say \"hi\"", Q::Minimal, "\"say \"\"hi\"\"\""},
                      QuotingCase{"two\r\nlines", Q::Minimal, "\"two\r\nlines\""},
                      QuotingCase{" edge ", Q::Minimal, " edge "},
                      QuotingCase{" edge ", Q::KeepEdgeBlanks, "\" edge \""},
                      QuotingCase{"张三", Q::KeepEdgeBlanks, "张三"}, QuotingCase{"=1+1", Q::Minimal, "'=1+1"},
                      QuotingCase{"@x ", Q::KeepEdgeBlanks, "\"'@x \""}, QuotingCase{"-2,3", Q::Minimal, "\"'-2,3\""},
                      QuotingCase{"a=b", Q::Minimal, "a=b"}, QuotingCase{"'=kept", Q::Minimal, "''=kept"},
                      QuotingCase{"'plain", Q::Minimal, "'plain"}, QuotingCase{"", Q::Minimal, ""}));

TEST(CsvText, ReadingTakesOffTheFormulaGuardOnly)
{
    // '=once is written with two apostrophes and must lose just one, while 'quoted' was never
    // guarded and must keep its own.
    const QStringList fields{QStringLiteral("=1+1"),   QStringLiteral("\ttab"), QStringLiteral("'quoted"),
                             QStringLiteral("'=once"), QStringLiteral("-"),     QStringLiteral("plain")};
    QString error;
    const auto read = CsvText::records(CsvText::record(fields), &error);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 1);
    EXPECT_EQ(read->first(), fields);
}

TEST(CsvText, ARecordEndsWithCrLfAndReadsBackAsWritten)
{
    // A comma, quotes and a line feed inside fields must not split the record. The null QString
    // reads back as an empty field, which Qt compares as equal.
    const QStringList fields{QStringLiteral("a,b"), QStringLiteral("say \"hi\""), QString(), QStringLiteral("x\ny")};
    const QString text = CsvText::record(fields) + CsvText::record({QStringLiteral("next")});
    EXPECT_TRUE(text.startsWith(CsvText::row(fields) + QStringLiteral("\r\n")));
    QString error;
    const auto records = CsvText::records(text, &error);
    ASSERT_TRUE(records) << error.toStdString();
    ASSERT_EQ(records->size(), 2);
    EXPECT_EQ(records->at(0), fields);
    EXPECT_EQ(QByteArray(CsvText::kUtf8Bom), QByteArray("\xEF\xBB\xBF"));
}

TEST(TimeText, ReadsMillisecondsIsoTimesAndDates)
{
    EXPECT_EQ(TimeText::parse(QStringLiteral("1700000000123")), 1'700'000'000'123);
    EXPECT_EQ(TimeText::parse(QStringLiteral("2023-11-14T22:13:20.123Z")), 1'700'000'000'123);
    // A date alone means local midnight, so the expected value is computed and holds in whatever
    // time zone the test runs.
    EXPECT_EQ(TimeText::parse(QStringLiteral("2023-11-14")), QDate(2023, 11, 14).startOfDay().toMSecsSinceEpoch());
    EXPECT_FALSE(TimeText::parse(QString()));
    EXPECT_FALSE(TimeText::parse(QStringLiteral("12ab")));
    EXPECT_FALSE(TimeText::parse(QStringLiteral("99999999999999999999")));  // beyond 64 bits
    EXPECT_EQ(TimeText::isoUtc(1'700'000'000'123), QStringLiteral("2023-11-14T22:13:20.123Z"));
}

}  // namespace

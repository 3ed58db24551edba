/*
 * Holds the client's wire format to exact texts: form and query escaping, compact JSON writing,
 * the reading of replies and the conversion of time stamps. Most tests run a table of inputs with
 * their expected outputs and print the input when a case fails. The replies are parsed first and
 * then handed to the functions that judge or extract them, while the time stamp cases are repeated
 * under several system time zones.
 */
#include "base/DateTimeText.h"
#include "client/CompactJson.h"
#include "client/FormFields.h"
#include "client/ReplyTerms.h"
#include "client/TimeStamps.h"
#include "client/WireFormat.h"
#include "tests/support/TestTexts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// The parse result is dereferenced unchecked, so the text passed in must be a valid JSON object;
// texts that should be refused go to parseReply directly.
ReplyDocument object(const char* json)
{
    return *ReplyTerms::parseReply(QByteArray(json), nullptr);
}

}  // namespace

TEST(FormEncoding, KeepsUnreservedAndEscapesEverythingElse)
{
    // Form rules differ from the query rules further down: a blank becomes a plus and the tilde is
    // escaped, while the asterisk stays. Other characters are escaped byte by byte from their
    // UTF-8 form, so one Chinese character gives three escapes.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a b&c", "a+b%26c"},
        {"中", "%E4%B8%AD"},
        {"AZaz09*-._", "AZaz09*-._"},
        {"ab+/=", "ab%2B%2F%3D"},
        {"-1", "-1"},
        {"~!'()", "%7E%21%27%28%29"},
        {"l1\r\nl2", "l1%0D%0Al2"},
        {"http://h:9901/attendance", "http%3A%2F%2Fh%3A9901%2Fattendance"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WireFormat::formEncode(QString::fromUtf8(c.in)).toStdString(), c.out) << c.in;
}

TEST(FormDecoding, TakesBlanksAndEscapesBackAndKeepsBrokenEscapes)
{
    // An escape counts only with two hex digits of either case after the percent sign. Anything
    // else is kept as typed, so "100%" and "%zz%2" come back unchanged, while "%41x" gives "Ax".
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a+b%26c", "a b&c"}, {"%E4%B8%AD", "中"}, {"%e4%b8%ad", "中"}, {"100%", "100%"},           {"%4", "%4"},
        {"%41", "A"},         {"%41x", "Ax"},      {"%zz%2", "%zz%2"},  {"l1%0D%0Al2", "l1\r\nl2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WireFormat::formDecode(c.in).toStdString(), c.out) << c.in;
    // Encoding and then decoding must return the same text, including a literal plus, which is
    // sent as %2B so that it is not taken for a blank.
    for (const char* text : {"a b&c", "中", "ab+/=", "~!'()"})
        EXPECT_EQ(WireFormat::formDecode(WireFormat::formEncode(QString::fromUtf8(text))).toStdString(), text);
}

TEST(QueryEncoding, KeepsRfc3986UnreservedAndSendsBlankAsPercent20)
{
    // Here the tilde is kept and a blank is %20, so a date and time keeps its hyphens while its
    // colons become %3A.
    EXPECT_EQ(WireFormat::queryEncode(QStringLiteral("a b&c=d#e~")).toStdString(), "a%20b%26c%3Dd%23e~");
    EXPECT_EQ(WireFormat::queryEncode(QString::fromUtf8("2019-01-01 08:00:00")).toStdString(),
              "2019-01-01%2008%3A00%3A00");
    EXPECT_EQ(WireFormat::queryEncode(QString::fromUtf8("中")).toStdString(), "%E4%B8%AD");
}

TEST(FormFields, EmptyValueRemovesOrSkipsAndReplacementKeepsPlace)
{
    FormFields fields;
    fields.set("pass", "");
    EXPECT_TRUE(fields.isEmpty());
    fields.set("a", "1");
    fields.set("b", "2");
    // A second value for the same name takes over the old position: the result is a=3&b=2 and not
    // b=2&a=3.
    fields.set("a", "3");
    EXPECT_EQ(fields.encoded().toStdString(), "a=3&b=2");
    fields.set("a", "");
    EXPECT_EQ(fields.encoded().toStdString(), "b=2");
}

TEST(CompactJson, EscapesQuoteBackslashAndControlCharactersOnly)
{
    // The NUL sits in the middle of the text, so quoting has to go by the length and not stop at a
    // terminator.
    QString withNul = QStringLiteral("a\"b\\c");
    withNul.append(QChar(0));
    withNul.append(QStringLiteral("\t\n中/"));
    EXPECT_EQ(s(CompactJson::quoted(withNul)), "\"a\\\"b\\\\c\\u0000\\t\\n中/\"");
    // Every character below U+0020, and nothing else, leaves the string as an escape.
    const struct {
        // 0x1F and 0x20 are the two sides of the limit; 0x7F is a control character too, but JSON
        // lets it stand unescaped.
        char16_t ch;
        const char* escaped;
    } controls[] = {{0x01, "\\u0001"}, {0x08, "\\b"}, {0x09, "\\t"},     {0x0A, "\\n"}, {0x0B, "\\u000b"},
                    {0x0C, "\\f"},     {0x0D, "\\r"}, {0x1F, "\\u001f"}, {0x20, " "},   {0x7F, "\x7f"}};
    for (const auto& c : controls)
        EXPECT_EQ(s(CompactJson::quoted(QString(QChar(c.ch)))), std::string("\"") + c.escaped + "\"") << int(c.ch);
    // A name with line breaks goes out as JSON any strict parser reads back to the same text.
    const QString name = QStringLiteral("王\r\n小\u0001明");
    // The string is wrapped in an array because QJsonDocument reads a document whose top level is
    // an object or an array.
    const QJsonDocument back = QJsonDocument::fromJson(("[" + CompactJson::quoted(name) + "]").toUtf8());
    ASSERT_TRUE(back.isArray());
    EXPECT_EQ(s(back.array().at(0).toString()), s(name));
    EXPECT_EQ(s(CompactJson::write(object("{ \"a\" : [1, 2.5, true, null, \"x\"], \"b\": {} }").root())),
              "{\"a\":[1,2.5,true,null,\"x\"],\"b\":{}}");
    // Sixteen digits must come out as digits, not in exponent form or rounded.
    EXPECT_EQ(s(CompactJson::write(object("{\"big\":1546272000000123}").root())), "{\"big\":1546272000000123}");
}

// A reply quoted as a string: every byte to escape is found wherever it falls in the text's 16-byte blocks, and
// nothing past the text's end is taken for part of it.
TEST(CompactJson, QuotedRepliesEscapeEveryByteWhereverItFalls)
{
    // A plain byte-by-byte version of the quoting, to compare with; it knows just the four special
    // bytes used below.
    const auto expected = [](const QByteArray& text) {
        std::string out = "\"";
        for (const char c : text) {
            if (c == '"' || c == '\\')
                out += std::string("\\") + c;
            else if (c == '\n')
                out += "\\n";
            else if (c == '\x01')
                out += "\\u0001";
            else
                out += c;
        }
        return out + "\"";
    };
    for (const char special : {'"', '\\', '\n', '\x01'}) {
        // Lengths up to 40 cover texts shorter than a block, whole blocks of 16 and two blocks
        // with a rest of 8, each with the special byte at every position.
        for (int size = 1; size <= 40; ++size) {
            for (int at = 0; at < size; ++at) {
                QByteArray text(size, 'a');
                text[at] = special;
                // A second quote 17 bytes on falls into the next block, one place further along: a
                // special byte at 3 brings one at 20, which is place 4 of the second block.
                if (at + 17 < size)
                    text[at + 17] = '"';
                // The bytes behind the text's end are ones to escape: none may show up in the result.
                const QByteArray padded = text + QByteArray(32, '"');
                // fromRawData copies nothing, so the byte right after the view is a quote of the
                // padding and not a terminating zero.
                const QByteArray view = QByteArray::fromRawData(padded.constData(), text.size());
                // The text already in the buffer must stay in front of what is appended.
                QByteArray out = "x";
                CompactJson::appendQuotedUtf8(out, view);
                EXPECT_EQ(out.toStdString(), "x" + expected(text)) << size << " " << at;
            }
        }
    }
}

TEST(CompactJson, OrderedObjectKeepsInsertionOrderAndTypes)
{
    // The names are deliberately not in alphabetical order, so an object that sorts its members
    // fails here.
    CompactJson::OrderedObject o;
    o.add("z", "t").add("a", qint64(-5)).add("m", true).add("e", "");
    EXPECT_EQ(s(o.text()), "{\"z\":\"t\",\"a\":-5,\"m\":true,\"e\":\"\"}");
}

TEST(ReplyTerms, SuccessTest)
{
    // The kind of value decides, not what it says: the text "false" passes, and so do an empty
    // object and an empty array. Zero, null and an absent member fail.
    struct Case {
        const char* reply;
        bool passes;
    } cases[] = {
        {"{\"success\":true}", true},
        {"{\"success\":\"false\"}", true},
        {"{\"success\":1}", true},
        {"{\"success\":-0.5}", true},
        {"{\"success\":{}}", true},
        {"{\"success\":[]}", true},
        {"{\"success\":false}", false},
        {"{\"success\":0}", false},
        {"{\"success\":\"\"}", false},
        {"{\"success\":null}", false},
        {"{}", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplyTerms::successTest(object(c.reply)), c.passes) << c.reply;
}

TEST(ReplyTerms, ResultTest)
{
    // A number is rounded to a whole one, halves to the even neighbour, and must then be 1: 1.4
    // and 0.51 pass, 0.5 goes to 0 and 1.5 to 2. The text "1.0" is not treated as a number.
    // 4294967297 is 2^32 + 1 and would pass if it were cut to 32 bits.
    struct Case {
        const char* reply;
        bool passes;
    } cases[] = {
        {"{\"result\":1}", true},      {"{\"result\":\"1\"}", true},       {"{\"result\":1.4}", true},
        {"{\"result\":0.5}", false},   {"{\"result\":1.5}", false},        {"{\"result\":0.51}", true},
        {"{\"result\":true}", true},   {"{\"result\":2}", false},          {"{\"result\":\"1.0\"}", false},
        {"{\"result\":\"x\"}", false}, {"{\"result\":null}", false},       {"{}", false},
        {"{\"result\":false}", false}, {"{\"result\":4294967297}", false}, {"{\"success\":true}", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplyTerms::resultTest(object(c.reply)), c.passes) << c.reply;
}

TEST(ReplyTerms, MessageDataTextAndDataObjectText)
{
    // An object under data is written out again in compact form, so the blanks of the reply are
    // gone from the result.
    const ReplyDocument reply = object("{\"msg\":\"ok\",\"data\":{\"id\":\"10001\", \"n\": 2}}");
    EXPECT_EQ(s(ReplyTerms::replyMessage(reply)), "ok");
    EXPECT_EQ(s(ReplyTerms::dataText(reply)), "{\"id\":\"10001\",\"n\":2}");
    EXPECT_EQ(s(*ReplyTerms::dataObjectText(reply)), "{\"id\":\"10001\",\"n\":2}");

    // A string under data comes back as its bare text, without quotes.
    EXPECT_EQ(s(ReplyTerms::dataText(object("{\"data\":\"SN0001\"}"))), "SN0001");
    EXPECT_EQ(s(ReplyTerms::dataText(object("{\"data\":null}"))), "");
    EXPECT_EQ(s(ReplyTerms::dataText(object("{}"))), "");
    EXPECT_EQ(s(ReplyTerms::replyMessage(object("{}"))), "");
    // A string that holds JSON text is parsed as such.
    EXPECT_EQ(s(*ReplyTerms::dataObjectText(object("{\"data\":\"[1, {\\\"a\\\": 2}]\"}"))), "[1,{\"a\":2}]");
    // dataObjectText returns no value here, where dataText gives an empty text for an absent or
    // null member. Text that is not JSON and a plain number have no object text either.
    EXPECT_FALSE(ReplyTerms::dataObjectText(object("{}")));
    EXPECT_FALSE(ReplyTerms::dataObjectText(object("{\"data\":null}")));
    EXPECT_FALSE(ReplyTerms::dataObjectText(object("{\"data\":\"SN0001\"}")));
    EXPECT_FALSE(ReplyTerms::dataObjectText(object("{\"data\":5}")));
}

TEST(ReplyTerms, ParseReplyRejectsTextThatIsNotAJsonObject)
{
    QString error;
    EXPECT_FALSE(ReplyTerms::parseReply("<html>", &error));
    EXPECT_FALSE(error.isEmpty());
    // An array is valid JSON but not a reply: the top level has to be an object.
    EXPECT_FALSE(ReplyTerms::parseReply("[1]", &error));
    EXPECT_TRUE(ReplyTerms::parseReply(" {\"a\" : 1} ", &error));
}

// A byte sequence that is not UTF-8 (a terminal answering in GBK) becomes replacement characters; the reply is
// still read.
TEST(ReplyTerms, ParseReplyReadsTheBodyAsUtf8TextWhateverItsBytes)
{
    QString error;
    const std::optional<ReplyDocument> reply =
        ReplyTerms::parseReply("{\"success\":true,\"msg\":\"\xd6\xd0ok\"}", &error);
    ASSERT_TRUE(reply) << s(error);
    EXPECT_TRUE(ReplyTerms::successTest(*reply));
    // 0xD6 opens a two-byte sequence that 0xD0 cannot continue, so each of the two bytes gives its
    // own U+FFFD and the "ok" after them survives.
    EXPECT_EQ(ReplyTerms::replyMessage(*reply), QString::fromUtf8("\xef\xbf\xbd\xef\xbf\xbdok"));
}

// Runs each case with the process set to the zone given as the parameter and puts the earlier TZ
// value back afterwards, so that the zone does not leak into other tests.
class TimeStampsInZone : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        m_old = qgetenv("TZ");
        qputenv("TZ", GetParam());
        // Makes the C library read TZ again; changing the variable alone need not affect zone data
        // it already holds.
        tzset();
    }
    void TearDown() override
    {
        qputenv("TZ", m_old);
        tzset();
    }
    QByteArray m_old;
};

TEST_P(TimeStampsInZone, WallClockReadingMapsToTheSameMillisecondsEverywhere)
{
    const auto local = [](int y, int mo, int d, int h, int mi, int sec, int ms) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, sec, ms), Qt::LocalTime);
    };
    // The wall clock reading is taken as UTC+8 whatever the system zone: midnight on 1 January
    // 2019 in UTC would be 1546300800000, and the expected value is 8 hours, or 28800000 ms, less.
    EXPECT_EQ(DateTimeToUnixMs(local(2019, 1, 1, 0, 0, 0, 0)), 1546272000000);
    EXPECT_EQ(DateTimeToUnixMs(local(2018, 12, 6, 12, 0, 0, 500)), 1544068800500);
    // 08:00 on the first day is 0, and one second earlier gives 1000, not -1000: the distance from
    // the epoch comes back without its sign.
    EXPECT_EQ(DateTimeToUnixMs(local(1970, 1, 1, 7, 59, 59, 0)), 1000);
    EXPECT_EQ(DateTimeToUnixMs(local(1970, 1, 2, 8, 0, 0, 0)), 86400000);

    // The way back gives the UTC+8 wall clock as well, so 0 reads as 08:00 and not as the system
    // zone's own hour.
    const QDateTime epoch = UnixMsToDateTime(0);
    EXPECT_EQ(epoch.date(), QDate(1970, 1, 1));
    EXPECT_EQ(epoch.time(), QTime(8, 0));
    const QDateTime later = UnixMsToDateTime(1544068800500);
    EXPECT_EQ(later.date(), QDate(2018, 12, 6));
    EXPECT_EQ(later.time(), QTime(12, 0, 0, 500));
    EXPECT_EQ(DateTimeToUnixMs(later), 1544068800500);
}

// The set has zones on both sides of UTC+8, with and without daylight saving, and one at UTC+14
// where the date itself can differ.
INSTANTIATE_TEST_SUITE_P(Zones, TimeStampsInZone,
                         ::testing::Values("UTC", "Asia/Shanghai", "America/New_York", "Europe/Berlin",
                                           "Pacific/Kiritimati"));

TEST(DateTimeText, ShortDateLongTimeAndMidnightWithoutTime)
{
    const QLocale c(QLocale::C);
    const QDateTime noon(QDate(2019, 1, 2), QTime(12, 34, 56));
    const QString text = standardDateTimeText(noon, c);
    EXPECT_TRUE(text.startsWith(c.toString(QDate(2019, 1, 2), QLocale::ShortFormat))) << s(text);
    EXPECT_TRUE(text.contains(QStringLiteral("12:34:56"))) << s(text);
    // At exactly midnight the text is the short date alone, with no 00:00:00 after it.
    EXPECT_EQ(standardDateTimeText(QDateTime(QDate(2019, 1, 2), QTime(0, 0)), c),
              c.toString(QDate(2019, 1, 2), QLocale::ShortFormat));
}

TEST(ReplyTerms, ParseReplyKeepsTheMembersInTheirOrderAndLimitsTheNesting)
{
    // Member order is kept at both levels, but numbers are written anew: 2.0 becomes 2 and 1e2
    // becomes 100.
    EXPECT_EQ(s(ReplyTerms::replyText(object("{\"z\":1,\"a\":{\"y\":2.0,\"b\":[3, 1e2]},\"m\":\"\\u0001\"}"))),
              "{\"z\":1,\"a\":{\"y\":2,\"b\":[3,100]},\"m\":\"\\u0001\"}");
    // The outer object counts as one level, so depth - 1 arrays are added: nested(3) is
    // {"a":[[]]}.
    auto nested = [](int depth) { return "{\"a\":" + QByteArray(depth - 1, '[') + QByteArray(depth - 1, ']') + "}"; };
    QString error;
    EXPECT_TRUE(ReplyTerms::parseReply(nested(ReplyDocument::kMaxDepth), &error)) << s(error);
    EXPECT_FALSE(ReplyTerms::parseReply(nested(ReplyDocument::kMaxDepth + 1), &error));
    EXPECT_NE(error.indexOf("deeper"), -1) << s(error);
    // Deep enough to exhaust a recursive parser's stack: refused, not a crash.
    EXPECT_FALSE(ReplyTerms::parseReply(nested(200000), &error));
    // A complete object followed by more text is refused as a whole rather than read up to its
    // end.
    EXPECT_FALSE(ReplyTerms::parseReply("{\"a\":1} trailing", &error));
}

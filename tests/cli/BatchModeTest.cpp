/*
 * Starts the miravelctl program with --batch, feeds it JSON lines on stdin and checks its output
 * lines, its exit status and the requests that reach two scripted terminals on loopback addresses.
 * A terminal answers with its queued replies in order and falls back to its default reply when
 * none is left. Batch state such as the current address and password carries over from line to
 * line within one run, while every call of batch() starts a new process. A bad line or a failed
 * operation makes the exit status 1 without ending the batch, and wrong arguments give 2.
 */
#include "tests/support/ProgramRun.h"
#include "tests/support/ScriptedPeer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <gtest/gtest.h>

// miravelctl --batch: one operation per stdin line, one result line each, on one kept-alive client.
namespace {

// Two loopback addresses let both terminals listen on the same port, 8090. Neither the arguments
// nor the input lines name a port, so the terminals have to be where the program calls by itself.
constexpr const char* kFirst = "127.0.10.30";
constexpr const char* kSecond = "127.0.10.31";

ProgramRun batch(const QStringList& arguments, const QByteArray& lines)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points the settings at a path that is not expected to exist, so that results depend on the
    // arguments and lines given here and not on the machine's own settings.
    env.insert(QStringLiteral("MIRAVEL_SETTINGS"), QStringLiteral("/nonexistent/miravel.ini"));
    return runProgramWithInput(QString::fromUtf8(MIRAVELCTL_PATH), arguments, lines, env);
}

QList<QByteArray> outputLines(const ProgramRun& run)
{
    QList<QByteArray> lines = run.out.split('\n');
    // Splitting "a\nb\n" gives "a", "b" and an empty item after the last newline. Just that one
    // item is dropped, so a stray blank line in the output still counts and fails a size check.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

class BatchMode : public ::testing::Test {
protected:
    void SetUp() override
    {
        first = std::make_unique<ScriptedPeer>(kFirst, 8090);
        second = std::make_unique<ScriptedPeer>(kSecond, 8090);
        // The two serial numbers differ, so the value in a result line tells which terminal
        // answered.
        first->setDefaultReply({200, "OK", "{\"success\":true,\"msg\":\"first\",\"data\":\"SN-1\"}"});
        second->setDefaultReply({200, "OK", "{\"success\":true,\"msg\":\"second\",\"data\":\"SN-2\"}"});
    }
    std::unique_ptr<ScriptedPeer> first;
    std::unique_ptr<ScriptedPeer> second;
};

}  // namespace

TEST_F(BatchMode, GoodLinesRunInOrderOnOneKeptConnection)
{
    // Two replies for three operations: faceCreate, the last one, gets the default reply.
    first->queueJson("{\"success\":true,\"msg\":\"first\",\"data\":\"SN-1\"}");
    first->queueJson("{\"success\":true,\"data\":{\"pageInfo\":{\"total\":0},\"records\":[]}}");
    const ProgramRun run =
        batch({"--ip", kFirst, "--pass", "pw", "--batch"},
              "{\"op\":\"getDeviceKey\",\"id\":1}\n"
              "{\"op\":\"findRecords\",\"args\":{\"persongId\":\"10001\",\"length\":20,\"index\":\"0\","
              "\"startTime\":\"0\",\"endTime\":\"0\"},\"id\":\"two\"}\n"
              "\n"
              "{\"op\":\"faceCreate\",\"args\":{\"personId\":\"1\",\"isEasyWay\":true},\"id\":3}\n");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QList<QByteArray> lines = outputLines(run);
    // Four input lines, one of them blank, give three results: a blank line is skipped without an
    // answer.
    ASSERT_EQ(lines.size(), 3) << run.out.toStdString();
    // Compared as text, not as parsed JSON, so the order of the keys and the escaping of the reply
    // inside rltMsg are fixed as well.
    EXPECT_EQ(lines[0].toStdString(),
              "{\"id\":1,\"outcome\":true,\"rltMsg\":"
              "\"{\\\"success\\\":true,\\\"msg\\\":\\\"first\\\",\\\"data\\\":\\\"SN-1\\\"}\","
              "\"out\":{\"reData\":\"SN-1\"}}");
    // The id comes back with the type it was given, here a string and in the next line a number.
    EXPECT_EQ(QJsonDocument::fromJson(lines[1]).object().value("id").toString().toStdString(), "two");
    EXPECT_EQ(QJsonDocument::fromJson(lines[2]).object().value("id").toInt(), 3);
    const auto requests = first->requests();
    ASSERT_EQ(requests.size(), 3u);
    // The argument is spelled persongId in the line but goes out as personId. Numbers and strings
    // are both taken as values: 20 and "0" are written alike.
    EXPECT_EQ(requests[1].target, "/findRecords?pass=pw&personId=10001&length=20&index=0&startTime=0&endTime=0");
    // This operation sends its parameters in the body, with a boolean true written as -1.
    EXPECT_EQ(requests[2].body, "pass=pw&personId=1&isEasyWay=-1");
    EXPECT_EQ(first->connectionCount(), 1);
}

// The data handed back in reData goes into the line as the terminal's text would read: Chinese as it came,
// control characters and quotes escaped, bytes that are not UTF-8 as replacement characters (never raw).
TEST_F(BatchMode, RecordTextsReachTheLineEscapedAndAsValidUtf8)
{
    // The literal is broken after \xff because a hex escape takes every hex digit that follows;
    // the b would otherwise become part of it.
    first->queueJson("{\"success\":true,\"data\":{\"records\":[{\"name\":\"\xe5\xbc\xa0\xe4\xb8\x89\\u0001\\\"x\","
                     "\"bad\":\"a\xff"
                     "b\"}]}}");
    const ProgramRun run = batch({"--ip", kFirst, "--pass", "pw", "--batch"},
                                 "{\"op\":\"findRecords\",\"args\":{\"persongId\":\"10001\"},\"id\":1}\n");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QList<QByteArray> lines = outputLines(run);
    ASSERT_EQ(lines.size(), 1) << run.out.toStdString();
    // The record's text is JSON inside a JSON string, so it is escaped twice: the quote in the
    // name, \" in the reply, appears as \\\" in the line. Raw literals alternate with plain ones
    // because a raw literal would not turn \x escapes into bytes. The three bytes ef bf bd are
    // U+FFFD in UTF-8, standing where the reply had ff.
    const std::string expectedOut = R"(,"out":{"reData":"{\"records\":[{\"name\":\")"
                                    "\xe5\xbc\xa0\xe4\xb8\x89"
                                    R"(\\u0001\\\"x\",\"bad\":\"a)"
                                    "\xef\xbf\xbd"
                                    R"(b\"}]}"}})";
    EXPECT_TRUE(lines[0].toStdString().ends_with(expectedOut)) << lines[0].toStdString();
    EXPECT_FALSE(lines[0].contains('\xff'));
    const QJsonObject line = QJsonDocument::fromJson(lines[0]).object();
    // The reply text in rltMsg gets the same replacement as the data in reData.
    EXPECT_TRUE(line.value("rltMsg").toString().contains(QStringLiteral("a\uFFFDb")));
}

TEST_F(BatchMode, BadLinesGiveErrorLinesAndTheBatchGoesOn)
{
    struct Case {
        const char* line;
        const char* error;  // a part of the error text
    } cases[] = {
        {"not json", "not JSON"},
        {"[1,2]", "one JSON object"},
        {"{\"id\":5}", "\"op\""},
        {"{\"op\":\"noSuchOperation\",\"id\":6}", "unknown operation"},
        {"{\"op\":\"findRecords\",\"args\":{\"length\":\"twenty\"}}", "length"},
        {"{\"op\":\"findRecords\",\"args\":{\"length\":1.5}}", "whole number"},
        {"{\"op\":\"openDoor\",\"args\":{\"door\":1}}", "no parameter"},
        {"{\"op\":\"openDoor\",\"ip\":7}", "JSON strings"},
    };
    QByteArray input;
    for (const Case& c : cases)
        input += QByteArray(c.line) + '\n';
    // A good line after all the bad ones shows that the batch is still running; the exit status is
    // 1 all the same.
    input += "{\"op\":\"openDoor\",\"id\":\"last\"}\n";
    const ProgramRun run = batch({"--ip", kFirst, "--batch"}, input);
    EXPECT_EQ(run.exitCode, 1);
    const QList<QByteArray> lines = outputLines(run);
    // One result per input line, good or bad: eight error lines and the last good one.
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(std::size(cases)) + 1) << run.out.toStdString();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QJsonObject line = QJsonDocument::fromJson(lines[static_cast<qsizetype>(i)]).object();
        // The default of true makes a line without an "outcome" fail here too, instead of passing
        // for false.
        EXPECT_FALSE(line.value("outcome").toBool(true)) << cases[i].line;
        EXPECT_TRUE(line.value("error").toString().contains(QString::fromUtf8(cases[i].error)))
            << cases[i].line << " -> " << lines[static_cast<qsizetype>(i)].toStdString();
    }
    const QJsonObject last = QJsonDocument::fromJson(lines.last()).object();
    EXPECT_TRUE(last.value("outcome").toBool());
    EXPECT_EQ(last.value("id").toString().toStdString(), "last");
    EXPECT_EQ(first->requests().size(), 1u);  // only the good line was sent
}

TEST_F(BatchMode, IpAndPassInALineSwitchTheTerminalForTheLinesAfterIt)
{
    const ProgramRun run =
        batch({"--ip", kFirst, "--pass", "one", "--batch"},
              QByteArray("{\"op\":\"getDeviceKey\",\"id\":1}\n") + "{\"op\":\"getDeviceKey\",\"ip\":\"" + kSecond +
                  "\",\"pass\":\"two\",\"id\":2}\n" + "{\"op\":\"getDeviceKey\",\"id\":3}\n" +
                  "{\"op\":\"getDeviceKey\",\"ip\":\"" + kFirst + "\",\"id\":4}\n");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QList<QByteArray> lines = outputLines(run);
    ASSERT_EQ(lines.size(), 4);
    const char* expected[] = {"SN-1", "SN-2", "SN-2", "SN-1"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(QJsonDocument::fromJson(lines[i]).object().value("out").toObject().value("reData").toString(),
                  QString::fromLatin1(expected[i]));
    ASSERT_EQ(first->requests().size(), 2u);
    ASSERT_EQ(second->requests().size(), 2u);
    EXPECT_EQ(second->requests()[0].target, "/getDeviceKey?pass=two");
    EXPECT_EQ(second->requests()[1].target, "/getDeviceKey?pass=two");
    // A line with an address only keeps the password the batch had then.
    EXPECT_EQ(first->requests()[1].target, "/getDeviceKey?pass=two");
}

TEST_F(BatchMode, AFailedOutcomeExitsOneAndAnOperationNameBesideBatchIsAUsageError)
{
    // Only the first openDoor gets this refusal; the second gets the default success, yet one
    // failure is enough for exit status 1.
    first->queueJson("{\"success\":false,\"msg\":\"no\"}");
    EXPECT_EQ(batch({"--ip", kFirst, "--batch"}, "{\"op\":\"openDoor\"}\n{\"op\":\"openDoor\"}\n").exitCode, 1);
    EXPECT_EQ(batch({"--ip", kFirst, "--batch", "openDoor"}, "").exitCode, 2);
    // With no input lines there is nothing to send, so a missing --ip is no error.
    const ProgramRun empty = batch({"--batch"}, "");
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_TRUE(empty.out.isEmpty());
}

TEST_F(BatchMode, ALineWithANulByteOrBadUtf8GetsItsOwnErrorAndTheNextLineRuns)
{
    const struct {
        QByteArray line;
        const char* error;
    } cases[] = {
        {QByteArray("{\"op\":\"openDoor\",\0\"id\":1}", 25), "NUL byte"},
        {QByteArray("{\"op\":\"openDoor\"}\0", 18), "NUL byte"},
        {QByteArray("{\"op\":\"findPerson\",\"args\":{\"id\":\"\xff\"}}"), "UTF-8"},
        {QByteArray("{\"op\":\"findPerson\",\"args\":{\"id\":\"\xc0\xaf\"}}"), "UTF-8"},  // overlong '/'
        {QByteArray("{\"op\":\"findPerson\",\"args\":{\"id\":\"\xe5\xbc\"}}"), "UTF-8"},  // cut short
    };
    QByteArray input;
    for (size_t i = 0; i < std::size(cases); ++i)
        input += cases[i].line + "\n{\"op\":\"openDoor\",\"id\":" + QByteArray::number(int(i)) + "}\n";
    const ProgramRun run = batch({"--ip", kFirst, "--batch"}, input);
    EXPECT_EQ(run.exitCode, 1);
    const QList<QByteArray> lines = outputLines(run);
    ASSERT_EQ(lines.size(), 2 * static_cast<qsizetype>(std::size(cases))) << run.out.toStdString();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QJsonObject error = QJsonDocument::fromJson(lines[2 * qsizetype(i)]).object();
        EXPECT_FALSE(error.value("outcome").toBool(true)) << i;
        EXPECT_TRUE(error.value("error").toString().contains(QLatin1String(cases[i].error)))
            << i << " -> " << lines[2 * qsizetype(i)].toStdString();
        const QJsonObject next = QJsonDocument::fromJson(lines[2 * qsizetype(i) + 1]).object();
        EXPECT_TRUE(next.value("outcome").toBool()) << lines[2 * qsizetype(i) + 1].toStdString();
        // The default of -1 keeps a missing id from passing as the 0 of the first case.
        EXPECT_EQ(next.value("id").toInt(-1), int(i));
    }
    // Only the good lines reached the terminal, none of the bad ones in any form.
    EXPECT_EQ(first->requests().size(), std::size(cases));
    for (const RecordedRequest& request : first->requests())
        EXPECT_EQ(request.target, "/device/openDoorControl");
}

// The reply form holds what the escaped form holds, the whole reply once as a JSON value: its "reply" is the
// escaped form's rltMsg read as JSON, and an out-parameter it leaves out is that reply or its data word for word.
// Faults, msg texts and data given as JSON text keep their strings.
TEST_F(BatchMode, TheReplyFormHoldsTheWholeReplyOnceAsJson)
{
    const struct {
        const char* op;
        std::string reply;
        bool asJson;  // the reply form has "reply" in place of "rltMsg"
        // In these cases the parameter stays when data is itself a string of JSON text, when the
        // terminal reports a failure, and when the reply is not JSON at all.
        const char* kept;  // the out-parameter still in "out", or null
    } cases[] = {
        {"findRecords",
         "{\"success\":true,\"msg\":\"ok\",\"data\":{\"pageInfo\":{\"total\":2},\"records\":[{\"id\":1,"
         "\"name\":\"\xe5\xbc\xa0\xe4\xb8\x89\\u0001\\\"x\"},{\"id\":2.0,\"bad\":\"a\xff"
         "b\"}]}}",
         true, nullptr},
        {"findRecords", "{ \"success\" : true, \"data\" : [ 1, 2 ], \"data2\" : {\"data\":[1,2]} }", true, nullptr},
        {"findRecords", "{\"success\":true,\"data\":\"{\\\"records\\\":[]}\"}", true, "reData"},
        {"getDeviceKey", "{\"success\":true,\"msg\":\"ok\",\"data\":\"SN-1\"}", true, nullptr},
        {"findRecords", "{\"success\":false,\"msg\":\"no\",\"data\":{\"records\":[]}}", true, "reData"},
        {"findRecords", "not json", false, "reData"},
    };
    for (const auto& c : cases) {
        const QByteArray line = QByteArray("{\"op\":\"") + c.op + "\",\"id\":1}\n";
        // The same reply is queued once for each of the two runs, so any difference between their
        // output comes from the form alone.
        first->queueJson(c.reply);
        const ProgramRun escaped = batch({"--ip", kFirst, "--pass", "pw", "--batch"}, line);
        first->queueJson(c.reply);
        const ProgramRun reply = batch({"--ip", kFirst, "--pass", "pw", "--batch", "--batch-form", "reply"}, line);
        EXPECT_EQ(escaped.exitCode, reply.exitCode) << c.reply;
        QJsonParseError error{};
        // value(0) gives an empty array when there was no output, which then fails the parse check
        // instead of indexing past the end.
        const QJsonObject old = QJsonDocument::fromJson(outputLines(escaped).value(0), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << escaped.out.toStdString();
        const QJsonObject now = QJsonDocument::fromJson(outputLines(reply).value(0), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << reply.out.toStdString();
        EXPECT_EQ(now.value("outcome"), old.value("outcome")) << c.reply;
        EXPECT_EQ(now.contains("reply"), c.asJson) << reply.out.toStdString();
        // Together with the check above, a line has either "reply" or "rltMsg", not both and not
        // neither.
        EXPECT_NE(now.contains("rltMsg"), c.asJson) << reply.out.toStdString();
        if (c.asJson) {
            const QJsonObject whole = now.value("reply").toObject();
            // Compared as parsed objects, since spacing may differ between the two forms; one of
            // the replies is spaced on purpose.
            EXPECT_EQ(whole, QJsonDocument::fromJson(old.value("rltMsg").toString().toUtf8()).object())
                << reply.out.toStdString();
            EXPECT_FALSE(reply.out.contains("\\\"success\\\"")) << "the reply went out escaped too";
        } else {
            EXPECT_EQ(now.value("rltMsg"), old.value("rltMsg"));
        }
        const QJsonObject oldOut = old.value("out").toObject();
        const QJsonObject nowOut = now.value("out").toObject();
        // Goes through the escaped form's out-parameters: each must be unchanged if it is the kept
        // one, and otherwise absent from the reply form and recoverable from the reply's data.
        for (auto it = oldOut.begin(); it != oldOut.end(); ++it) {
            if (c.kept && it.key() == QLatin1String(c.kept)) {
                EXPECT_EQ(nowOut.value(it.key()), it.value()) << reply.out.toStdString();
                continue;
            }
            ASSERT_FALSE(nowOut.contains(it.key())) << reply.out.toStdString();
            const QJsonValue data = now.value("reply").toObject().value("data");
            const QByteArray text = it.value().toString().toUtf8();
            // String data such as "SN-1" must equal the parameter directly. Other data is held by
            // the parameter as JSON text, so that text is parsed first and the values are
            // compared.
            EXPECT_TRUE(data.isString() ? data.toString() == it.value().toString()
                                        : QJsonDocument::fromJson(text).toVariant() == data.toVariant())
                << it.key().toStdString() << " = " << text.toStdString();
        }
    }
}

TEST_F(BatchMode, TheBatchFormIsEscapedOrReplyAndOnlyForTheBatch)
{
    // An unknown form, a form option without its value, and a form given for a single operation
    // instead of a batch. All are refused before anything is printed or sent.
    for (const QStringList& arguments :
         {QStringList{"--ip", kFirst, "--batch", "--batch-form", "raw"}, QStringList{"--ip", kFirst, "--batch-form"},
          QStringList{"--ip", kFirst, "--batch-form", "reply", "getDeviceKey"}}) {
        const ProgramRun run = batch(arguments, "{\"op\":\"getDeviceKey\"}\n");
        EXPECT_EQ(run.exitCode, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        EXPECT_TRUE(first->requests().empty());
    }
    const ProgramRun run = batch({"--ip", kFirst, "--batch", "--batch-form", "escaped"}, "{\"op\":\"getDeviceKey\"}\n");
    EXPECT_EQ(run.exitCode, 0);
    // Naming the default form gives the same shape as leaving it out, and a line without an id is
    // answered with a null id.
    EXPECT_TRUE(run.out.startsWith("{\"id\":null,\"outcome\":true,\"rltMsg\":\"{\\\"success\\\""))
        << run.out.toStdString();
}

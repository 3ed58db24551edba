/*
 * Runs the command-line program as a separate process against two simulated terminals and checks
 * the history it leaves behind. Each test starts with an empty temporary data directory and two
 * terminals whose password is "site"; ctl() points the program at that directory, so successive
 * calls in one test share a history unless a path is given. The tests compare rows, exit codes and
 * error text. Rows are addressed by index, so the order of the commands matters.
 */
#include "sim/TerminalState.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/SimGroup.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Two simulated terminals on this binary's own loopback addresses.
constexpr const char* kFirst = "127.0.15.2";
constexpr const char* kSecond = "127.0.15.3";

// The piece after the last line feed is empty and is skipped. A line that is no JSON object still
// counts, as an empty object, so the size checks see it.
std::vector<QJsonObject> jsonLines(const QByteArray& out)
{
    std::vector<QJsonObject> objects;
    for (const QByteArray& line : out.split('\n'))
        if (!line.isEmpty())
            objects.push_back(QJsonDocument::fromJson(line).object());
    return objects;
}

class HistoryCtlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The order of starting fixes the indexes: m_sims[0] is kFirst and m_sims[1] is kSecond.
        for (const char* host : {kFirst, kSecond}) {
            std::string error;
            ASSERT_TRUE(m_sims.start(SimGroup::quiet(host, "site"), &error)) << error;
        }
    }

    ProgramRun ctl(const QStringList& arguments, const QByteArray& input = {}, const QString& historyPath = {})
    {
        // The child inherits the environment except for its data directory, its settings file,
        // which no test creates, and MIRAVEL_PASS, which is removed so that a password comes from
        // what a test passes in.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MIRAVEL_DATA_DIR"), m_dir.path());
        environment.insert(QStringLiteral("MIRAVEL_SETTINGS"), m_dir.filePath(QStringLiteral("none.ini")));
        environment.remove(QStringLiteral("MIRAVEL_PASS"));
        if (!historyPath.isEmpty())
            environment.insert(QStringLiteral("MIRAVEL_HISTORY_PATH"), historyPath);
        return runProgramWithInput(QStringLiteral(MIRAVELCTL_PATH), arguments, input, environment);
    }

    QTemporaryDir m_dir;
    SimGroup m_sims;
};

}  // namespace

TEST_F(HistoryCtlTest, SingleOperationsAreListedWithTheirSecretsMasked)
{
    EXPECT_EQ(
        ctl({"--ip", kFirst, "--pass", "site", "setPassword", "--oldPass", "site", "--newPass", "n3w-S3cret"}).exitCode,
        0);
    // A refused password ends with exit code 1, yet the attempt must still appear in the history,
    // as the row that --failed finds.
    EXPECT_EQ(ctl({"--ip", kFirst, "--pass", "wrong", "openDoor"}).exitCode, 1);
    EXPECT_EQ(ctl({"--ip", kSecond, "--pass", "site", "getDeviceKey"}).exitCode, 0);
    EXPECT_EQ(ctl({"--ip", kSecond, "--pass", "site", "--batch"},
                  R"({"op":"openDoor","args":{}})"
                  "\n")
                  .exitCode,
              0);

    const ProgramRun all = ctl({"history", "list"});
    ASSERT_EQ(all.exitCode, 0) << all.err.toStdString();
    const std::vector<QJsonObject> rows = jsonLines(all.out);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3].value("source").toString(), QStringLiteral("batch"));
    EXPECT_EQ(rows[3].value("op").toString(), QStringLiteral("openDoor"));
    EXPECT_EQ(rows[0].value("op").toString(), QStringLiteral("setPassword"));
    EXPECT_EQ(rows[0].value("source").toString(), QStringLiteral("cli"));
    EXPECT_EQ(rows[0].value("ip").toString(), QString::fromLatin1(kFirst));
    EXPECT_TRUE(rows[0].value("outcome").toBool());
    EXPECT_EQ(rows[0].value("args").toObject().value("newPass").toString(), QStringLiteral("***"));
    EXPECT_EQ(rows[2].value("serial").toString(), QStringLiteral("84E0F42000000001"));
    EXPECT_FALSE(all.out.contains("n3w-S3cret"));
    // The closing quote makes the search fit a JSON string value that ends in the password.
    EXPECT_FALSE(all.out.contains("site\""));

    struct Case {
        QStringList filter;
        QStringList ops;
    };
    // Rows come oldest first. Two commands went to the first terminal and then two to the second,
    // so an address or the second terminal's serial picks two rows, and the openDoor with the
    // wrong password is the only failure.
    const Case cases[] = {
        {{"--failed"}, {"openDoor"}},
        {{"--op", "getDeviceKey"}, {"getDeviceKey"}},
        {{"--device", kSecond}, {"getDeviceKey", "openDoor"}},
        {{"--device", kFirst}, {"setPassword", "openDoor"}},
        {{"--device", "84E0F42000000001"}, {"getDeviceKey", "openDoor"}},
        {{"--since", "2000-01-01", "--until", "2000-01-02"}, {}},
    };
    for (const Case& c : cases) {
        const ProgramRun run = ctl(QStringList{"history", "list"} + c.filter);
        ASSERT_EQ(run.exitCode, 0) << c.filter.join(' ').toStdString() << run.err.toStdString();
        QStringList ops;
        for (const QJsonObject& row : jsonLines(run.out))
            ops.append(row.value("op").toString());
        EXPECT_EQ(ops, c.ops) << c.filter.join(' ').toStdString();
    }

    const ProgramRun csv = ctl({"history", "list", "--format", "csv", "--failed"});
    ASSERT_EQ(csv.exitCode, 0);
    // Without trimming, the final line feed would add a third, empty piece to the header and the
    // one failed row.
    const QList<QByteArray> lines = csv.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "id,time,source,ip,serial,op,args,outcome,rltMsg,durationMs");
    EXPECT_TRUE(lines[1].contains(",openDoor,"));
    // Arguments the program cannot use end with 2, apart from the 1 of an operation that was
    // refused.
    EXPECT_EQ(ctl({"history", "list", "--since", "yesterday"}).exitCode, 2);
    EXPECT_EQ(ctl({"history", "list", "--format", "xml"}).exitCode, 2);
}

TEST_F(HistoryCtlTest, RepeatSendsAnEntryToAnotherTerminalWithTheSecretsAskedAgain)
{
    ASSERT_EQ(
        ctl({"--ip", kFirst, "--pass", "site", "setPassword", "--oldPass", "site", "--newPass", "first-new"}).exitCode,
        0);
    const std::vector<QJsonObject> rows = jsonLines(ctl({"history", "list"}).out);
    ASSERT_EQ(rows.size(), 1u);
    const QString id = QString::number(rows[0].value("id").toInteger());

    // The kept entry has only stars for its secrets, so standard input supplies them again, one
    // per line in argument order: site is the old password and second-new the new one. --ip
    // replaces the terminal the entry was made for.
    const ProgramRun repeat = ctl({"--pass", "site", "history", "repeat", id, "--ip", kSecond}, "site\nsecond-new\n");
    ASSERT_EQ(repeat.exitCode, 0) << repeat.err.toStdString() << repeat.out.toStdString();
    const QJsonObject result = QJsonDocument::fromJson(repeat.out).object();
    EXPECT_TRUE(result.value("outcome").toBool());
    EXPECT_EQ(result.value("repeatOf").toInteger(), rows[0].value("id").toInteger());
    // Each terminal holds its own new password, which shows that the repeat went to the second and
    // did not touch the first.
    EXPECT_TRUE(m_sims[1]->state().passwordMatches(QStringLiteral("second-new")));
    EXPECT_TRUE(m_sims[0]->state().passwordMatches(QStringLiteral("first-new")));

    const std::vector<QJsonObject> after = jsonLines(ctl({"history", "list", "--device", kSecond}).out);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].value("args").toObject().value("newPass").toString(), QStringLiteral("***"));
    EXPECT_EQ(after[0].value("source").toString(), QStringLiteral("repeat"));  // not taken for a new command

    // Secrets not given: nothing is sent.
    EXPECT_EQ(ctl({"--pass", "second-new", "history", "repeat", id, "--ip", kSecond}, "").exitCode, 2);
    EXPECT_TRUE(m_sims[1]->state().passwordMatches(QStringLiteral("second-new")));
    EXPECT_EQ(ctl({"history", "repeat", "999"}).exitCode, 2);
}

TEST_F(HistoryCtlTest, AnUnwritableHistoryNeverStopsTheOperation)
{
    const QString blocked = m_dir.filePath(QStringLiteral("blocked"));
    ASSERT_TRUE(QDir().mkpath(blocked));
    const ProgramRun run = ctl({"--ip", kFirst, "--pass", "site", "openDoor"}, {}, blocked);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.contains("\"outcome\":true"));
    EXPECT_EQ(run.err.count("history cannot be written"), 1) << run.err.toStdString();
}

TEST_F(HistoryCtlTest, AHistoryOfAnotherProgramIsRefusedInTheCommandLinesLanguage)
{
    // The store's refusal is a text of the libraries (Chinese at its source); the command line passes it on in
    // English beside its own words, and never writes into the other program's file.
    const QString foreign = m_dir.filePath(QStringLiteral("other.db"));
    // Python's sqlite3 module makes a valid database with a foreign table, so the refusal has to
    // come from what the file holds and not from a failure to open it.
    const ProgramRun made = runProgram(
        QStringLiteral("python3"),
        {"-c", "import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); c.execute('create table other(x)'); c.commit()",
         foreign});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    const ProgramRun run = ctl({"--ip", kFirst, "--pass", "site", "openDoor"}, {}, foreign);
    EXPECT_EQ(run.exitCode, 0);
    const QString err = QString::fromUtf8(run.err);
    EXPECT_TRUE(err.contains(QStringLiteral("the history cannot be written")) &&
                err.contains(QStringLiteral("is not a Miravel history")))
        << err.toStdString();
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    EXPECT_FALSE(err.contains(han)) << err.toStdString();
}

/*
 * The command line program is run against simulated terminals on loopback addresses, and the
 * reports it writes are read back. SetUp starts the simulators and then buildSite fills the
 * history, the journal and the roster in one temporary data directory, which this process and the
 * program share through MIRAVEL_DATA_DIR. HTML reports are mostly checked terminal by terminal
 * with section(); PDF reports go through pdftotext, which must be installed. The tests depend on
 * the order in which buildSite does things, because the report weighs events and failures by their
 * time.
 */
#include "client/TimeStamps.h"
#include "history/HistoryStore.h"
#include "intake/EventJournal.h"
#include "roster/RosterStore.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/SimGroup.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A small site on this binary's loopback addresses: two terminals that answer, one that is gone.
struct SiteTerminal {
    const char* name;
    const char* ip;
    const char* serial;
    // When false, no simulator is started although the terminal is in the inventory, so calls to
    // it fail.
    bool running;
};
const SiteTerminal kSite[] = {
    {"lobby", "127.0.15.10", "84E0F420000000A1", true},
    {"gate", "127.0.15.11", "84E0F420000000A2", true},
    {"garage", "127.0.15.12", "84E0F420000000A3", false},
};
const QString kSiteName = QString::fromUtf8("东区工地");

class SiteReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Set for this process as well, because the tests open the journal, the roster and the
        // history directly through their default paths.
        qputenv("MIRAVEL_DATA_DIR", m_dir.path().toUtf8());
        for (const SiteTerminal& terminal : kSite) {
            if (!terminal.running)
                continue;
            // "site" is the same word that the commands below give with --pass.
            SimOptions options = SimGroup::quiet(terminal.ip, "site");
            options.deviceKey = terminal.serial;
            std::string error;
            ASSERT_TRUE(m_sims.start(options, &error)) << error;
        }
        // This comes last because the plan needs the simulators running. An assertion that fails
        // inside buildSite returns only from buildSite, but the failure still keeps the test body
        // from running.
        buildSite();
    }

    // Runs the program on this test's own data directory and settings file, whatever the
    // surrounding environment says.
    ProgramRun ctl(const QStringList& arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MIRAVEL_DATA_DIR"), m_dir.path());
        environment.insert(QStringLiteral("MIRAVEL_SETTINGS"), m_dir.filePath(QStringLiteral("none.ini")));
        // One attempt and no waiting, so that the garage, which never answers, fails quickly and
        // the run stays short.
        environment.insert(QStringLiteral("MIRAVEL_FLEET_RETRY_ATTEMPTS"), QStringLiteral("1"));
        environment.insert(QStringLiteral("MIRAVEL_FLEET_RETRY_BACKOFF_MS"), QStringLiteral("0"));
        // A password set in the surrounding environment must not stand in for the one given with
        // --pass.
        environment.remove(QStringLiteral("MIRAVEL_PASS"));
        return runProgramWithInput(QStringLiteral(MIRAVELCTL_PATH), arguments, {}, environment, 120000);
    }

    // The commissioning as an installer does it: the inventory, one plan on every terminal, a single change,
    // callbacks arriving in the journal and persons synced in the roster.
    void buildSite()
    {
        // No serial is given here; the plan's first step, getDeviceKey, asks the terminals for
        // theirs.
        for (const SiteTerminal& terminal : kSite)
            ASSERT_EQ(ctl({"devices", "add", "--name", terminal.name, "--ip", terminal.ip}).exitCode, 0);
        const QString plan = m_dir.filePath(QStringLiteral("plan.json"));
        QFile file(plan);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"steps":[{"op":"getDeviceKey","args":{}},
            {"op":"setScreenOrt","args":{"orientation":2}},
            {"op":"setIdentifyCallBack","args":{"callbackUrl":"http://127.0.15.1:9901/attendance"}},
            {"op":"setDeviceHeartBeat","args":{"url":"http://127.0.15.1:9901/heartbeat"}}]})");
        file.close();
        // The callbacks point at an address nobody serves here: sent only when forced.
        ASSERT_EQ(ctl({"fleet", "run", "--plan", plan, "--pass", "site"}).exitCode, 2);
        // The run ends with 1 because the garage fails while the others go through; the 2 above is
        // the refusal to send without --force. The result is kept so that a later failure can
        // print it.
        m_fleetRun = ctl({"fleet", "run", "--plan", plan, "--pass", "site", "--force"});
        ASSERT_EQ(m_fleetRun.exitCode, 1) << m_fleetRun.err.toStdString() << m_fleetRun.out.toStdString();
        // The text holds "&" and "<" so that the HTML test can check that values are escaped. It
        // goes to the gate alone, as the single change outside the plan.
        ASSERT_EQ(
            ctl({"--ip", "127.0.15.11", "--pass", "site", "setBigScreenInfo", "--info", "Welcome & <b>"}).exitCode, 0);

        EventJournal journal;
        QString error;
        ASSERT_TRUE(journal.open(EventJournal::defaultPath(), &error)) << error.toStdString();
        // Taken after the fleet run has ended, so an event with this time is later than the
        // setting of the URLs. The heartbeat 30000 ms earlier lies before it only as long as the
        // commands above take less than that.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // One heartbeat from before the plan set the URLs and one since; only the later one verifies them.
        for (qint64 received : {now - 30000, now}) {
            EventRecord beat;
            beat.receivedUtcMs = received;
            beat.kind = QStringLiteral("heartbeat");
            beat.peer = QStringLiteral("127.0.15.10");
            beat.deviceKey = QStringLiteral("84E0F420000000A1");
            // The lobby's clock runs two seconds ahead of this PC's.
            beat.deviceTime = QString::number(DateTimeToUnixMs(QDateTime::fromMSecsSinceEpoch(received)) + 2000);
            beat.fields = {{"deviceKey", beat.deviceKey}, {"personCount", "1"}, {"faceCount", "1"}};
            ASSERT_TRUE(journal.append(beat, &error)) << error.toStdString();
        }
        EventRecord record;
        record.receivedUtcMs = now;
        record.kind = QStringLiteral("attendance");
        // All events come from the lobby. The gate gets the same URLs but sends nothing, which
        // gives the report both states to show.
        record.peer = QStringLiteral("127.0.15.10");
        record.deviceKey = QStringLiteral("84E0F420000000A1");
        record.personId = QStringLiteral("1001");
        ASSERT_TRUE(journal.append(record, &error)) << error.toStdString();

        std::unique_ptr<RosterStore> roster = RosterStore::openDefault(&error);
        ASSERT_TRUE(roster) << error.toStdString();
        RosterPerson person;
        person.id = QStringLiteral("1001");
        person.name = QString::fromUtf8("张三");
        person.faces = {{QStringLiteral("1001-1"), QStringLiteral("abc123")}};
        ASSERT_TRUE(roster->save({person}, &error)) << error.toStdString();
        // Synced to the lobby only, and in just the state that was saved above.
        ASSERT_TRUE(roster->setSynced(QStringLiteral("lobby"), SyncedState::of(person), &error));
    }

    // Cuts one terminal's part out of the report, from its heading to the next one. The " (" after
    // the name keeps "gate" from matching a longer name that starts the same way. An unknown name
    // gives a null string, on which a check that something is absent would pass, so such checks
    // need a positive one beside them.
    QString section(const QString& html, const QString& name)
    {
        const qsizetype start = html.indexOf(QStringLiteral("<h2>%1 (").arg(name));
        const qsizetype end = html.indexOf(QStringLiteral("<h2>"), start + 1);
        return start < 0 ? QString() : html.mid(start, end - start);
    }

    QTemporaryDir m_dir;
    SimGroup m_sims;
    ProgramRun m_fleetRun;  // the garage failed in it
};

}  // namespace

TEST_F(SiteReportTest, HtmlReportOfTheWholeInventory)
{
    const QString out = m_dir.filePath(QStringLiteral("report.html"));
    const ProgramRun run = ctl({"report", "--site", kSiteName, "--format", "html", "--out", out});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The program prints one JSON object about the report. No --devices is given, so it counts all
    // three terminals, the garage included.
    const QJsonObject line = QJsonDocument::fromJson(run.out).object();
    EXPECT_EQ(line.value("terminals").toInt(), 3);
    EXPECT_GE(line.value("openFailures").toInt(), 1) << m_fleetRun.out.toStdString() << m_fleetRun.err.toStdString();

    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(html.contains(kSiteName));
    // A terminal that never answered must still be in the report by name and address.
    for (const SiteTerminal& terminal : kSite) {
        EXPECT_TRUE(html.contains(QString::fromLatin1(terminal.name))) << terminal.name;
        EXPECT_TRUE(html.contains(QString::fromLatin1(terminal.ip))) << terminal.name;
    }

    // The plan's exchanges are in the history as the plan's.
    const ProgramRun listed = ctl({"history", "list", "--device", "127.0.15.10", "--op", "setScreenOrt"});
    ASSERT_EQ(listed.exitCode, 0);
    EXPECT_TRUE(listed.out.contains("\"source\":\"plan\"")) << listed.out.toStdString();

    const QString lobby = section(html, QStringLiteral("lobby"));
    ASSERT_FALSE(lobby.isEmpty());
    EXPECT_TRUE(lobby.contains(QStringLiteral("84E0F420000000A1")));
    EXPECT_TRUE(lobby.contains(QStringLiteral("setScreenOrt")));
    EXPECT_TRUE(lobby.contains(QStringLiteral("orientation=2")));
    EXPECT_TRUE(lobby.contains(QStringLiteral("http://127.0.15.1:9901/attendance")));
    EXPECT_EQ(lobby.count(QString::fromUtf8("已验证")), 2) << lobby.toStdString();  // records and heartbeats
    EXPECT_TRUE(lobby.contains(QStringLiteral("+2.0 s")));
    EXPECT_TRUE(lobby.contains(QString::fromUtf8("（在线）")));
    EXPECT_TRUE(lobby.contains(QString::fromUtf8("1 / 1")));

    const QString gate = section(html, QStringLiteral("gate"));
    EXPECT_TRUE(gate.contains(QStringLiteral("84E0F420000000A2")));
    EXPECT_TRUE(gate.contains(QStringLiteral("info=Welcome &amp; &lt;b&gt;")));
    EXPECT_FALSE(html.contains(QStringLiteral("<b>\"")));
    EXPECT_TRUE(gate.contains(QString::fromUtf8("未收到")));  // set, but nothing arrived from it

    const QString garage = section(html, QStringLiteral("garage"));
    // Looking only at what follows the title of the open failures shows that the failed step is
    // listed there and not just somewhere in the section. A missing section gives -1 and stops at
    // the assertion.
    const qsizetype failures = garage.indexOf(QString::fromUtf8("未解决的失败"));
    ASSERT_GE(failures, 0);
    EXPECT_TRUE(garage.mid(failures).contains(QStringLiteral("getDeviceKey"))) << garage.toStdString();
    // All steps for the lobby went through, so no table cell may follow that title. If the title
    // were missing, indexOf would give -1 and mid would return the whole section, so the check
    // would widen and not pass on nothing.
    EXPECT_FALSE(lobby.mid(lobby.indexOf(QString::fromUtf8("未解决的失败"))).contains(QStringLiteral("<td>")));

    // The appendix lists the persons synced to the lobby.
    const QString appendix = html.mid(html.indexOf(QString::fromUtf8("附录")));
    EXPECT_TRUE(appendix.contains(QString::fromUtf8("1001 张三")));
}

// At a site, URLs set again after the last events arrived (to an address nothing listens on) are not
// "verified" by those earlier events; a failure a later success made good is not open, a lookup that found
// nothing is no failure at all, and a failure after a success is.
TEST_F(SiteReportTest, OnlyLaterEventsVerifyAndOnlyUnmadeGoodFailuresStayOpen)
{
    // The plan file is the one buildSite wrote. Run on the lobby alone it ends with 0, since the
    // garage is left out, and it sets both URLs later than every event in the journal.
    ASSERT_EQ(ctl({"fleet", "run", "--plan", m_dir.filePath(QStringLiteral("plan.json")), "--pass", "site", "--devices",
                   "lobby", "--force"})
                  .exitCode,
              0);
    HistoryStore history;
    QString error;
    ASSERT_TRUE(history.open(HistoryStore::defaultPath(), &error)) << error.toStdString();
    // Taken after the run above, so the rows, at now + 1 to now + 5, are later than all that the
    // plan recorded and their order is certain.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Writes one exchange with the lobby straight into the history, which allows replies that the
    // simulator need not be made to give. It returns nothing, as a fatal assertion requires, and
    // such an assertion leaves only the lambda, not the test.
    const auto row = [&](const char* op, bool outcome, qint64 at, const char* reply) {
        HistoryEntry entry;
        entry.timeUtcMs = at;
        entry.source = HistorySource::roster;
        entry.ip = QStringLiteral("127.0.15.10");
        entry.op = QString::fromLatin1(op);
        entry.outcome = outcome;
        entry.message = QString::fromLatin1(reply);
        // Worked out from the entry itself, so it has to come after the operation, the outcome and
        // the reply are filled in.
        entry.absent = HistoryStore::isAbsentLookup(entry);
        ASSERT_GT(history.append(entry, &error), 0) << error.toStdString();
    };
    row("findPerson", false, now + 1, R"({"success":false,"msg":"person 1001 not found"})");
    // setConfig fails at + 2 and succeeds at + 3, so it is closed. openDoor goes the other way,
    // success at + 4 and failure at + 5, so it stays open.
    row("setConfig", false, now + 2, R"({"success":false,"msg":"wrong password"})");
    row("setConfig", true, now + 3, R"({"success":true})");
    row("openDoor", true, now + 4, R"({"success":true})");
    row("openDoor", false, now + 5, R"({"success":false,"msg":"door fault"})");

    const QString out = m_dir.filePath(QStringLiteral("again.html"));
    ASSERT_EQ(ctl({"report", "--devices", "lobby", "--format", "html", "--out", out}).exitCode, 0);
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString lobby = section(QString::fromUtf8(file.readAll()), QStringLiteral("lobby"));
    // The same counts as in the first test with the result turned round: there both URLs were
    // verified, here both wait for an event.
    EXPECT_EQ(lobby.count(QString::fromUtf8("已验证")), 0) << lobby.toStdString();
    EXPECT_EQ(lobby.count(QString::fromUtf8("未收到")), 2) << lobby.toStdString();
    // Cut at the title of the open failures, because the operations may also appear further up in
    // the section.
    const QString open = lobby.mid(lobby.indexOf(QString::fromUtf8("未解决的失败")));
    EXPECT_TRUE(open.contains(QStringLiteral("door fault"))) << open.toStdString();
    EXPECT_FALSE(open.contains(QStringLiteral("wrong password"))) << open.toStdString();
    EXPECT_FALSE(open.contains(QStringLiteral("findPerson"))) << open.toStdString();

    // The failed filter leaves the absent lookup out; its own outcome says what it was.
    const ProgramRun failed = ctl({"history", "list", "--device", "127.0.15.10", "--failed"});
    EXPECT_FALSE(failed.out.contains("findPerson")) << failed.out.toStdString();
    EXPECT_TRUE(failed.out.contains("door fault"));
    // Asked for by its operation and without --failed, the lookup is still listed.
    const ProgramRun lookups = ctl({"history", "list", "--device", "127.0.15.10", "--op", "findPerson"});
    EXPECT_TRUE(lookups.out.contains("\"absent\":true")) << lookups.out.toStdString();
}

TEST_F(SiteReportTest, PdfReportOfASelectionReadsBackAsText)
{
    const QString out = m_dir.filePath(QStringLiteral("report.pdf"));
    const ProgramRun run =
        ctl({"report", "--devices", "lobby,garage", "--site", kSiteName, "--format", "pdf", "--out", out});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {out, QStringLiteral("-")});
    // This also gives false when pdftotext can't be started, so a missing program fails here and
    // not in the text checks.
    ASSERT_TRUE(pdftotext.waitForFinished(60000));
    ASSERT_EQ(pdftotext.exitCode(), 0) << pdftotext.readAllStandardError().toStdString();
    // The text layer names the characters typed (no Kangxi radical for an ideograph the CJK face shares a glyph
    // with), so the text is read as it is.
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    EXPECT_TRUE(text.contains(kSiteName)) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("调试报告")));
    EXPECT_TRUE(text.contains(QStringLiteral("lobby")));
    // The garage's address comes from the inventory, as it never answered.
    EXPECT_TRUE(text.contains(QStringLiteral("127.0.15.12")));
    EXPECT_TRUE(text.contains(QStringLiteral("84E0F420000000A1")));
    EXPECT_TRUE(text.contains(QStringLiteral("setScreenOrt"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("gate")));

    // Both an unknown device name and an unknown format must be refused with 2.
    EXPECT_EQ(ctl({"report", "--devices", "nowhere", "--format", "pdf", "--out", out}).exitCode, 2);
    EXPECT_EQ(ctl({"report", "--format", "doc", "--out", out}).exitCode, 2);
}

// The report speaks the interface's language: the "language" setting, or --language over it.
TEST_F(SiteReportTest, TheReportIsWrittenInTheInterfaceLanguage)
{
    struct Case {
        const char* setting;  // nullptr: none
        // Further arguments for the report command; empty when the option is not given.
        QStringList language;
        bool english;
    };
    // With neither setting nor option the report is Chinese. The second and the last case show the
    // option winning, once over no setting and once over the opposite one.
    const Case cases[] = {
        {nullptr, {}, false},
        {nullptr, {"--language", "en"}, true},
        {"en", {}, true},
        {"en", {"--language", "zh_CN"}, false},
    };
    for (const Case& c : cases) {
        // This is the file that ctl() names in MIRAVEL_SETTINGS. Each case writes it anew, so
        // nothing of the previous case is left; without a setting it is empty.
        QFile settings(m_dir.filePath(QStringLiteral("none.ini")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (c.setting)
            settings.write(QByteArray("[Miravel]\nlanguage=") + c.setting + '\n');
        settings.close();
        const QString trace = QStringLiteral("setting %1, %2").arg(c.setting, c.language.join(' '));
        for (const char* format : {"html", "pdf"}) {
            const QString out = m_dir.filePath(QStringLiteral("report.") + QLatin1String(format));
            // Each case uses the same two names, so the old report is removed first; what is read
            // below can only come from this run.
            QFile::remove(out);
            const ProgramRun run =
                ctl(QStringList{"report", "--site", kSiteName, "--format", QLatin1String(format), "--out", out} +
                    c.language);
            ASSERT_EQ(run.exitCode, 0) << trace.toStdString() << run.err.toStdString();
            QString text;
            if (QLatin1String(format) == QLatin1String("pdf")) {
                QProcess pdftotext;
                pdftotext.start(QStringLiteral("pdftotext"), {out, QStringLiteral("-")});
                ASSERT_TRUE(pdftotext.waitForFinished(60000));
                text = QString::fromUtf8(pdftotext.readAllStandardOutput());
            } else {
                QFile file(out);
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                text = QString::fromUtf8(file.readAll());
            }
            // Zero-width spaces inside a word would defeat the plain search. Ordinary blanks stay,
            // so "Site report" must be found with its single blank.
            text.remove(QChar(0x200B));
            for (const char* english : {"Site report", "Handover sign-off"})
                EXPECT_EQ(text.contains(QLatin1String(english)), c.english)
                    << trace.toStdString() << " " << format << ": " << english;
            EXPECT_EQ(text.contains(QString::fromUtf8("调试报告")), !c.english) << trace.toStdString() << format;
            EXPECT_TRUE(text.contains(QStringLiteral("lobby"))) << trace.toStdString() << format;
        }
    }
    // A language the report does not have is refused; it does not fall back to the default.
    EXPECT_EQ(ctl({"report", "--language", "fr", "--format", "html", "--out", m_dir.filePath("x.html")}).exitCode, 2);
}

#include "fleet/Inventory.h"
#include "fleet/ResultWords.h"
#include "intake/EventJournal.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/SimGroup.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// What miravelctl's fleet runs say and keep about each terminal: its refusal in words in the device list, and
// the serial every run fills or replaces; terminals on 127.0.17.0/24.
class FleetWordsCtlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("MIRAVEL_DATA_DIR"), m_dir.filePath(QStringLiteral("data")));
        m_env.insert(QStringLiteral("MIRAVEL_FLEET_RETRY_BACKOFF_MS"), QStringLiteral("1"));
        m_env.remove(QStringLiteral("MIRAVEL_PASS"));
        m_env.remove(QStringLiteral("MIRAVEL_LANGUAGE"));
    }

    ProgramRun ctl(const QStringList& arguments)
    {
        return runProgram(QString::fromUtf8(MIRAVELCTL_PATH), arguments, m_env);
    }
    static QList<QJsonObject> jsonLines(const QByteArray& out)
    {
        QList<QJsonObject> lines;
        for (const QByteArray& line : out.split('\n'))
            if (!line.trimmed().isEmpty())
                lines << QJsonDocument::fromJson(line).object();
        return lines;
    }
    void add(const QString& name, const QString& ip, const QString& serial = QString())
    {
        QStringList arguments{"devices", "add", "--name", name, "--ip", ip};
        if (!serial.isEmpty())
            arguments << "--serial" << serial;
        const ProgramRun run = ctl(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    }
    QJsonObject device(const QString& name)
    {
        for (const QJsonObject& line : jsonLines(ctl({"devices", "list"}).out))
            if (line.value("name").toString() == name)
                return line;
        return {};
    }
    // A heartbeat from `ip` with `serial`, received `agoMs` before now, in the journal the runs read.
    void heartbeat(const QString& ip, const QString& serial, qint64 agoMs)
    {
        EventJournal journal;
        QString error;
        ASSERT_TRUE(journal.open(m_dir.filePath(QStringLiteral("data/events.db")), &error)) << error.toStdString();
        EventRecord event;
        event.receivedUtcMs = QDateTime::currentMSecsSinceEpoch() - agoMs;
        event.kind = QStringLiteral("heartbeat");
        event.peer = ip;
        event.deviceKey = serial;
        event.fields = {{QStringLiteral("ip"), ip, true}};
        ASSERT_TRUE(journal.append(event, &error)) << error.toStdString();
    }
    int getDeviceKeysSent() { return int(jsonLines(ctl({"history", "list", "--op", "getDeviceKey"}).out).size()); }

    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
};

// A refused step is the device list's last result in words, never the reply's JSON: in English on the command
// line, whatever the interface language, and in the reader's language where the window reads the same entry.
TEST_F(FleetWordsCtlTest, AWrongPasswordsLastResultIsWords)
{
    SimGroup sims;
    std::string error;
    ASSERT_TRUE(sims.start("127.0.17.10", "right", &error)) << error;
    add(QStringLiteral("door"), QStringLiteral("127.0.17.10"), QStringLiteral("SIM-10"));
    for (const char* language : {"zh_CN", "en"}) {
        m_env.insert(QStringLiteral("MIRAVEL_LANGUAGE"), QString::fromLatin1(language));
        const ProgramRun run = ctl({"--pass", "wrong", "fleet", "time-sync"});
        EXPECT_EQ(run.exitCode, 1) << language << run.err.toStdString();
        const QList<QJsonObject> lines = jsonLines(run.out);
        ASSERT_EQ(lines.size(), 1) << run.out.toStdString();
        // The result line's rltMsg keeps the reply as it came, for scripts.
        EXPECT_TRUE(lines[0].value("rltMsg").toString().contains(QLatin1Char('{'))) << run.out.toStdString();
        EXPECT_EQ(device(QStringLiteral("door")).value("lastResult").toString(),
                  QStringLiteral("failed 1:SetTime: SetTime refused: wrong password"))
            << language;
    }
    // This process has no catalogue loaded: the Chinese texts, as the window in Chinese reads them.
    Inventory inventory;
    ASSERT_TRUE(inventory.open(m_dir.filePath(QStringLiteral("data/fleet.db")), nullptr));
    const std::optional<FleetDevice> stored = inventory.find(QStringLiteral("door"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(ResultWords::lastResult(*stored), QString::fromUtf8("失败 1:SetTime：SetTime 被拒绝：wrong password"));
}

// Every run fills an unknown serial, from a heartbeat of that address that is current, else with one
// getDeviceKey before the first step; a heartbeat with another serial replaces the known one and says so.
TEST_F(FleetWordsCtlTest, ATimeSyncFillsAndReplacesSerials)
{
    SimGroup sims;
    std::string error;
    for (const char* host : {"127.0.17.20", "127.0.17.21", "127.0.17.22", "127.0.17.23", "127.0.17.24"})
        ASSERT_TRUE(sims.start(host, "p", &error)) << error;
    struct Case {
        const char* name;
        const char* ip;
        const char* stored;
        const char* heard;  // a heartbeat's serial, or none
        qint64 heardAgoMs;
        const char* serialAfter;
        const char* from;  // "serialFrom" of the result line
        const char* was;  // "serialWas" of the result line
    };
    const Case cases[] = {
        {"heard", "127.0.17.20", "", "HB-20", 1000, "HB-20", "heartbeat", ""},
        {"asked", "127.0.17.21", "", "", 0, "SIM-21", "getDeviceKey", ""},
        // An hour old: the address may hold another terminal now, so the terminal is asked.
        {"stale", "127.0.17.22", "", "HB-OLD", 3600 * 1000, "SIM-22", "getDeviceKey", ""},
        {"moved", "127.0.17.23", "OLD-23", "SIM-23", 1000, "SIM-23", "", "OLD-23"},
        {"known", "127.0.17.24", "SIM-24", "", 0, "SIM-24", "", ""},
    };
    for (const Case& c : cases) {
        add(QString::fromLatin1(c.name), QString::fromLatin1(c.ip), QString::fromLatin1(c.stored));
        if (*c.heard)
            heartbeat(QString::fromLatin1(c.ip), QString::fromLatin1(c.heard), c.heardAgoMs);
    }
    const ProgramRun run = ctl({"--pass", "p", "fleet", "time-sync"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    std::map<QString, QJsonObject> byName;
    for (const QJsonObject& line : jsonLines(run.out))
        byName[line.value("terminal").toString()] = line;
    for (const Case& c : cases) {
        const QJsonObject& line = byName[QString::fromLatin1(c.name)];
        EXPECT_EQ(line.value("outcome").toString(), QStringLiteral("ok")) << c.name;
        EXPECT_EQ(line.value("serial").toString(), QLatin1String(c.serialAfter)) << c.name;
        EXPECT_EQ(line.value("serialFrom").toString(), QLatin1String(c.from)) << c.name;
        EXPECT_EQ(line.value("serialWas").toString(), QLatin1String(c.was)) << c.name;
        EXPECT_EQ(device(QString::fromLatin1(c.name)).value("serial").toString(), QLatin1String(c.serialAfter))
            << c.name;
    }
    EXPECT_TRUE(run.err.contains("the device list's serial of moved was OLD-23; it is now SIM-23"))
        << run.err.toStdString();
    // One getDeviceKey each for "asked" and "stale", none where the serial was known or heard.
    EXPECT_EQ(getDeviceKeysSent(), 2);
    // Known now: the next run asks nothing.
    EXPECT_EQ(ctl({"--pass", "p", "fleet", "time-sync"}).exitCode, 0);
    EXPECT_EQ(getDeviceKeysSent(), 2);
}

// A terminal whose serial is unknown and which refuses the password is asked once: nothing else is sent, and its
// last result says why.
TEST_F(FleetWordsCtlTest, AnUnknownSerialAndAWrongPasswordStopAfterOneAsk)
{
    SimGroup sims;
    std::string error;
    ASSERT_TRUE(sims.start("127.0.17.30", "right", &error)) << error;
    add(QStringLiteral("locked"), QStringLiteral("127.0.17.30"));
    const ProgramRun run = ctl({"--pass", "wrong", "fleet", "time-sync"});
    EXPECT_EQ(run.exitCode, 1);
    const QList<QJsonObject> lines = jsonLines(run.out);
    ASSERT_EQ(lines.size(), 1) << run.out.toStdString();
    EXPECT_EQ(lines[0].value("failedStep").toString(), QStringLiteral("0:getDeviceKey"));
    EXPECT_EQ(device(QStringLiteral("locked")).value("lastResult").toString(),
              QStringLiteral("failed 0:getDeviceKey: getDeviceKey refused: wrong password"));
    EXPECT_TRUE(device(QStringLiteral("locked")).value("serial").toString().isEmpty());
    EXPECT_EQ(jsonLines(ctl({"history", "list"}).out).size(), 1);
}

// A plan that reads the serial first is not preceded by another getDeviceKey.
TEST_F(FleetWordsCtlTest, APlanThatReadsTheSerialIsNotAskedTwice)
{
    SimGroup sims;
    std::string error;
    ASSERT_TRUE(sims.start("127.0.17.40", "p", &error)) << error;
    add(QStringLiteral("gate"), QStringLiteral("127.0.17.40"));
    const QString plan = m_dir.filePath(QStringLiteral("plan.json"));
    QFile file(plan);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"steps":[{"op":"getDeviceKey"},{"op":"openDoor"}]})");
    file.close();
    const ProgramRun run = ctl({"--pass", "p", "fleet", "run", "--plan", plan});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(getDeviceKeysSent(), 1);
    EXPECT_EQ(device(QStringLiteral("gate")).value("serial").toString(), QStringLiteral("SIM-40"));
}

}  // namespace

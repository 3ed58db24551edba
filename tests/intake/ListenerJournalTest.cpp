/*
 * Runs a CallbackListener on a loopback port and checks what its peers are told against what the
 * journal keeps. In the fixture's tests a raw HTTP request reaches the listener, which answers it,
 * has a row written to the journal and puts lines on the display; the test then compares reply,
 * rows and lines. The reply to a record means its row is committed, while heartbeats and rejected
 * requests can be answered before that, so tests looking for such rows stop the listener and close
 * the journal first, or wait for a later record. Fault reports come in through a callback and are
 * gathered under a mutex. The tests outside the fixture run a listener without a journal and look
 * at its connections only.
 */
#include "intake/CallbackListener.h"
#include "intake/EventForwarder.h"
#include "intake/EventJournal.h"
#include "intake/SinkUrl.h"
#include "tests/intake/IntakeProbes.h"
#include "tests/support/ScriptedPeer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

namespace {

// The tests compare this text byte for byte to tell an acknowledged record from a refused one, so
// a change in the reply's spacing or key order shows up here as lost records.
const std::string kRecordReply = R"({"result":1,"success":true})";

// Holds one listener with its journal, display and scratch folder per test. Nothing runs until a
// test calls start(), which leaves room to set notifiers, retry times or known terminals on the
// journal before requests come in.
class ListenerJournalTest : public ::testing::Test {
protected:
    // With `openJournal` false the journal is handed over in whatever state the test has put it,
    // for instance after a failed open. A failed ASSERT in here leaves only this function, not the
    // test that called it.
    void start(bool openJournal = true)
    {
        ASSERT_TRUE(dir.isValid());
        if (openJournal) {
            QString error;
            ASSERT_TRUE(journal.open(dir.filePath(QStringLiteral("events.db")), &error)) << error.toStdString();
        }
        listener.setJournal(&journal);
        // The report may come from a thread other than the test's, so the list is appended to
        // under `mutex`.
        listener.setJournalFaultReporter([this](const QString& reason) {
            std::lock_guard lock(mutex);
            faults.append(reason);
        });
        // Port 0 lets the system pick a free port, so parallel runs do not collide. The number is
        // known only after start(), which is why `port` is read last.
        listener.setAddress(QStringLiteral("127.0.0.1"), 0);
        QString error;
        ASSERT_TRUE(listener.start(&error)) << error.toStdString();
        port = listener.port();
    }

    QString journalPath() const { return dir.filePath(QStringLiteral("events.db")); }
    // The person ids the file at the journal's path holds now, read as another program would.
    std::set<QString> personsAtPath() const
    {
        // A second, read-only journal opens the path afresh, so it sees the file that is there now
        // and not one `journal` may still hold open after its deletion.
        EventJournal other;
        QString error;
        EXPECT_TRUE(other.openReadOnly(journalPath(), &error)) << error.toStdString();
        std::set<QString> persons;
        // The empty filter selects by nothing, and the set folds repeated persons into one. A row
        // without a person, such as a heartbeat, adds an empty string, which does not disturb
        // tests that look up given names.
        for (const EventRow& row : other.query({}, &error))
            persons.insert(row.event.personId);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return persons;
    }

    // Declared first and therefore destroyed last: the folder must not be removed while the
    // journal still has its file in it.
    QTemporaryDir dir;
    EventJournal journal;  // outlives the listener
    QueueDisplay display;
    // Its initializer uses `display`, so it has to stay below that member.
    CallbackListener listener{display};
    uint16_t port = 0;
    std::mutex mutex;
    QStringList faults;
};

}  // namespace

// Posts from many threads at once, each with a person of its own, and looks up the row as soon as
// the reply is in. One of the rows is then checked field by field.
TEST_F(ListenerJournalTest, EveryAcknowledgedRecordIsAJournalRowWithItsFieldsInOrder)
{
    start();
    constexpr int kPosts = 24;
    std::vector<std::thread> posters;
    std::atomic<int> acknowledged{0};
    for (int i = 0; i < kPosts; ++i)
        posters.emplace_back([&, i] {
            const RawReply reply = rawExchange(
                port,
                formPost("/attendance",
                         "deviceKey=K&personId=P" + std::to_string(i) + "&time=" + std::to_string(i) + "&type=face_0"));
            // Acknowledged only once its row is committed: it must be readable now.
            EventFilter mine;
            // Person and thread share the number `i`, so the filter can match one row at most
            // unless a record was stored twice.
            mine.personId = QStringLiteral("P%1").arg(i);
            // Asking for a size of exactly 1 catches a lost row and a doubled one alike. The
            // threads only count; the comparison is left to the test's own thread after the joins.
            if (reply.body == kRecordReply && journal.query(mine).size() == 1)
                ++acknowledged;
        });
    for (std::thread& poster : posters)
        poster.join();
    EXPECT_EQ(acknowledged.load(), kPosts);

    EventFilter one;
    one.personId = QStringLiteral("P7");
    const std::vector<EventRow> rows = journal.query(one);
    ASSERT_EQ(rows.size(), 1u);
    const EventRecord& e = rows[0].event;
    EXPECT_EQ(e.kind, "attendance");
    EXPECT_EQ(e.deviceKey, "K");
    EXPECT_EQ(e.deviceTime, "7");
    EXPECT_EQ(e.peer, "127.0.0.1");
    EXPECT_TRUE(e.accepted);
    // The form for i = 7 is deviceKey=K, personId=P7, time=7, type=face_0, so the posted order
    // puts the person at index 1 and the type at index 3.
    ASSERT_EQ(e.fields.size(), 4);
    EXPECT_EQ(e.fields[0].name, "deviceKey");
    EXPECT_EQ(e.fields[1].value, "P7");
    EXPECT_EQ(e.fields[3].name, "type");
    EXPECT_TRUE(faults.isEmpty());
}

TEST_F(ListenerJournalTest, DroppedRequestsGetTheirOldReplyButAreJournaledAsRejected)
{
    start();
    struct Case {
        const char* name;
        std::string request;
        const char* kind;
        const char* reason;
    };
    // The three ways a number can fail: text that is no integer, an empty value, and a field that
    // is not there at all. The last gets the same reason as the first.
    const Case cases[] = {
        {"record with a bad time", formPost("/attendance", "deviceKey=K&personId=P&time=soon&extra=1"), "attendance",
         "time is not an integer"},
        {"heartbeat with an empty count", formPost("/heartbeat", "deviceKey=K&time=0&personCount=&faceCount=1"),
         "heartbeat", "personCount is not an integer"},
        {"registration without time", formPost("/imgreg", "deviceKey=K&personId=P"), "imgreg",
         "time is not an integer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RawReply reply = rawExchange(port, c.request);
        EXPECT_EQ(reply.status, 200);
        // A request that is served carries a Server header, as the heartbeat in
        // IdleAndSlowPeersDoNotDelayAHeartbeat shows. Its absence beside a status of 200 marks the
        // reply given to a dropped request.
        EXPECT_FALSE(reply.hasHeader("Server"));
    }
    // Rejected rows are written without the reply waiting for them; the journal closes only when all are in.
    listener.stop();
    journal.close();
    QString error;
    ASSERT_TRUE(journal.open(dir.filePath(QStringLiteral("events.db")), &error));
    const std::vector<EventRow> rows = journal.query({});
    // The requests went out one after another, each waiting for its reply, so row i belongs to
    // case i below.
    ASSERT_EQ(rows.size(), std::size(cases));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(rows[i].event.kind, cases[i].kind);
        EXPECT_FALSE(rows[i].event.accepted);
        EXPECT_EQ(rows[i].event.reason, cases[i].reason);
        EXPECT_EQ(rows[i].event.deviceKey, "K");
    }
    // A rejected row keeps everything that was posted, including the field `extra` that the
    // listener has no use for: deviceKey, personId, time, extra.
    EXPECT_EQ(rows[0].event.fields.size(), 4);
    EXPECT_EQ(rows[0].event.fields[3].name, "extra");
    // Rejected requests leave their trace in the journal alone; nothing of them may reach the
    // display.
    display.drain();
    EXPECT_TRUE(display.lines().isEmpty());
}

TEST_F(ListenerJournalTest, HeartbeatsAndRegistrationsAreJournaledToo)
{
    start();
    EXPECT_EQ(rawExchange(port, formPost("/heartbeat", "deviceKey=K&time=5&ip=I&personCount=3&faceCount=4")).status,
              200);
    EXPECT_EQ(rawExchange(port, formPost("/imgreg", "deviceKey=K&personId=P&time=6&ip=I")).status, 200);
    // A heartbeat's reply does not wait for its row, so the listener is stopped and the journal
    // closed and opened again before the rows are counted.
    listener.stop();
    journal.close();
    ASSERT_TRUE(journal.open(dir.filePath(QStringLiteral("events.db")), nullptr));
    const std::vector<EventRow> rows = journal.query({});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].event.kind, "heartbeat");
    EXPECT_EQ(rows[0].event.deviceTime, "5");
    EXPECT_EQ(rows[1].event.kind, "imgreg");
    EXPECT_EQ(rows[1].event.personId, "P");
    const std::vector<DeviceHealth> health = journal.health();
    // Both requests came from key K, so there is one entry. Its counts are those of the heartbeat;
    // the registration, which has none, must not wipe them.
    ASSERT_EQ(health.size(), 1u);
    EXPECT_EQ(health[0].personCount, 3);
    EXPECT_EQ(health[0].faceCount, 4);
}

TEST_F(ListenerJournalTest, AJournalThatCannotBeWrittenRefusesRecordsWith503AndSaysWhyOnce)
{
    // A plain file where the journal's folder should be: it cannot be opened.
    QFile blocker(dir.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    ASSERT_FALSE(journal.open(dir.filePath(QStringLiteral("not-a-folder/events.db")), &error));
    // Passing false keeps start() from opening a journal at a good path, so the listener runs on
    // the one whose open has just failed.
    start(false);
    for (int i = 0; i < 3; ++i) {
        const RawReply reply = rawExchange(port, formPost("/attendance", "deviceKey=K&personId=P&time=1"));
        ASSERT_TRUE(reply.complete);
        EXPECT_EQ(reply.status, 503);
        // The status alone is not enough: a sender that looks only at the body must not take the
        // refusal for an acknowledgement.
        EXPECT_NE(reply.body, kRecordReply);
        EXPECT_EQ(reply.header("Connection"), "close");
    }
    // Heartbeats are no records: they are answered as ever.
    EXPECT_EQ(rawExchange(port, formPost("/heartbeat", "time=0&personCount=1&faceCount=1")).status, 200);
    display.drain();
    std::lock_guard lock(mutex);
    // Three records were refused for the same cause, yet the cause is reported a single time, so a
    // terminal that keeps retrying does not flood the log.
    EXPECT_EQ(faults.size(), 1) << faults.join(QLatin1Char('|')).toStdString();
}

// Six threads post without pause while the files are removed twice. After each removal the records
// sent since then and acknowledged are compared with what the file at the path holds.
TEST_F(ListenerJournalTest, DeletingTheJournalUnderLoadLosesNoRecordAcknowledgedAfterwards)
{
    std::atomic<int> notices{0};
    journal.setNotifier([&](const QString&) { ++notices; });
    start();
    // Each record is tagged with the deletion it was sent after; once acknowledged it must be in the file that
    // is at the path then.
    std::atomic<int> generation{0};
    std::atomic<bool> stop{false};
    std::mutex ackMutex;
    // Acknowledged persons by the generation they were sent in. The senders fill it while the test
    // reads it, so both sides take `ackMutex`.
    std::map<int, std::set<QString>> acknowledged;
    std::vector<std::thread> senders;
    for (int t = 0; t < 6; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; !stop; ++i) {
                // Read before the post and not after it: a record sent in generation 0 and
                // answered in generation 1 is booked under 0, so the test does not demand it from
                // the new file, since it may have gone into the old one.
                const int sentAfter = generation;
                const QString person = QStringLiteral("P%1-%2").arg(t).arg(i);
                const RawReply reply = rawExchange(
                    port, formPost("/attendance", "deviceKey=K&personId=" + person.toStdString() + "&time=1"));
                if (reply.body == kRecordReply) {
                    std::lock_guard lock(ackMutex);
                    acknowledged[sentAfter].insert(person);
                }
            }
        });
    // Polls every 5 ms for up to 4000 rounds, about 20 seconds, and returns false instead of
    // hanging if acknowledgements stop coming. The lock is let go before each sleep so the senders
    // can add theirs.
    auto waitForAcks = [&](int of, size_t count) {
        for (int round = 0; round < 4000; ++round) {
            {
                std::lock_guard lock(ackMutex);
                if (acknowledged[of].size() >= count)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    // First the database alone vanishes and SQLite's side files stay behind, then all three go
    // together. Leftover -wal and -shm files belong to the old database and must not spoil the new
    // one.
    const QStringList removals[] = {
        {QStringLiteral("events.db")},
        {QStringLiteral("events.db"), QStringLiteral("events.db-wal"), QStringLiteral("events.db-shm")},
    };
    for (const QStringList& removal : removals) {
        SCOPED_TRACE(removal.join(QLatin1Char(' ')).toStdString());
        // Waits until 100 records of the current generation are in, so each removal hits a file
        // that is in use under load.
        ASSERT_TRUE(waitForAcks(generation, 100));
        for (const QString& name : removal)
            QFile::remove(dir.filePath(name));
        // Raised only once the files are gone. Raised earlier, a record could carry the new number
        // and still be rightly stored in the old file, and would then be counted as missing.
        const int after = ++generation;
        ASSERT_TRUE(waitForAcks(after, 200));
        std::set<QString> answered;  // before the read: what is acknowledged later may be newer than it
        {
            std::lock_guard lock(ackMutex);
            answered = acknowledged[after];
        }
        const std::set<QString> kept = personsAtPath();
        size_t missing = 0;
        for (const QString& person : answered)
            missing += kept.count(person) ? 0 : 1;
        EXPECT_EQ(missing, 0u) << "of " << answered.size();
    }
    // The senders loop until they see this, so it has to be set before the joins.
    stop = true;
    for (std::thread& sender : senders)
        sender.join();
    EXPECT_EQ(notices.load(), 2);  // once per file that went away
    std::lock_guard lock(mutex);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('|')).toStdString();
}

TEST_F(ListenerJournalTest, ARegistrationTheJournalCannotKeepGets503AndAHeartbeatCountsAsNotJournaled)
{
    start();
    ASSERT_EQ(rawExchange(port, formPost("/heartbeat", "deviceKey=K&time=1&ip=I&personCount=1&faceCount=1")).status,
              200);
    ASSERT_EQ(rawExchange(port, formPost("/imgreg", "deviceKey=K&personId=before&time=2")).status, 200);
    // A full disk: no file of this process may grow past a few bytes.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit was{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    rlimit full = was;
    // Only the soft limit is lowered. The hard one stays, so the process may raise the soft limit
    // back without special rights.
    full.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    // The heartbeat is answered before it is kept; the registration after it waits for the same or a later commit.
    const RawReply beat =
        rawExchange(port, formPost("/heartbeat", "deviceKey=K&time=3&ip=I&personCount=1&faceCount=1"));
    const RawReply refused = rawExchange(port, formPost("/imgreg", "deviceKey=K&personId=full&time=4"));
    // Put back before the replies are checked, so that a failed check cannot leave the rest of the
    // process under the limit.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &was), 0);
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(beat.status, 200);  // a heartbeat is answered all the same

    // Nothing is restarted or reopened by the test here: the journal has to take records again by
    // itself once there is room.
    const RawReply again = rawExchange(port, formPost("/imgreg", "deviceKey=K&personId=after&time=5"));
    EXPECT_EQ(again.status, 200);
    ASSERT_EQ(rawExchange(port, formPost("/heartbeat", "deviceKey=K&time=6&ip=I&personCount=1&faceCount=1")).status,
              200);
    const std::set<QString> kept = personsAtPath();
    EXPECT_TRUE(kept.count(QStringLiteral("before")));
    EXPECT_TRUE(kept.count(QStringLiteral("after")));
    EXPECT_FALSE(kept.count(QStringLiteral("full")));
    listener.stop();
    journal.close();
    // A fresh reader on the closed file shows that the count of lost heartbeats was stored and
    // does not live only in the memory of the writer.
    EventJournal reader;
    ASSERT_TRUE(reader.openReadOnly(journalPath(), nullptr));
    const std::vector<DeviceHealth> health = reader.health();
    ASSERT_EQ(health.size(), 1u);
    // One, although two events were lost: the heartbeat's sender was told 200, so its loss must be
    // counted, while the registration's sender got 503 and knows.
    EXPECT_EQ(health[0].notJournaled, 1);
    std::lock_guard lock(mutex);
    EXPECT_FALSE(faults.isEmpty());
}

TEST_F(ListenerJournalTest, AJournalFolderThatAppearsLateIsPickedUp)
{
    const QString late = dir.filePath(QStringLiteral("late/events.db"));
    // Set before the first try, so the journal looks again every 20 ms and the test does not wait
    // out a longer interval.
    journal.setRetryInterval(std::chrono::milliseconds(20));
    std::atomic<int> notices{0};
    journal.setNotifier([&](const QString&) { ++notices; });
    QString error;
    // False speaks of the first try only. The journal goes on trying the path in the background,
    // which the rest of the test relies on.
    ASSERT_FALSE(journal.openAndKeepTrying(late, &error));
    start(false);
    const RawReply early = rawExchange(port, formPost("/attendance", "deviceKey=K&personId=early&time=1"));
    EXPECT_EQ(early.status, 503);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("late")));
    RawReply reply;
    // Posts until one is acknowledged, for up to 2000 rounds with 5 ms between them. Refused tries
    // in between are expected, as the folder may exist a moment before the journal notices it.
    for (int round = 0; round < 2000 && reply.body != kRecordReply; ++round) {
        reply = rawExchange(port, formPost("/attendance", "deviceKey=K&personId=late&time=2"));
        if (reply.body != kRecordReply)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(reply.body, kRecordReply);
    EXPECT_EQ(journal.path(), late);
    EventFilter mine;
    mine.personId = QStringLiteral("late");
    EXPECT_FALSE(journal.query(mine).empty());
    // One notice for the journal becoming usable, and below one fault for the time before, however
    // many posts were refused meanwhile.
    EXPECT_EQ(notices.load(), 1);
    std::lock_guard lock(mutex);
    ASSERT_EQ(faults.size(), 1);
    EXPECT_TRUE(faults[0].contains(QStringLiteral("late"))) << faults[0].toStdString();  // the reason, with its path
}

TEST_F(ListenerJournalTest, ControlCharactersOfPostedFieldsAreShownEscaped)
{
    start();
    // %1B%5B2J decodes to ESC [2J, which would clear a terminal's screen if printed raw. %00
    // checks that a NUL neither ends the text nor vanishes.
    ASSERT_EQ(rawExchange(port, formPost("/heartbeat", "deviceKey=K%1B%5B2J&time=1&ip=I%00&personCount=1&faceCount=1"))
                  .status,
              200);
    ASSERT_EQ(rawExchange(port, formPost("/attendance", "deviceKey=K&personId=P%1B%5D0%3Bx%07&time=1")).body,
              kRecordReply);
    display.drain();
    const QString shown = display.lines().join(QLatin1Char('\n'));
    EXPECT_TRUE(shown.contains(QStringLiteral("K\\x1b[2J"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("I\\x00"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("P\\x1b]0;x\\x07"))) << shown.toStdString();
    // The newline is let through because the join above puts it between the lines. Every other
    // character below 0x20 must have been turned into its \x form.
    for (const QChar c : shown)
        EXPECT_TRUE(c == QLatin1Char('\n') || c.unicode() >= 0x20) << int(c.unicode());
}

// Terminals post Chinese names as UTF-8 without naming a charset: the name stays itself in the memo line, the
// journal and what a sink receives; a form with bytes that are not UTF-8 keeps one byte per character.
TEST_F(ListenerJournalTest, AUtf8FormWithoutACharsetKeepsItsNameEverywhere)
{
    start();
    // Plays the sink: it answers 204 to what the forwarder sends and keeps each request, so the
    // forwarded body can be read later.
    ScriptedPeer hook("127.0.0.1");
    hook.setDefaultReply(ScriptedReply{204, "No Content", ""});
    ForwarderSettings settings;
    settings.poll = std::chrono::milliseconds(10);
    settings.retryFirst = std::chrono::milliseconds(50);
    EventForwarder forwarder(journal, settings);
    QString error;
    const std::optional<SinkUrl> url =
        SinkUrl::parse(QStringLiteral("http://127.0.0.1:%1/in").arg(hook.port()), &error);
    ASSERT_TRUE(url) << error.toStdString();
    const SecretLookup secret = [](const QString&) -> std::optional<QString> { return QStringLiteral("s"); };
    ASSERT_TRUE(forwarder.addSink(*url, EventForwarder::makeSink(*url, secret, settings), &error))
        << error.toStdString();
    forwarder.start();

    // 张三 in UTF-8, posted as application/x-www-form-urlencoded with no charset.
    ASSERT_EQ(rawExchange(port, formPost("/attendance", "deviceKey=K&personId=P1&time=1&name=%E5%BC%A0%E4%B8%89")).body,
              kRecordReply);
    // These are the first two of the three bytes of 张, so the form is not valid UTF-8. Each byte
    // then becomes one character, U+00E5 and U+00BC, and nothing is replaced or lost.
    ASSERT_EQ(rawExchange(port, formPost("/attendance", "deviceKey=K&personId=P2&time=1&name=%E5%BC")).body,
              kRecordReply);
    display.drain();
    EXPECT_TRUE(display.lines().contains(QString::fromUtf8("name=张三"))) << display.lines().join('|').toStdString();
    EXPECT_TRUE(display.lines().contains(QString::fromLatin1("name=\xE5\xBC")));

    const std::vector<EventRow> rows = journal.query({});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].event.fields.back().value, QString::fromUtf8("张三"));
    EXPECT_EQ(rows[1].event.fields.back().value, QString::fromLatin1("\xE5\xBC"));

    QString forwarded;
    // Waits up to 2000 rounds of 10 ms for the event of P1. The body is a JSON array of events
    // whose `fields` are pairs of name and value, so the last element of the last pair is the
    // value of `name`.
    for (int i = 0; i < 2000 && forwarded.isEmpty(); ++i) {
        for (const RecordedRequest& request : hook.requests())
            for (const QJsonValue& event : QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).array())
                if (event.toObject().value("personId").toString() == "P1")
                    forwarded = event.toObject().value("fields").toArray().last().toArray().last().toString();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(forwarded, QString::fromUtf8("张三"));
    forwarder.stop();
}

TEST(ListenerPeersTest, IdleAndSlowPeersDoNotDelayAHeartbeat)
{
    QueueDisplay display;
    CallbackListener listener(display);
    ListenerLimits limits;
    limits.ioThreads = 1;  // one thread for everyone: a peer that held it would show at once
    // Both limits far exceed the test's run, so the listener does not drop the idle or slow peers
    // by itself and the count of open connections stays meaningful.
    limits.keepAliveIdle = std::chrono::minutes(5);
    limits.requestTimeout = std::chrono::minutes(5);
    listener.setLimits(limits);
    listener.setAddress(QStringLiteral("127.0.0.1"), 0);
    QString error;
    ASSERT_TRUE(listener.start(&error)) << error.toStdString();

    std::vector<int> peers;
    for (int i = 0; i < 300; ++i)
        peers.push_back(connectTo(listener.port()));
    // Breaks off inside a header, with no blank line to end the head, so the listener must keep
    // waiting for the rest of the request.
    const std::string partial = "POST /heartbeat HTTP/1.1\r\nContent-Length: 60\r\nX-Slow: ";
    // These 50 and the 300 silent peers above make the 350 connections expected further down; the
    // heartbeat's own may still be counted on top.
    for (int i = 0; i < 50; ++i) {
        const int slow = connectTo(listener.port());
        ::send(slow, partial.data(), partial.size(), MSG_NOSIGNAL);
        peers.push_back(slow);
    }
    for (int s : peers)
        ASSERT_GE(s, 0);

    const RawReply beat = rawExchange(listener.port(), formPost("/heartbeat", "time=0&ip=I&personCount=1&faceCount=2"));
    EXPECT_EQ(beat.status, 200);
    EXPECT_EQ(beat.header("Server"), "IIS/6.0");
    // Every idle and slow peer is still connected while the heartbeat was served.
    EXPECT_GE(listener.openConnections(), 350);
    for (int s : peers)
        ::close(s);
}

TEST(ListenerPeersTest, PastTheConnectionLimitTheOldestIdleConnectionGivesWay)
{
    QueueDisplay display;
    CallbackListener listener(display);
    ListenerLimits limits;
    limits.maxConnections = 4;
    limits.keepAliveIdle = std::chrono::minutes(5);
    listener.setLimits(limits);
    listener.setAddress(QStringLiteral("127.0.0.1"), 0);
    QString error;
    ASSERT_TRUE(listener.start(&error)) << error.toStdString();

    std::vector<int> idle;
    for (int i = 0; i < 4; ++i) {
        // Four connections fill the limit of 4 exactly, and all are kept open, so the request
        // after the loop can be served only if one of them goes.
        idle.push_back(connectTo(listener.port()));
        // Served once, so that each is known to the listener before the next one comes.
        const std::string request = "GET /heartbeat?time=0&personCount=1&faceCount=1 HTTP/1.1\r\n\r\n";
        ::send(idle.back(), request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[1024];
        // Blocks until the reply has begun to arrive. That fixes the order in which the
        // connections fell idle, with the first one idle the longest.
        ASSERT_GT(::recv(idle.back(), buffer, sizeof buffer, 0), 0);
    }
    EXPECT_EQ(rawExchange(listener.port(), formPost("/attendance", "time=1")).status, 200);
    // The front connection was served first, so it is the one that has to make room.
    EXPECT_TRUE(closesWithoutReply(idle.front()));
    for (int s : idle)
        ::close(s);
}

TEST(ListenerPeersTest, AClientThatAsksBeforeSendingItsBodyIsToldToGoOn)
{
    QueueDisplay display;
    CallbackListener listener(display);
    listener.setAddress(QStringLiteral("127.0.0.1"), 0);
    QString error;
    ASSERT_TRUE(listener.start(&error)) << error.toStdString();
    const int s = connectTo(listener.port());
    const std::string body = "deviceKey=K&personId=P&time=1";
    const std::string head = "POST /attendance HTTP/1.1\r\nHost: x\r\nConnection: close\r\nExpect: 100-continue\r\n"
                             "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n";
    ::send(s, head.data(), head.size(), MSG_NOSIGNAL);
    // The body goes only after the interim answer, as such a client does.
    std::string interim;
    char c = 0;
    // Reads one byte at a time and stops at the blank line, so nothing of the final reply is
    // swallowed into the interim one. A closed connection ends the loop too.
    while (interim.find("\r\n\r\n") == std::string::npos && ::recv(s, &c, 1, 0) == 1)
        interim += c;
    EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
    ::send(s, body.data(), body.size(), MSG_NOSIGNAL);
    std::string reply;
    char buffer[1024];
    // Reads until the listener closes its side, which it does because the head asked for
    // Connection: close.
    for (ssize_t n; (n = ::recv(s, buffer, sizeof buffer, 0)) > 0;)
        reply.append(buffer, static_cast<size_t>(n));
    ::close(s);
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
    EXPECT_NE(reply.find(kRecordReply), std::string::npos) << reply;
}

namespace {

// Posts `bodies` to `target` one after another on keep-alive connections (a new one when the listener closes
// its side); returns how many were answered 200.
int postInTurn(uint16_t port, const std::string& target, const std::vector<std::string>& bodies)
{
    // Any failure to connect, send or receive returns the count so far, so a caller comparing it
    // with the number of bodies sees the shortfall.
    int answered = 0;
    int s = -1;
    // Bytes received but not yet used up; a single recv may bring part of a reply or more than
    // one.
    std::string pending;
    for (const std::string& body : bodies) {
        if (s < 0)
            s = connectTo(port);
        if (s < 0)
            return answered;
        const std::string request = "POST " + target +
            " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body;
        if (::send(s, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            return answered;
        // One reply: its head, then as many bytes as its Content-Length says.
        size_t headEnd = std::string::npos;
        size_t length = 0;
        char buffer[4096];
        for (;;) {
            if (headEnd == std::string::npos && (headEnd = pending.find("\r\n\r\n")) != std::string::npos) {
                const size_t at = pending.find("Content-Length: ");
                // The name with its colon and space is 16 characters long, so the digits start at
                // `at + 16`. A header that is missing gives npos, which is not below `headEnd`,
                // and the body counts as empty.
                length = at < headEnd ? std::stoul(pending.substr(at + 16)) : 0;
            }
            // The 4 is the blank line after the head. With `headEnd` at 80 and a length of 30 the
            // reply is whole at 114 bytes.
            if (headEnd != std::string::npos && pending.size() >= headEnd + 4 + length)
                break;
            const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
            if (n <= 0)
                return answered;
            pending.append(buffer, static_cast<size_t>(n));
        }
        const std::string head = pending.substr(0, headEnd);
        answered += head.rfind("HTTP/1.1 200", 0) == 0 ? 1 : 0;
        pending.erase(0, headEnd + 4 + length);
        if (head.find("Connection: close") != std::string::npos) {
            ::close(s);
            // Marks that the next body needs a new connection. Leftover bytes are dropped with the
            // old one, or they would be read as the start of the next reply.
            s = -1;
            pending.clear();
        }
    }
    if (s >= 0)
        ::close(s);
    return answered;
}

}  // namespace

TEST_F(ListenerJournalTest, MadeUpDeviceKeysKeepStateForTheDeviceListAndTheNewestOthersOnly)
{
    // A value inherited from the environment would change the counts below, so it is cleared
    // before the journal is opened.
    qunsetenv("MIRAVEL_JOURNAL_UNKNOWN_TERMINALS");
    ASSERT_EQ(EventJournal::unknownTerminalLimit(), 1000);
    // Told to the journal before any heartbeat comes, so LISTED-DOOR is never counted among the
    // unknown ones.
    journal.setKnownTerminals({QStringLiteral("LISTED-DOOR")});
    start();
    // The listed terminal is heard first of all, so it is the one heard longest ago when the flood comes.
    ASSERT_EQ(postInTurn(port, "/heartbeat", {"deviceKey=LISTED-DOOR&time=1&ip=I&personCount=7&faceCount=7"}), 1);
    constexpr int kPosters = 8;
    constexpr int kKeysEach = 5000;  // 40,000 made-up keys
    std::vector<std::thread> posters;
    std::atomic<int> answered{0};
    for (int p = 0; p < kPosters; ++p)
        posters.emplace_back([&, p] {
            std::vector<std::string> bodies;
            for (int i = 0; i < kKeysEach; ++i)
                bodies.push_back("deviceKey=FAKE-" + std::to_string(p) + "-" + std::to_string(i) +
                                 "&time=2&ip=I&personCount=1&faceCount=1");
            answered += postInTurn(port, "/heartbeat", bodies);
        });
    for (std::thread& poster : posters)
        poster.join();
    // A record is answered once committed, and it commits after every heartbeat queued before it.
    for (int p = 0; p < kPosters; ++p)
        answered += postInTurn(port, "/attendance",
                               {"deviceKey=FAKE-" + std::to_string(p) + "-last&personId=P&time=3&type=face_0"});
    // 8 × (5000 + 1) = 40,008 answers: the heartbeats of the flood and one closing record per
    // poster.
    ASSERT_EQ(answered.load(), kPosters * (kKeysEach + 1));

    // Fetched while the listener still runs, as it is the one that serves the page.
    const RawReply metrics = rawExchange(port, "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    listener.stop();
    // 1 listed + 1,000 others keep state; every event is a row all the same.
    // health() reads one row of the table `terminals` per terminal.
    std::set<QString> kept;
    for (const DeviceHealth& device : journal.health())
        kept.insert(device.deviceKey);
    EXPECT_EQ(kept.size(), 1001u);
    EXPECT_TRUE(kept.count(QStringLiteral("LISTED-DOOR")));
    // The first key of its poster, with thousands heard after it, so it must be among those that
    // gave way.
    EXPECT_FALSE(kept.count(QStringLiteral("FAKE-0-0")));
    // These keys sent only an attendance record, so a record keeps a terminal's state as fresh as
    // a heartbeat does.
    for (int p = 0; p < kPosters; ++p)
        EXPECT_TRUE(kept.count(QStringLiteral("FAKE-%1-last").arg(p))) << p;
    EXPECT_EQ(journal.query({}).size(), size_t(1 + kPosters * (kKeysEach + 1)));
    // 40,008 unknown keys less the 1000 that stay make 39,008.
    const qint64 dropped = kPosters * (kKeysEach + 1) - 1000;
    EXPECT_EQ(journal.droppedTerminals(), dropped);
    // The line breaks on both sides make the whole line match, so a longer number that merely
    // begins with these digits does not pass.
    EXPECT_NE(metrics.body.find("\nmiravel_journal_terminals_dropped_total " + std::to_string(dropped) + "\n"),
              std::string::npos)
        << metrics.body;

    // A smaller limit takes effect at the next open, and the listed terminal still stays.
    journal.close();
    qputenv("MIRAVEL_JOURNAL_UNKNOWN_TERMINALS", "10");
    ASSERT_TRUE(journal.open(journalPath(), nullptr));
    EventRecord late;
    late.kind = QStringLiteral("heartbeat");
    late.deviceKey = QStringLiteral("FAKE-late");
    // The current time makes this terminal the one heard last, so it must be among the 10 unknown
    // ones that stay.
    late.receivedUtcMs = QDateTime::currentMSecsSinceEpoch();
    QString error;
    ASSERT_TRUE(journal.append(late, &error)) << error.toStdString();
    qunsetenv("MIRAVEL_JOURNAL_UNKNOWN_TERMINALS");
    kept.clear();
    for (const DeviceHealth& device : journal.health())
        kept.insert(device.deviceKey);
    // 10 unknown terminals and the listed one, down from 1001.
    EXPECT_EQ(kept.size(), 11u);
    EXPECT_TRUE(kept.count(QStringLiteral("LISTED-DOOR")));
    EXPECT_TRUE(kept.count(QStringLiteral("FAKE-late")));
}

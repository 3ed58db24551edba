#pragma once

// What the forwarding tests share: events to journal, a thread that appends them, quick limits, waits.

#include "client/TimeStamps.h"
#include "intake/EventForwarder.h"
#include "intake/EventJournal.h"
#include "intake/SinkUrl.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace forward_test {

inline EventRecord attendance(int n, qint64 receivedMs = QDateTime::currentMSecsSinceEpoch())
{
    EventRecord event;
    event.receivedUtcMs = receivedMs;
    event.kind = QStringLiteral("attendance");
    event.peer = QStringLiteral("127.0.23.9");
    event.deviceKey = QStringLiteral("K1");
    event.personId = QStringLiteral("P%1").arg(n);
    event.deviceTime = QString::number(1700000000000 + n);
    event.fields = {{"deviceKey", "K1"}, {"personId", event.personId}, {"time", event.deviceTime}, {"flag", {}, false}};
    return event;
}

// Appends `count` attendances from a thread of its own, `pauseEvery` rows at a time with a short rest, so that
// the forwarders see rows arriving while a server goes down and comes back.
class Appender {
public:
    Appender(EventJournal& journal, int count)
        : m_thread([&journal, count, this] {
            for (int i = 0; i < count; ++i) {
                journal.append(attendance(i));
                appended = i + 1;
                if (i % 50 == 49)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        })
    {
    }
    ~Appender() { m_thread.join(); }
    void waitFor(int rows)
    {
        while (appended < rows)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::atomic<int> appended{0};

private:
    std::thread m_thread;
};

// The instant a terminal's reading of `deviceMs` stands for on this PC (the wall clock in the local zone).
inline qint64 deviceInstantMs(qint64 deviceMs)
{
    const QDateTime reading = UnixMsToDateTime(deviceMs);
    return QDateTime(reading.date(), reading.time(), Qt::LocalTime).toMSecsSinceEpoch();
}

inline ForwarderSettings quickSettings()
{
    ForwarderSettings settings;
    settings.batch = 100;
    settings.poll = std::chrono::milliseconds(10);
    settings.retryFirst = std::chrono::milliseconds(50);
    settings.retryMax = std::chrono::milliseconds(400);
    settings.timeout = std::chrono::milliseconds(1500);
    return settings;
}

// Waits (at most a minute) until every sink of `forwarder` has confirmed every row.
inline bool caughtUp(const EventForwarder& forwarder)
{
    for (int i = 0; i < 6000; ++i) {
        bool all = true;
        for (const SinkStatus& status : forwarder.status())
            all = all && status.lagEvents == 0;
        if (all)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

inline SinkUrl parsed(const QString& text)
{
    QString error;
    std::optional<SinkUrl> url = SinkUrl::parse(text, &error);
    EXPECT_TRUE(url) << error.toStdString();
    return url.value_or(SinkUrl{});
}

// A `status` event as the site watch journals it.
inline EventRecord statusEvent(const QString& deviceKey, const QString& state, const QString& checkedAt)
{
    EventRecord event;
    event.receivedUtcMs = QDateTime::currentMSecsSinceEpoch();
    event.kind = QStringLiteral("status");
    event.deviceKey = deviceKey;
    event.fields = {{"terminal", "Gate " + deviceKey},
                    {"serial", "SN-" + deviceKey},
                    {"ip", "127.0.23.50"},
                    {"state", state},
                    {"since", "2026-12-21T08:00:00Z"},
                    {"checkedAt", checkedAt},
                    {"checks",
                     R"([{"check":"reachable","ok":)" + QString(state == "down" ? "false" : "true") +
                         R"(,"detail":"connect 3 ms"},{"check":"clock","ok":true,"detail":"+0.2 s"}])"}};
    return event;
}

class ForwardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QString error;
        ASSERT_TRUE(journal.open(dir.filePath(QStringLiteral("events.db")), &error)) << error.toStdString();
    }

    void addSink(EventForwarder& forwarder, const QString& text, SecretLookup secrets = {},
                 const ForwarderSettings& settings = quickSettings())
    {
        const SinkUrl url = parsed(text);
        QString error;
        ASSERT_TRUE(forwarder.addSink(url, EventForwarder::makeSink(url, std::move(secrets), settings), &error))
            << error.toStdString();
    }

    QTemporaryDir dir;
    EventJournal journal;
};

}  // namespace forward_test

using namespace forward_test;

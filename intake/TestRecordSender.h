#pragma once

#include <QByteArray>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "client/HttpTransport.h"

// The one-shot test record POST of the link test. Each send runs on a thread of its own, so the window never
// waits on the test server; every error is swallowed and the reply is dropped. The destructor cancels the
// sends still running and waits for them.
class TestRecordSender {
public:
    TestRecordSender() = default;
    ~TestRecordSender();
    TestRecordSender(const TestRecordSender&) = delete;
    TestRecordSender& operator=(const TestRecordSender&) = delete;

    // Posts deviceKey, personGuid and showTime (the current local time as standard date-time text) to `url`.
    void send(const QByteArray& url);

    // The form body of one test record, for a given time text.
    static QByteArray formBody(const QString& showTime);

    // Sends that have finished, for tests.
    int finishedCount() const { return m_finished.load(); }

private:
    struct Job {
        std::unique_ptr<HttpTransport> transport;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    std::mutex m_mutex;
    std::list<std::unique_ptr<Job>> m_jobs;
    std::atomic<int> m_finished{0};
};

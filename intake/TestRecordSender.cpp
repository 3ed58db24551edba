/*
 * Posts a fixed test record, one thread per send, and discards the outcome. send() adds a job to
 * m_jobs and first clears out those that are done; the destructor cancels and joins the rest. Jobs
 * reach back into this object, so it must outlive their threads.
 */
#include "intake/TestRecordSender.h"

#include "base/Clock.h"
#include "base/DateTimeText.h"
#include "client/FormFields.h"
#include "client/HttpTransport.h"
#include "intake/LinkHello.h"

#include <QJsonDocument>

TestRecordSender::~TestRecordSender()
{
    std::lock_guard lock(m_mutex);
    // All jobs are cancelled before the first join, so their endings overlap instead of adding up.
    // Holding the lock is fine here because the job threads never take it.
    for (const auto& job : m_jobs)
        job->transport->cancel();
    for (const auto& job : m_jobs)
        job->thread.join();
}

QByteArray TestRecordSender::formBody(const QString& showTime)
{
    FormFields form;
    form.set(QStringLiteral("deviceKey"), LinkHello::kTestRecordDeviceKey);
    form.set(QStringLiteral("personGuid"), LinkHello::kTestRecordPersonGuid);
    form.set(QStringLiteral("showTime"), showTime);
    return form.encoded();
}

void TestRecordSender::send(const QByteArray& url)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        // A std::thread must be joined before it is destroyed, or the program terminates. A job
        // marked done has nearly ended, so this join is short.
        if ((*it)->done) {
            (*it)->thread.join();
            it = m_jobs.erase(it);
        } else {
            ++it;
        }
    }
    auto job = std::make_unique<Job>();
    // Like the device client's transport, without its time limits; cancelled when the window closes.
    job->transport = std::make_unique<HttpTransport>(HttpLimits{
        std::chrono::milliseconds(0), std::chrono::milliseconds(0), 64 * 1024 * 1024, std::chrono::milliseconds(0)});
    // The pointer stays valid as the job moves into the list, since only the owning unique_ptr
    // moves and the job is erased after its join.
    Job* raw = job.get();
    // Built on the caller's thread, so showTime is the moment of the call and not of the
    // connection.
    const QByteArray body = formBody(standardDateTimeText(Clock::localNow()));
    job->thread = std::thread([this, raw, url, body] {
        const HttpResponse reply = raw->transport->send(HttpMethod::Post, url, body);
        if (!reply.body.isEmpty())
            QJsonDocument::fromJson(reply.body);  // read and dropped, as any error is
        raw->done = true;
        ++m_finished;
    });
    m_jobs.push_back(std::move(job));
}

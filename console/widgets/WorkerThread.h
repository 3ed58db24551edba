#pragma once

#include <QString>
#include <functional>

class QObject;
class QThread;

// A thread of one's own for slow work (exchanges, store reads, reports) so that the window never waits for it:
// posted work runs there, one piece after the other, in the order posted.
class WorkerThread {
public:
    explicit WorkerThread(const QString& name);
    ~WorkerThread();  // stop()
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    void post(std::function<void()> work);
    // Returns once everything posted before has run. Never from the worker thread itself.
    void drain();
    // Lets the piece that runs finish, drops what is still queued, and ends the thread. Idempotent.
    void stop();

private:
    QThread* m_thread = nullptr;
    QObject* m_context = nullptr;  // lives on the thread; posted work is queued to it
};

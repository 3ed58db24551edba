/*
 * Queues lines in memory under a mutex and lets a detached thread write them in batches, so that
 * showing a line does not wait for the descriptor. Both sides share the state through a
 * shared_ptr, which keeps it alive for the thread after the printer is gone. One condition
 * variable serves both directions: it wakes the writer for new lines or for stopping, and wakes
 * flush after a batch. A failed write marks the state broken, and later lines are then counted
 * instead of queued.
 */
#include "cli/LinePrinter.h"

#include "cli/JournalStream.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <thread>
#include <unistd.h>

struct LinePrinter::State {
    int fd = -1;
    std::size_t maxQueued = 0;
    LinePrinter* report = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<QByteArray> queue;
    // True while a batch has left the queue but is not yet written; flush checks it because an
    // empty queue alone does not mean that the lines are out.
    bool writing = false;
    bool asleep = false;  // the writer waits for lines: only then does a new line need to wake it
    bool stopping = false;
    bool broken = false;  // the reader went away (EPIPE): everything else counts as dropped
    long long dropped = 0;
    // The value of dropped at the last notice.
    long long reported = 0;
    std::chrono::steady_clock::time_point lastNotice;

    void writerLoop();
    bool writeAll(const QByteArray& bytes) const;
};

bool LinePrinter::State::writeAll(const QByteArray& bytes) const
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        // A signal that came before any byte was written is no failure. After a partial write,
        // done moves on and the loop sends the rest.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

void LinePrinter::State::writerLoop()
{
    for (;;) {
        std::deque<QByteArray> batch;
        {
            std::unique_lock lock(mutex);
            asleep = true;
            changed.wait(lock, [this] { return stopping || !queue.empty(); });
            asleep = false;
            // Stopping ends the loop only when the queue is empty, so lines queued before the
            // destructor ran are still tried.
            if (queue.empty())
                return;
            batch.swap(queue);
            writing = true;
        }
        QByteArray bytes;
        for (const QByteArray& line : batch)
            bytes += line;
        const bool written = writeAll(bytes);
        {
            std::lock_guard lock(mutex);
            writing = false;
            if (!written) {
                broken = true;
                dropped += static_cast<long long>(batch.size());
            }
            changed.notify_all();
        }
        // Lines that come meanwhile go out together with one write, and nobody has to wake the writer.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

LinePrinter::LinePrinter(int fd, std::size_t maxQueuedLines, LinePrinter* report)
    : m_state(std::make_shared<State>())
{
    m_state->fd = fd;
    // A bound of 0 would drop every line.
    m_state->maxQueued = std::max<std::size_t>(1, maxQueuedLines);
    m_state->report = report;
    m_fd = fd;
    m_journal = JournalStream::isJournal(fd);
    std::thread([state = m_state] { state->writerLoop(); }).detach();
}

LinePrinter::~LinePrinter()
{
    std::lock_guard lock(m_state->mutex);
    m_state->stopping = true;
    m_state->report = nullptr;
    m_state->changed.notify_all();
}

void LinePrinter::post(std::function<void()> step)
{
    // Separate from the state's mutex, so a step can call showLine; a step must not post to the
    // same printer again.
    std::lock_guard lock(m_stepMutex);
    step();
}

void LinePrinter::showLine(const QString& text)
{
    showLine(text, m_priority);
}

void LinePrinter::showLine(const QString& text, int priority)
{
    QString lines = text;
    // CRLF goes first; in the other order each one would become two line breaks.
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (m_journal)
        lines = JournalStream::tagged(m_fd, priority, lines);
    QByteArray bytes = lines.toUtf8();
    bytes += '\n';
    long long unreported = 0;
    LinePrinter* report = nullptr;
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->broken && m_state->queue.size() < m_state->maxQueued) {
            m_state->queue.push_back(std::move(bytes));
            if (m_state->asleep)
                m_state->changed.notify_all();
            return;
        }
        ++m_state->dropped;
        // Told at most once a second, so that the notices cannot flood the other stream.
        const auto now = std::chrono::steady_clock::now();
        // The first drop is told at once. With 1 reported and 40 dropped when the second is over,
        // the next notice says 39.
        if (m_state->report && (m_state->reported == 0 || now - m_state->lastNotice >= std::chrono::seconds(1))) {
            unreported = m_state->dropped - m_state->reported;
            m_state->reported = m_state->dropped;
            m_state->lastNotice = now;
            report = m_state->report;
        }
    }
    // Runs after the lock is released, so the two printers' mutexes are not held together.
    if (report)
        report->showLine(
            QCoreApplication::translate("CommandTexts", "miravelctl：%1 行未输出：输出跟不上（事件日志保留了每个事件）")
                .arg(unreported));
}

bool LinePrinter::flush(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_state->mutex);
    return m_state->changed.wait_for(lock, limit, [this] { return m_state->queue.empty() && !m_state->writing; });
}

long long LinePrinter::droppedLines() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->dropped;
}

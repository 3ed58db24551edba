#pragma once

#include "intake/IntakeDisplay.h"

#include <chrono>
#include <memory>
#include <mutex>

// Shows the intake's lines on a file descriptor (stdout) through a bounded queue and a writer thread of its
// own, so that a reader that stops reading delays only the printing: past the bound, lines are dropped and
// counted, and nothing that waits for a line to be "shown" waits for the reader. Steps run at once on the
// thread that posts them, one at a time, so the lines of one step stay together.
class LinePrinter : public IntakeDisplay {
public:
    // `report` gets the drop notices ("N lines not printed"); may be null.
    LinePrinter(int fd, std::size_t maxQueuedLines, LinePrinter* report = nullptr);
    // Leaves a writer stuck on a reader that never reads behind; it ends with the process.
    ~LinePrinter() override;
    LinePrinter(const LinePrinter&) = delete;
    LinePrinter& operator=(const LinePrinter&) = delete;

    void post(std::function<void()> step) override;
    // At the printer's priority (information unless set): "<6>" before each line when the fd is the journal's.
    void showLine(const QString& text) override;
    void showLine(const QString& text, int priority);
    void setPriority(int priority) { m_priority = priority; }

    // Waits at most `limit` until every queued line is written; false when the reader is not keeping up.
    bool flush(std::chrono::milliseconds limit);
    long long droppedLines() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::mutex m_stepMutex;
    int m_fd = -1;
    int m_priority = 6;
    bool m_journal = false;
};

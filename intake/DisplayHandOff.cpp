/*
 * Carries one hand-off through its states under a mutex: Pending goes through Showing to Shown, or
 * straight to Withdrawn, and those two are final. Whichever of show() and withdraw() settles it
 * swaps the callback out under the lock, so that it runs once, and calls it with the lock
 * released.
 */
#include "intake/DisplayHandOff.h"

#include "base/ControlText.h"
#include "intake/IntakeDisplay.h"

namespace {

QStringList escapedLines(QStringList lines)
{
    for (QString& line : lines)
        line = ControlText::escaped(line);
    return lines;
}

}  // namespace

DisplayHandOff::DisplayHandOff(QStringList lines)
    : m_lines(escapedLines(std::move(lines)))
{
}

void DisplayHandOff::show(IntakeDisplay& display)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_state != State::Pending)
            return;
        m_state = State::Showing;
    }
    // Shown without the lock; the Showing state makes withdraw() wait instead of claiming lines
    // that are partly on screen.
    for (const QString& line : m_lines)
        display.showLine(line);
    std::function<void(bool)> settled;
    {
        std::lock_guard lock(m_mutex);
        m_state = State::Shown;
        settled.swap(m_settled);
    }
    m_changed.notify_all();
    if (settled)
        settled(true);
}

bool DisplayHandOff::waitShown()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_state == State::Shown || m_state == State::Withdrawn; });
    return m_state == State::Shown;
}

bool DisplayHandOff::withdraw()
{
    std::unique_lock lock(m_mutex);
    if (m_state == State::Pending) {
        m_state = State::Withdrawn;
        std::function<void(bool)> settled;
        settled.swap(m_settled);
        lock.unlock();
        m_changed.notify_all();
        if (settled)
            settled(false);
        return true;
    }
    m_changed.wait(lock, [this] { return m_state != State::Showing; });
    return m_state == State::Withdrawn;
}

void DisplayHandOff::onSettled(std::function<void(bool shown)> settled)
{
    std::unique_lock lock(m_mutex);
    if (m_state == State::Shown || m_state == State::Withdrawn) {
        const bool shown = m_state == State::Shown;
        lock.unlock();
        settled(shown);
        return;
    }
    // Still Pending or Showing, so the callback is kept for the thread that settles it; a second
    // call replaces the first.
    m_settled = std::move(settled);
}

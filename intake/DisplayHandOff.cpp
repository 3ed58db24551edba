#include "DisplayHandOff.h"

#include "IntakeDisplay.h"

DisplayHandOff::DisplayHandOff(QStringList lines)
    : m_lines(std::move(lines))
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
    for (const QString& line : m_lines)
        display.showLine(line);
    {
        std::lock_guard lock(m_mutex);
        m_state = State::Shown;
    }
    m_changed.notify_all();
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
        lock.unlock();
        m_changed.notify_all();
        return true;
    }
    m_changed.wait(lock, [this] { return m_state != State::Showing; });
    return m_state == State::Withdrawn;
}

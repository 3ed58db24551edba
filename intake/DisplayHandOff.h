#pragma once

#include <QStringList>
#include <condition_variable>
#include <functional>
#include <mutex>

class IntakeDisplay;

// One set of lines (their control characters escaped: they carry posted fields) handed to the display thread by a
// thread that waits until they are shown. The waiter can be released without the lines being shown (withdraw), so that
// stopping never waits on the display thread.
class DisplayHandOff {
public:
    explicit DisplayHandOff(QStringList lines);

    // On the display thread: shows the lines unless the hand-off was withdrawn.
    void show(IntakeDisplay& display);

    // Blocks until the lines are shown (true) or the hand-off is withdrawn (false).
    bool waitShown();

    // Withdraws the lines unless they are shown already; a show in progress on another thread is waited for.
    // Returns true when the lines will never be shown.
    bool withdraw();

    // Runs `settled` once, on whichever thread settles the hand-off (at once when it is settled already):
    // true when the lines were shown, false when withdrawn. Lets a waiter go on without a thread blocked.
    void onSettled(std::function<void(bool shown)> settled);

    const QStringList& lines() const { return m_lines; }

private:
    enum class State { Pending, Showing, Shown, Withdrawn };

    const QStringList m_lines;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::Pending;
    std::function<void(bool)> m_settled;
};

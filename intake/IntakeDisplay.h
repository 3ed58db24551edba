#pragma once

#include <QString>
#include <functional>

// What the host of the listener and the TCP link supplies: the thread that shows lines (the console's GUI
// thread, miravelctl's main thread) and the showing itself (a memo, stdout).
class IntakeDisplay {
public:
    virtual ~IntakeDisplay() = default;

    // Runs `step` later on the display thread and returns at once; called from any thread. A host that
    // goes away drops the steps it has not run yet.
    virtual void post(std::function<void()> step) = 0;

    // Shows one text (it may hold line breaks); called only from posted steps, on the display thread.
    virtual void showLine(const QString& text) = 0;
};

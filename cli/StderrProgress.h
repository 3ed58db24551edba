#pragma once

#include "fleet/ProgressEvent.h"

#include <QHash>
#include <QString>

// A run's progress on stderr: one bar redrawn in place when stderr is a terminal, else one plain line per
// finished step and terminal. Called one event at a time (the engine sees to that).
class StderrProgress {
public:
    explicit StderrProgress(bool terminal);
    void operator()(const ProgressEvent& event);
    // Ends the bar's line.
    void finish();

private:
    void drawBar(const ProgressEvent& event);

    bool m_terminal;
    bool m_drawn = false;
    int m_stepsDone = 0;
    QHash<int, int> m_stepCounts;  // by terminal index
};

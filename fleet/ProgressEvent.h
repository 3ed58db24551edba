#pragma once

#include "fleet/StepSaid.h"

#include <QString>

// What a run reports while it goes, from its worker threads (the engine hands them over one at a time).
// A terminal event has stepIndex -1; a step event names its step.
enum class ProgressState {
    Running,  // the terminal or step has started
    Retrying,  // a step hit a transport fault and waits before its next attempt (`attempt` is the next)
    Succeeded,
    Failed,
    Cancelled,
    Skipped,  // a step done in an earlier run, or a terminal with nothing left to do
    NotRun,  // a step after a failed one
};

struct ProgressEvent {
    int terminalIndex = -1;  // position in the run's terminal list
    QString terminal;  // its name
    int stepIndex = -1;  // counted from 0; -1 for the terminal as a whole
    int stepCount = 0;  // steps the task announced for this terminal (0: unknown)
    QString step;
    ProgressState state = ProgressState::Running;
    int attempt = 1;
    QString message;  // rltMsg of a finished step, or why a terminal failed
    StepSaid said;  // what the terminal said in it (a terminal event: in its failed step)
    int terminalsDone = 0;  // terminals finished so far, this one included when it just finished
    int terminalsTotal = 0;
};

// "running", "retrying", "ok", "failed", "cancelled", "skipped", "not-run".
QString progressStateText(ProgressState state);

#pragma once

#include <QString>

struct CallOutcome;

// What the terminal said in a step, read from the call's outcome, for the windows to put in words; the step's
// text (its rltMsg) stays as the reports keep it.
struct StepSaid {
    bool answered = false;  // a reply arrived and could be read
    bool refused = false;  // ... and it said no
    QString words;  // its msg
    bool passwordRefused = false;  // what it said no about is the password
    bool absent = false;  // what it said no about is not there
    QString operation;  // the operation of the step ("SetTime"), for saying who refused

    static StepSaid of(const CallOutcome& outcome, const QString& operation = QString());
};

#include "fleet/StepSaid.h"

#include "client/CallOutcome.h"

StepSaid StepSaid::of(const CallOutcome& outcome)
{
    StepSaid said;
    said.answered = outcome.replied && !outcome.problem && !outcome.fault && !outcome.unsent();
    said.refused = said.answered && !outcome.ok;
    said.words = said.answered ? outcome.message.trimmed() : QString();
    said.passwordRefused = outcome.passwordRefused();
    return said;
}

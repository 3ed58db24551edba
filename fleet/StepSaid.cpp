/*
 * Condenses a call's outcome into flags and text; refusal and words count only for a readable
 * answer, while the password and absence flags come straight from the outcome.
 */
#include "fleet/StepSaid.h"

#include "client/CallOutcome.h"

StepSaid StepSaid::of(const CallOutcome& outcome, const QString& operation)
{
    StepSaid said;
    said.answered = outcome.replied && !outcome.problem && !outcome.fault && !outcome.unsent();
    said.refused = said.answered && !outcome.ok;
    said.words = said.answered ? outcome.message.trimmed() : QString();
    said.passwordRefused = outcome.passwordRefused();
    said.absent = outcome.absent();
    said.operation = operation;
    return said;
}

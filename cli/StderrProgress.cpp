/*
 * Counts finished steps over a run and shows them on stderr, as a redrawn bar or as plain lines.
 * Each event first updates the counts that the bar's fraction is computed from, then takes one of
 * the two output paths. finish() belongs after the last event, so that later output does not
 * continue on the bar's line.
 */
#include "cli/StderrProgress.h"

#include <cstdio>

StderrProgress::StderrProgress(bool terminal)
    : m_terminal(terminal)
{
}

void StderrProgress::operator()(const ProgressEvent& event)
{
    // A negative step index marks an event about the terminal as a whole. Its step count is stored
    // under the terminal's index, so a repeated event replaces the count instead of adding to it.
    const bool terminalEvent = event.stepIndex < 0;
    const bool ended = event.state != ProgressState::Running && event.state != ProgressState::Retrying;
    if (terminalEvent)
        m_stepCounts[event.terminalIndex] = event.stepCount;
    else if (ended)
        ++m_stepsDone;
    if (m_terminal) {
        drawBar(event);
        return;
    }
    QString line;
    if (terminalEvent && ended)
        line = QStringLiteral("%1 %2 (%3/%4)%5")
                   .arg(event.terminal, progressStateText(event.state))
                   .arg(event.terminalsDone)
                   .arg(event.terminalsTotal)
                   .arg(event.message.isEmpty() ? QString() : QStringLiteral(": ") + event.message);
    else if (!terminalEvent && event.state == ProgressState::Retrying)
        line = QStringLiteral("%1 %2 retrying (attempt %3): %4")
                   .arg(event.terminal, event.step)
                   .arg(event.attempt)
                   .arg(event.message);
    else if (!terminalEvent && ended)
        line = QStringLiteral("%1 %2 %3").arg(event.terminal, event.step, progressStateText(event.state));
    // A plain running event leaves the line empty and prints nothing. simplified() folds line
    // breaks in a message into spaces, which keeps one line per event.
    if (!line.isEmpty())
        std::fprintf(stderr, "%s\n", line.simplified().toUtf8().constData());
}

void StderrProgress::drawBar(const ProgressEvent& event)
{
    int total = 0;
    for (int count : m_stepCounts)
        total += count;
    // Terminals not yet started count with the step count of the last one seen.
    const int known = static_cast<int>(m_stepCounts.size());
    // With 4 and 6 steps known for two of five terminals this gives 10 + (10 / 2) * 3 = 25, in
    // integer division.
    if (known > 0 && event.terminalsTotal > known)
        total += (total / known) * (event.terminalsTotal - known);
    // Without a step count the share of finished terminals is used. The cap at 1.0 keeps width -
    // filled from going negative.
    const double fraction = total > 0 ? std::min(1.0, double(m_stepsDone) / total)
                                      : (event.terminalsTotal ? double(event.terminalsDone) / event.terminalsTotal : 0);
    const int width = 30;
    const int filled = static_cast<int>(fraction * width);
    const QString bar = QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('-'));
    const QString where = event.stepIndex >= 0 ? event.terminal + QLatin1Char(' ') + event.step : event.terminal;
    // The name is cut and padded to 40 characters, so that a shorter one overwrites what a longer
    // one left on the line.
    const QString line = QStringLiteral("\r[%1] %2/%3 terminals  %4")
                             .arg(bar)
                             .arg(event.terminalsDone)
                             .arg(event.terminalsTotal)
                             .arg(where.left(40), -40);
    std::fputs(line.toUtf8().constData(), stderr);
    std::fflush(stderr);
    m_drawn = true;
}

void StderrProgress::finish()
{
    if (m_drawn)
        std::fputs("\n", stderr);
    m_drawn = false;
}

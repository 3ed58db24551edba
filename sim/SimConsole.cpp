/*
 * Turns one typed line into a call on the terminal and a text answer. The first word picks the
 * command, the second is its argument, and anything after that is dropped.
 */
#include "sim/SimConsole.h"

#include "sim/SimTerminal.h"
#include "sim/TerminalState.h"

#include <sstream>

bool SimConsole::execute(const std::string& line, std::string* answer)
{
    std::istringstream in(line);
    std::string command, argument;
    in >> command >> argument;
    answer->clear();
    if (command.empty())
        return true;
    // Both commands run the same recognition and differ only in the card flag. Without an argument
    // an empty person id is passed on, and the answer takes the person from the returned event.
    if (command == "record" || command == "card") {
        const RecognitionEvent e = m_terminal.recognize(QString::fromStdString(argument), command == "card");
        *answer = "recorded " + e.type.toStdString() + " person=" + e.personId.toStdString() +
            " time=" + std::to_string(e.time) + (e.url.isEmpty() ? " (no recognition callback set)" : "");
    } else if (command == "heartbeat") {
        m_terminal.sendHeartbeat();
        *answer = "heartbeat queued";
    } else if (command == "status") {
        const TerminalState::Counts c = m_terminal.state().counts();
        *answer = "persons=" + std::to_string(c.persons) + " faces=" + std::to_string(c.faces) +
            " records=" + std::to_string(c.records) + " photos=" + std::to_string(c.photos);
    } else if (command == "quit" || command == "exit") {
        // The only path that returns false; the answer stays empty.
        return false;
    } else if (command == "help") {
        *answer = "commands: record [PERSONID], card [PERSONID], heartbeat, status, quit";
    } else {
        *answer = "unknown command \"" + command + "\" (try help)";
    }
    return true;
}

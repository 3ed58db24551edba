#pragma once

#include <string>

class SimTerminal;

// The commands typed on the simulator's stdin: record, card, heartbeat, status, help, quit.
class SimConsole {
public:
    explicit SimConsole(SimTerminal& terminal)
        : m_terminal(terminal)
    {
    }

    // Runs one command line; false when it asks to quit. `answer` gets the text to show.
    bool execute(const std::string& line, std::string* answer);

private:
    SimTerminal& m_terminal;
};

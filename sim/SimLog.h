#pragma once

#include <functional>
#include <mutex>
#include <string>

// One line per served request or sent event, written whole and flushed, so that a person or a script
// watching stdout sees each line as it happens. Tests can redirect the lines.
class SimLog {
public:
    using Sink = std::function<void(const std::string& line)>;

    SimLog();  // to stdout
    explicit SimLog(Sink sink)
        : m_sink(std::move(sink))
    {
    }

    void line(const std::string& text);

private:
    std::mutex m_mutex;
    Sink m_sink;
};

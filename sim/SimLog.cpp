/*
 * Passes each line to the sink under a mutex, so lines from several threads come out one at a
 * time.
 */
#include "sim/SimLog.h"

#include <cstdio>

SimLog::SimLog()
    : m_sink([](const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    })
{
}

void SimLog::line(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    if (m_sink)
        m_sink(text);
}

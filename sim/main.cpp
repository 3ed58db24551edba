#include "base/Version.h"
#include "sim/SimConsole.h"
#include "sim/SimLog.h"
#include "sim/SimOptions.h"
#include "sim/SimTerminal.h"

#include <QCoreApplication>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <thread>

// miravel-sim: a simulated terminal. Signals are taken by one thread with sigwait; stdin by another.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);  // for the picture writers' plugins
    std::string error;
    const auto options = SimOptions::parse(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (!options) {
        std::fprintf(stderr, "miravel-sim: %s\n", error.c_str());
        return 2;
    }
    if (options->version) {
        std::fputs("miravel-sim " MIRAVEL_VERSION "\n", stdout);
        return 0;
    }
    if (options->help) {
        std::fputs(SimOptions::usage().c_str(), stdout);
        return 0;
    }

    sigset_t handled;
    sigemptyset(&handled);
    sigaddset(&handled, SIGUSR1);
    sigaddset(&handled, SIGINT);
    sigaddset(&handled, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &handled, nullptr);  // before any thread starts, so all inherit it

    SimLog log;
    SimTerminal terminal(*options, &log);
    if (!terminal.start(&error)) {
        std::fprintf(stderr, "miravel-sim: %s\n", error.c_str());
        return 1;
    }

    std::thread input([&terminal, &log] {
        SimConsole console(terminal);
        std::string line, answer;
        while (std::getline(std::cin, line)) {
            const bool more = console.execute(line, &answer);
            if (!answer.empty())
                log.line(answer);
            if (!more) {
                ::kill(::getpid(), SIGTERM);
                return;
            }
        }
    });
    input.detach();  // a blocked read of stdin cannot be woken; the process ends around it

    for (;;) {
        int number = 0;
        if (sigwait(&handled, &number) != 0)
            continue;
        if (number == SIGUSR1) {
            terminal.recognize();
            continue;
        }
        break;
    }
    log.line("SIM stopping");
    terminal.stop();
    std::fflush(stdout);
    std::_Exit(0);  // the stdin thread may still be blocked in its read
}

#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP as calls on the GUI thread: the handler only writes the signal's number into a
// pipe, whose reading end a socket notifier watches, so `onSignal(number)` runs in the event loop (where the
// window may keep its session and quit). One instance per process; the signals go back to their former
// handling when it goes.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
    ~QuitSignals() override;

    // False when the pipe or a handler could not be set up (the signals then end the process as before).
    bool installed() const { return m_installed; }

private:
    void readSignal();

    std::function<void(int)> m_onSignal;
    QSocketNotifier* m_notifier = nullptr;
    bool m_installed = false;
};

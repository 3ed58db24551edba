#pragma once

#include "client/ExchangeRecord.h"
#include "client/OperationCall.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>

class CallbackCheck;
class QObject;

// What the windows beside the main one may ask of the console; the shell hands it to them, so none of them
// knows the main window.
class ConsoleHost {
public:
    // The device settings as the main window's boxes hold them, as the operations their buttons send (the
    // callbacks with "{pc}" for this PC's address). Raises HandlerError when a number box holds no number.
    virtual QList<OperationCall> settingsProfile() const = 0;
    // The host typed in the main window's recognition callback box, which "{pc}" of the profile may stand for.
    virtual QString callbackHost() const = 0;
    // The check callback URLs meet before a run sends them: the window's own listener while it runs (its
    // address and port), else a Miravel listener found on the URL's port.
    virtual std::shared_ptr<CallbackCheck> callbackCheck() const = 0;
    // Whether the window's own listener runs; while it does not, no heartbeat arrives and online state is unknown.
    virtual bool listenerRunning() const = 0;
    // Connects the main window's client to `ip` with `password` (a stored one, never put in a box) on `port`.
    virtual void openInConsole(const QString& ip, const QString& password, int port) = 0;
    // Records every exchange it is told about into the operations history as `source`; empty when the
    // history cannot be written. For the windows that make clients of their own (fleet runs, roster syncs).
    virtual ExchangeObserver historyObserver(const QString& source) const = 0;
    // Calls `keep` when the operator closes the main window, while `context` lives: a window keeps then what the
    // next session starts with.
    virtual void whenSessionEnds(QObject* context, std::function<void()> keep) = 0;

protected:
    ~ConsoleHost() = default;
};

#pragma once

#include "client/ExchangeRecord.h"
#include "client/TerminalPorts.h"
#include "console/widgets/BackgroundRunner.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class TFaceClient;

// The window's one device client (`FaceClient`) and the serial runner its exchanges run on. The GUI thread
// never blocks on the terminal: run() hands the work to the worker and calls `done` back on the GUI thread.
// One exchange at a time: while one runs, run() refuses another, so no second request reaches the client,
// and results arrive in the order of the clicks.
class DeviceSession : public QObject {
    Q_OBJECT
public:
    explicit DeviceSession(QObject* parent = nullptr);
    ~DeviceSession() override;

    // Creates a new client bound to `ip`, `password` and `port`; replaces any existing one.
    void createClient(const QString& ip, const QString& password, int port = TerminalPorts::kLan);
    // Destroys the client; a running exchange is cancelled first.
    void destroyClient();

    bool hasClient() const { return m_client != nullptr; }
    bool isBusy() const { return m_busy; }
    // For reads on the GUI thread while no exchange runs (tests, captions); null when there is no client.
    TFaceClient* client() const { return m_client.get(); }

    // Runs `work` with the client on the worker thread, then `done` on the GUI thread. Returns false, doing
    // nothing, when there is no client or an exchange is running.
    bool run(std::function<void(TFaceClient&)> work, std::function<void()> done = {});

    // Posts `step` to the GUI thread from inside `work` (progress lines of a list, in order).
    void post(std::function<void()> step);
    // True inside `work` once the client is being destroyed (or the session is): a list stops at its next photo.
    bool stopRequested() const { return m_stopRequested; }

    // Told about every exchange of the clients created from now on (the history), on the worker thread.
    void setExchangeObserver(ExchangeObserver observer) { m_observer = std::move(observer); }

    // Limits for the clients created from now on (tests shorten them); zero keeps the settings' value.
    void setHttpLimitsMs(int connectMs, int readMs);

    // Where the cloud token gate's messages of the clients created from now on go. Called on the worker: it
    // must post, never wait for the GUI thread.
    void setTokenMessageHook(std::function<void(const QString&)> hook) { m_tokenHook = std::move(hook); }

Q_SIGNALS:
    void clientChanged(bool hasClient);
    void busyChanged(bool busy);

private:
    void finish(std::function<void()> done);

    std::unique_ptr<TFaceClient> m_client;
    BackgroundRunner m_runner;  // one exchange after the other
    bool m_busy = false;
    std::atomic<bool> m_stopRequested{false};
    ExchangeObserver m_observer;
    int m_connectMs = 0;
    int m_readMs = 0;
    std::function<void(const QString&)> m_tokenHook;
};

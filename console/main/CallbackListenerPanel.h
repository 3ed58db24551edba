#pragma once

#include "intake/IntakeDisplay.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <memory>

class CallbackListener;
class QCheckBox;
class ForwardingSetup;
class SessionEvents;
class QPlainTextEdit;
class QPushButton;
class QWidget;

// The listener switch `BitBtn46`: its caption is its state ("开启监听服务" stopped, "关闭监听服务" running).
// Every line the listener receives is appended to `mmoOffline` on the GUI thread; a record's reply waits for
// that. Destroying the panel (the window closing) stops the listener without waiting on the GUI thread.
// The listen address comes from the settings `listener_host` ("0.0.0.0") and `listener_port` (9901), the
// limits from the listener_* settings. Every event also goes to `events()` (the event view's source) and,
// while journaling is on, into the event journal; a record is then acknowledged only once it is kept.
// While it runs with the journal on, the journal's events are forwarded to the sinks of `event_forward`.
// When the port is held by the listener service (miravel-listen.service), starting says so plainly.
// Beside the memo the switch "显示心跳" (remembered) shows or hides the heartbeat lines; once heartbeats come
// from more than three terminals while they are shown, the window offers once to hide them. Every other line,
// the buttons' replies first of all, is always shown.
class CallbackListenerPanel : public QObject, public IntakeDisplay {
    Q_OBJECT
public:
    CallbackListenerPanel(QPushButton* BitBtn46, QPlainTextEdit* mmoOffline, QWidget* window);
    ~CallbackListenerPanel() override;

    CallbackListener& listener() { return *m_listener; }
    SessionEvents* events() const { return m_events.get(); }

    // The button's handler.
    void BitBtn46Click();
    bool isRunning() const;
    QCheckBox* heartbeatSwitch() const { return m_showHeartbeats; }

    // The listener starts with the window when it ran when the window last closed (the settings file's
    // [Session] section); with nothing kept it stays stopped. A start that fails is said in the memo.
    void startIfRunningLastTime();
    // Keeps whether it runs now, for the next start.
    void rememberRunning() const;

    void post(std::function<void()> step) override;
    void showLine(const QString& text) override;

private:
    void start();
    void startForwarding();
    void noteHeartbeat(const QString& deviceKey);

    QPointer<QPushButton> m_button;
    QPointer<QPlainTextEdit> m_memo;
    QPointer<QWidget> m_window;
    QCheckBox* m_showHeartbeats = nullptr;  // over the memo's frame, a child of its box
    QSet<QString> m_heartbeatKeys;  // the terminals heard this session, until the offer is made
    bool m_heartbeatOffered = false;
    std::unique_ptr<SessionEvents> m_events;  // outlives the listener, which writes into its journal
    std::unique_ptr<CallbackListener> m_listener;
    std::unique_ptr<ForwardingSetup> m_forwarding;  // while running with the journal on
};

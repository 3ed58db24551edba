#pragma once

#include "intake/IntakeDisplay.h"

#include <QObject>
#include <QPointer>
#include <memory>

class CallbackListener;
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
class CallbackListenerPanel : public QObject, public IntakeDisplay {
    Q_OBJECT
public:
    CallbackListenerPanel(QPushButton* BitBtn46, QPlainTextEdit* mmoOffline, QWidget* window);
    ~CallbackListenerPanel() override;

    CallbackListener& listener() { return *m_listener; }
    SessionEvents* events() const { return m_events.get(); }

    // The button's handler.
    void BitBtn46Click();

    void post(std::function<void()> step) override;
    void showLine(const QString& text) override;

private:
    void startForwarding();

    QPointer<QPushButton> m_button;
    QPointer<QPlainTextEdit> m_memo;
    QPointer<QWidget> m_window;
    std::unique_ptr<SessionEvents> m_events;  // outlives the listener, which writes into its journal
    std::unique_ptr<CallbackListener> m_listener;
    std::unique_ptr<ForwardingSetup> m_forwarding;  // while running with the journal on
};

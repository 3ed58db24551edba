#pragma once

#include <QString>

// The host a terminal is told to post its callbacks to ("{pc}" in a plan). The listener's own address when
// `listener_host` names one (a terminal posting anywhere else never reaches it); else the host the operator
// typed when it is an address of this PC; else the address this PC has towards each terminal.
class CallbackHost {
public:
    enum class Source {
        ListenerHost,  // the `listener_host` setting
        Typed,  // the host typed in the console's callback box, an address of this PC
        Route,  // this PC's address towards the terminal
    };
    struct Choice {
        QString host;  // empty when there is no route to the terminal
        Source source = Source::Route;
    };

    explicit CallbackHost(QString listenerHost, QString typedHost = QString());
    // From the setting `listener_host`, with the host typed in the console (none on the command line).
    static CallbackHost fromSettings(const QString& typedHost = QString());

    // What "{pc}" stands for on the terminal at `terminalIp`.
    Choice towards(const QString& terminalIp) const;

    // True when a socket can be bound to `host` here: one of this PC's addresses (all of 127.0.0.0/8).
    static bool isThisPc(const QString& host);

private:
    QString m_listener;  // a specific IPv4 address, else empty
    QString m_typed;  // an address of this PC, else empty
};

#pragma once

#include "client/OperationCall.h"

#include <QHash>
#include <QList>
#include <QString>
#include <chrono>
#include <mutex>
#include <optional>

struct FleetTarget;

// What one callback URL of a run meets on this PC: the listener that will receive it, or why none will.
struct CallbackFinding {
    enum class Kind {
        Served,  // a Miravel listener here serves the URL's host, port and path
        HostElsewhere,  // the host is not an address this PC's listener answers on
        NothingListens,  // no Miravel listener answers on that port
        WrongPath,  // the listener answers, but not on that path
        NotAUrl,  // not an http URL with a host
    };

    QString op;  // setIdentifyCallBack, setDeviceHeartBeat or setImgRegCallBack
    QString url;
    Kind kind = Kind::Served;
    // The path the listener serves for `op` ("/heartbeat"), or the one address it answers on (empty: any of
    // this PC's).
    QString expected;

    bool served() const { return kind == Kind::Served; }
    // The finding in the command line's words.
    QString english() const;
};

// Compares each callback URL with the callback listener that will receive it: the window's own listener while
// it runs, else a Miravel listener (the service, `miravelctl listen`, another window) found by asking the
// URL's host and port for its /metrics. The host must be an address of this PC (the listener's own when it is
// bound to one), the port one a listener serves and the path the route of that callback. Answers are kept per
// host and port for the check's life; it may be asked from several threads.
class CallbackCheck {
public:
    // `ownPort`: the port the window's own listener serves while it runs; `ownHost` the address it is bound to
    // ("0.0.0.0" for every address). `probeLimit` bounds each /metrics exchange.
    explicit CallbackCheck(std::optional<int> ownPort = std::nullopt, QString ownHost = QString(),
                           std::chrono::milliseconds probeLimit = std::chrono::milliseconds(1500));

    // One finding per callback step of `calls`, in their order; other steps are no callbacks.
    QList<CallbackFinding> judge(const QList<OperationCall>& calls);
    CallbackFinding judge(const QString& op, const QString& url);

    static bool isCallback(const QString& op);
    // The listener's route for a callback operation ("/attendance", "/heartbeat", "/imgreg").
    static QString routeOf(const QString& op);
    // The argument that holds the URL ("callbackUrl" or "url").
    static QString urlArgOf(const QString& op);
    // Whether a Miravel callback listener answers GET /metrics at host:port within `limit`.
    static bool listenerAnswers(const QString& host, int port, std::chrono::milliseconds limit);

private:
    bool answers(const QString& host, int port);

    std::optional<int> m_ownPort;
    QString m_ownHost;
    std::chrono::milliseconds m_probeLimit;
    std::mutex m_mutex;
    QHash<QString, bool> m_probed;  // "host:port" → a listener answered
};

// After a terminal took its heartbeat URL, waits for a heartbeat from it in the event journal, which the
// listener receiving that URL keeps: proof that the way from the terminal to this PC works.
namespace CallbackVerify {

// The setting "callback_verify_ms"; 0 (the default): three of the terminal's heartbeat intervals as the journal
// knows them, else 20 s; never more than 20 s.
std::chrono::milliseconds limitFor(const FleetTarget& target);
// When the first heartbeat from `target` (its serial, else its address) since `sinceUtcMs` was received; nullopt
// when none yet, or the journal cannot be read (`error` says why).
std::optional<qint64> heartbeatSince(const FleetTarget& target, qint64 sinceUtcMs, QString* error = nullptr);

}  // namespace CallbackVerify

/*
 * Runs client operations on the session's worker and brings their results back to the GUI thread.
 * Each exchange hands session.run two steps: the first fills an Outcome on the worker, the second
 * reads it and writes the memo. The bool returned tells whether the exchange was started, not
 * whether the operation succeeded.
 */
#include "PanelCalls.h"

#include "DeviceSession.h"
#include "FaceClient.h"
#include "HandlerGuard.h"
#include "Memo.h"

#include <memory>

namespace PanelCalls {

namespace {

// Held by a shared pointer in both steps, so it outlives the function that created it.
struct Outcome {
    bool ok = false;
    QString message;
    QString data;
};

}  // namespace

bool resultMessage(DeviceSession& session, QPointer<QPlainTextEdit> memo, std::function<bool(TFaceClient&)> op)
{
    auto outcome = std::make_shared<Outcome>();
    return session.run(
        [outcome, op = std::move(op)](TFaceClient& client) {
            outcome->ok = op(client);
            outcome->message = client.rltMsg;
        },
        [outcome, memo] {
            if (memo)
                Memo::append(memo, outcome->message);
        });
}

bool dataOrMessage(DeviceSession& session, QPointer<QPlainTextEdit> memo, QString& reData,
                   std::function<bool(TFaceClient&, QString&)> op)
{
    // Checked ahead of the clear below, because a refusal by session.run would come too late to
    // preserve reData.
    if (!session.hasClient() || session.isBusy())
        return false;  // leaves reData to the exchange that holds the client
    reData.clear();
    // The worker fills its own buffer; the window's reData is only touched on the GUI thread.
    auto outcome = std::make_shared<Outcome>();
    return session.run(
        [outcome, op = std::move(op)](TFaceClient& client) {
            outcome->ok = op(client, outcome->data);
            outcome->message = client.rltMsg;
        },
        [outcome, memo, &reData] {
            // reData is a reference into the window, so a vanished memo is taken as the sign that
            // it must not be written either.
            if (!memo)
                return;  // the window is going away
            reData = outcome->data;
            Memo::append(memo, outcome->ok ? reData : outcome->message);
        });
}

bool successOnly(DeviceSession& session, QPointer<QPlainTextEdit> memo, std::function<bool(TFaceClient&)> op)
{
    auto outcome = std::make_shared<Outcome>();
    return session.run(
        [outcome, op = std::move(op)](TFaceClient& client) {
            outcome->ok = op(client);
            outcome->message = client.rltMsg;
        },
        [outcome, memo] {
            if (memo && outcome->ok)
                Memo::append(memo, outcome->message);
        });
}

void postLine(DeviceSession& session, QPointer<QPlainTextEdit> memo, const QString& line)
{
    session.post([memo, line] {
        if (memo)
            Memo::append(memo, line);
    });
}

void postError(DeviceSession& session, QPointer<QWidget> parent, const QString& message)
{
    session.post([parent, message] {
        // Throwing inside runGuarded gives the message the same treatment as an error raised by a
        // click handler.
        if (parent)
            runGuarded(parent, [&message] { throw HandlerError(message); });
    });
}

}  // namespace PanelCalls

/*
 * Carries a button's request to the session's worker and its result back to the GUI thread.
 * DeviceSession::run takes two functions: the first works with the client, the second updates the
 * window afterwards. They share a heap buffer held by a shared_ptr, so the worker does not write
 * to window data. The short entry points pick an output pattern and go through run; runList calls
 * the session itself, because it posts lines and photos while its exchange is still going on.
 */
#include "console/main/PanelCalls.h"

#include "client/FaceClient.h"
#include "console/main/DeviceSession.h"
#include "console/main/PhotoDownloads.h"
#include "console/widgets/HandlerGuard.h"
#include "console/widgets/Memo.h"

#include <memory>

namespace PanelCalls {

namespace {

// The worker function fills this and the GUI function reads it afterwards; both hold it through
// the same shared_ptr, so it outlives the call that made it.
struct Outcome {
    bool ok = false;
    QString message;
    QString data;
};

}  // namespace

bool run(DeviceSession& session, QPointer<QPlainTextEdit> memo, MemoOutput output, QString* reData, bool clearReData,
         std::function<bool(TFaceClient&, QString&)> op, std::function<void(bool ok)> after, const QString& notice)
{
    if (!session.hasClient() || session.isBusy())
        return false;  // leaves reData to the exchange that holds the client
    // Has to come before the copy into the outcome below, so that `op` starts with an empty
    // buffer. Without clearReData, `op` finds the former contents there.
    if (reData && clearReData)
        reData->clear();
    // The worker fills its own buffer; the window's reData is only touched on the GUI thread.
    auto outcome = std::make_shared<Outcome>();
    if (reData)
        outcome->data = *reData;
    return session.run(
        [outcome, op = std::move(op)](TFaceClient& client) {
            outcome->ok = op(client, outcome->data);
            // Copied right after `op`, so the GUI step reads this exchange's message and does not
            // have to touch the client.
            outcome->message = client.rltMsg;
        },
        [outcome, memo, output, reData, after = std::move(after), notice] {
            // reData is a plain pointer into the window and cannot tell whether its target still
            // exists, so the memo's QPointer stands in for the window. This test must stay ahead
            // of the write to reData and the call of `after`.
            if (!memo)
                return;  // the window is going away
            if (reData)
                *reData = outcome->data;
            switch (output) {
            case MemoOutput::ResultMessage:
                Memo::append(memo, outcome->message);
                break;
            case MemoOutput::DataOrMessage:
                Memo::append(memo, outcome->ok ? outcome->data : outcome->message);
                break;
            // Success with empty data and an empty message writes the notice; success with empty
            // data and the message "ok" writes "ok". The notice is not used on failure, even when
            // the message is empty.
            case MemoOutput::DataMessageOrNotice:
                if (!outcome->ok)
                    Memo::append(memo, outcome->message);
                else if (!outcome->data.isEmpty())
                    Memo::append(memo, outcome->data);
                else
                    Memo::append(memo, outcome->message.isEmpty() ? notice : outcome->message);
                break;
            case MemoOutput::SuccessOnly:
                if (outcome->ok)
                    Memo::append(memo, outcome->message);
                break;
            }
            // After the memo line, so that what `after` adds to the memo follows the reply it is about.
            if (after)
                after(outcome->ok);
        });
}

namespace {

// Fits an operation without data to the signature run expects; the buffer it ignores is the
// outcome's own, as these callers pass a null reData.
std::function<bool(TFaceClient&, QString&)> withoutData(std::function<bool(TFaceClient&)> op)
{
    return [op = std::move(op)](TFaceClient& client, QString&) { return op(client); };
}

}  // namespace

bool resultMessage(DeviceSession& session, QPointer<QPlainTextEdit> memo, std::function<bool(TFaceClient&)> op)
{
    return run(session, memo, MemoOutput::ResultMessage, nullptr, false, withoutData(std::move(op)));
}

bool dataOrMessage(DeviceSession& session, QPointer<QPlainTextEdit> memo, QString& reData,
                   std::function<bool(TFaceClient&, QString&)> op)
{
    return run(session, memo, MemoOutput::DataOrMessage, &reData, true, std::move(op));
}

bool dataMessageOrNotice(DeviceSession& session, QPointer<QPlainTextEdit> memo, QString& reData, const QString& notice,
                         std::function<bool(TFaceClient&, QString&)> op)
{
    return run(session, memo, MemoOutput::DataMessageOrNotice, &reData, true, std::move(op), {}, notice);
}

// `session` and `reData` are captured by reference, so both must outlive the exchange. `query`,
// `lines` and the photo downloads run one after another in the worker function, which keeps the
// session busy until the last photo is done.
bool runList(DeviceSession& session, QPointer<QPlainTextEdit> memo, QPointer<QWidget> owner, QPointer<PictureBox> shown,
             QString& reData, bool emptyFails, std::function<bool(TFaceClient&, QString&)> query, ListLines lines)
{
    if (!session.hasClient() || session.isBusy())
        return false;
    // The window's buffer stays empty from here until the final step, which runs after the
    // downloads.
    reData.clear();
    auto data = std::make_shared<QString>();
    return session.run(
        [&session, data, memo, owner, shown, emptyFails, query = std::move(query),
         lines = std::move(lines)](TFaceClient& client) {
            // With emptyFails, a query that succeeds but leaves "" posts rltMsg and `lines` is not
            // called; without it, `lines` receives the empty text and decides itself.
            if (!query(client, *data) || (emptyFails && data->isEmpty())) {
                postLine(session, memo, client.rltMsg);
                return;
            }
            const auto line = [&session, memo](const QString& text) { postLine(session, memo, text); };
            std::optional<QStringList> paths;
            // `lines` runs on the worker, where no dialog may be opened, so the error's text is
            // caught here and posted to the GUI thread. Lines posted before the throw remain in
            // the memo, and no photo is fetched.
            try {
                paths = lines(*data, line);
            } catch (const HandlerError& error) {
                postError(session, owner, error.message());
                return;
            }
            if (paths)
                PhotoDownloads::fetchAll(client, session, *paths, line, shown);
        },
        [owner, data, &reData] {
            // Stores whatever the query left in the buffer, after a failure as well. `owner`
            // guards the reference as the memo does in run.
            if (owner)
                reData = *data;
        });
}

bool successOnly(DeviceSession& session, QPointer<QPlainTextEdit> memo, std::function<bool(TFaceClient&)> op)
{
    return run(session, memo, MemoOutput::SuccessOnly, nullptr, false, withoutData(std::move(op)));
}

void postLine(DeviceSession& session, QPointer<QPlainTextEdit> memo, const QString& line)
{
    // The QPointer is tested when the posted step runs, not when it is queued, because the memo
    // can be destroyed in between.
    session.post([memo, line] {
        if (memo)
            Memo::append(memo, line);
    });
}

void postError(DeviceSession& session, QPointer<QWidget> parent, const QString& message)
{
    // An exception cannot travel from the worker to the GUI thread, so its text is carried over
    // and thrown again inside runGuarded, the same wrapper that the button handlers of PersonPanel
    // use.
    session.post([parent, message] {
        if (parent)
            runGuarded(parent, [&message] { throw HandlerError(message); });
    });
}

}  // namespace PanelCalls

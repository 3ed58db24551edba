#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <functional>

class DeviceSession;
class TFaceClient;
class QWidget;

// The three memo output patterns of the panel buttons, each one exchange on the session's worker, and the
// hand-off of list lines and errors from inside a running exchange to the GUI thread.
namespace PanelCalls {

// How a button reports its exchange in mmoOffline.
enum class MemoOutput {
    ResultMessage,  // rltMsg, whatever the outcome
    DataOrMessage,  // reData on success, rltMsg on failure
    SuccessOnly,    // rltMsg on success, nothing on failure
};

// The one way a button runs its exchange: refuses (false, touching nothing) without a client or while another
// exchange runs; else clears `reData` when asked and calls `op` on the worker with a copy of it as its
// out-buffer. On the GUI thread it then stores the copy back into `reData`, calls `after` and writes the memo
// by `output`. `reData` may be null for operations without data; nothing runs there once `memo` is gone.
bool run(DeviceSession& session, QPointer<QPlainTextEdit> memo, MemoOutput output, QString* reData,
         bool clearReData, std::function<bool(TFaceClient&, QString&)> op, std::function<void(bool ok)> after = {});

// Calls `op`; then appends the client's result message, whatever the outcome.
bool resultMessage(DeviceSession& session, QPointer<QPlainTextEdit> memo, std::function<bool(TFaceClient&)> op);

// Clears `reData`; calls `op` with an out-buffer that is copied back into `reData` on the GUI thread; on
// success appends `reData`, on failure the result message.
bool dataOrMessage(DeviceSession& session, QPointer<QPlainTextEdit> memo, QString& reData,
                   std::function<bool(TFaceClient&, QString&)> op);

// Calls `op`; appends the result message on success only.
bool successOnly(DeviceSession& session, QPointer<QPlainTextEdit> memo, std::function<bool(TFaceClient&)> op);

// From inside a running exchange: queues a memo line, in order with every other posted step.
void postLine(DeviceSession& session, QPointer<QPlainTextEdit> memo, const QString& line);

// From inside a running exchange: shows `message` through the central error handler on the GUI thread.
void postError(DeviceSession& session, QPointer<QWidget> parent, const QString& message);

}  // namespace PanelCalls

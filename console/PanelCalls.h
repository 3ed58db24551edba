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

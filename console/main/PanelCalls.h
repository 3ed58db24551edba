#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class DeviceSession;
class TFaceClient;
class PictureBox;
class QWidget;

// The three memo output patterns of the panel buttons, each one exchange on the session's worker, and the
// hand-off of list lines and errors from inside a running exchange to the GUI thread.
namespace PanelCalls {

// How a button reports its exchange in mmoOffline.
enum class MemoOutput {
    ResultMessage,  // rltMsg, whatever the outcome
    DataOrMessage,  // reData on success, rltMsg on failure
    SuccessOnly,  // rltMsg on success, nothing on failure
    DataMessageOrNotice,  // rltMsg on failure; on success reData, else rltMsg, else the notice
};

// The one way a button runs its exchange: refuses (false, touching nothing) without a client or while another
// exchange runs; else clears `reData` when asked and calls `op` on the worker with a copy of it as its
// out-buffer. On the GUI thread it then stores the copy back into `reData`, writes the memo by `output` and
// calls `after`. `reData` may be null for operations without data; nothing runs there once `memo` is gone.
bool run(DeviceSession& session, QPointer<QPlainTextEdit> memo, MemoOutput output, QString* reData, bool clearReData,
         std::function<bool(TFaceClient&, QString&)> op, std::function<void(bool ok)> after = {},
         const QString& notice = {});

// Calls `op`; then appends the client's result message, whatever the outcome.
bool resultMessage(DeviceSession& session, QPointer<QPlainTextEdit> memo, std::function<bool(TFaceClient&)> op);

// Clears `reData`; calls `op` with an out-buffer that is copied back into `reData` on the GUI thread; on
// success appends `reData`, on failure the result message.
bool dataOrMessage(DeviceSession& session, QPointer<QPlainTextEdit> memo, QString& reData,
                   std::function<bool(TFaceClient&, QString&)> op);

// Clears `reData`; calls `op` with an out-buffer copied back into `reData`; on failure appends the result
// message, on success `reData`, else the result message, else `notice` when both are empty.
bool dataMessageOrNotice(DeviceSession& session, QPointer<QPlainTextEdit> memo, QString& reData, const QString& notice,
                         std::function<bool(TFaceClient&, QString&)> op);

// A list button's reading of its data: posts its lines through `line` and returns the photo paths to fetch, or
// nullopt when the list ends there (it posted why). A HandlerError it throws reaches the error handler.
using ListLines =
    std::function<std::optional<QStringList>(const QString& data, const std::function<void(const QString&)>& line)>;

// The one way a list button runs (faces, records): refuses without a client or while an exchange runs; clears
// `reData` and calls `query` on the worker. A failed query (or, with `emptyFails`, empty data) appends the result
// message; otherwise `lines` reads the data and the photos of its paths are downloaded in order. The data reaches
// `reData` on the GUI thread at the end, while `owner` lives; errors are shown over `owner`. The photos show in
// `shown` while it lives.
bool runList(DeviceSession& session, QPointer<QPlainTextEdit> memo, QPointer<QWidget> owner, QPointer<PictureBox> shown,
             QString& reData, bool emptyFails, std::function<bool(TFaceClient&, QString&)> query, ListLines lines);

// Calls `op`; appends the result message on success only.
bool successOnly(DeviceSession& session, QPointer<QPlainTextEdit> memo, std::function<bool(TFaceClient&)> op);

// From inside a running exchange: queues a memo line, in order with every other posted step.
void postLine(DeviceSession& session, QPointer<QPlainTextEdit> memo, const QString& line);

// From inside a running exchange: shows `message` through the central error handler on the GUI thread.
void postError(DeviceSession& session, QPointer<QWidget> parent, const QString& message);

}  // namespace PanelCalls

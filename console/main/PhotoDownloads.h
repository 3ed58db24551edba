#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class DeviceSession;
class TFaceClient;
class PictureBox;

// The photo downloads of the record and face lists: one photo after another from the terminal's FTP
// service into the current directory, the last one shown in the record image box (imgRecImg).
namespace PhotoDownloads {

// The part of a photo path after its last "/", all of it when it has no "/".
QString fileNameOf(const QString& path);

// A name taken from a terminal reply may only name a plain file in the current directory: not empty, no path
// separator ("/", "\\"), no control character, not starting with a dot (no hidden file, no "." or ".."), and a
// name every file system takes as a file's (none of : * ? " < > |, no blank or dot at its end, no device name
// such as CON or NUL, at most 255 bytes). Why not, in words; empty when it may.
QString refusalOf(const QString& name);
bool isSafeFileName(const QString& name);

// The relative path of `name` in the current directory.
QString localPath(const QString& name);

// The memo line for a photo whose name is refused, saying why.
QString refusedNameLine(const QString& name);

// Runs inside an exchange, on the worker: downloads the photo of each path in order. A refused name or a
// failed download goes on with the next photo; each success posts "<name> 下载成功。" through `line` and the
// picture. A stop request of the session (the client is being destroyed) ends the list before its next photo.
void fetchAll(TFaceClient& client, DeviceSession& session, const QStringList& paths,
              const std::function<void(const QString&)>& line, QPointer<PictureBox> shown);

}  // namespace PhotoDownloads

#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The last session's boxes, kept in the settings file's [Session] section so that a visit starts where the
// previous one ended: written when the window closes, read at start. Only what the operator typed that is no
// secret: a box in password mode is never written, whatever its name. Nothing saved leaves every box as it is.
namespace SessionFields {

// The line edits, combo boxes, check boxes and date-time boxes below `root` named in `names`.
void save(const QWidget* root, const QStringList& names);
void restore(QWidget* root, const QStringList& names);

// A list kept under `key` (the device list's selection); empty when none was saved.
QStringList list(const QString& key);
void setList(const QString& key, const QStringList& values);
// A switch kept under `key` (the listener running at close, the memo's heartbeats); `absent` when none was saved.
bool flag(const QString& key, bool absent);
void setFlag(const QString& key, bool on);

}  // namespace SessionFields

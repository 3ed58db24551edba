#pragma once

#include <QString>

class QPlainTextEdit;

// The memos (mmoOffline, Memo1) are only ever appended to. A text holding line breaks (LF, CR LF or CR)
// becomes several lines.
namespace Memo {
void append(QPlainTextEdit* memo, const QString& text);
}

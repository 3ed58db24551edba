/*
 * Appends text to a memo and scrolls to its end.
 */
#include "console/widgets/Memo.h"

#include <QPlainTextEdit>
#include <QScrollBar>

namespace Memo {

void append(QPlainTextEdit* memo, const QString& text)
{
    QString lines = text;
    // CR LF goes first, or it would become two line breaks.
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    memo->appendPlainText(lines);
    memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->maximum());
}

}  // namespace Memo

/*
 * Puts a filter in front of Qt's process-wide message handler that swallows one warning and passes
 * the rest on to the handler it displaced.
 */
#include "base/QtNoise.h"

#include <QString>
#include <QtGlobal>

namespace {

QtMessageHandler g_qtHandler = nullptr;

void dropNotice(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (g_qtHandler)
        g_qtHandler(type, context, message);
}

}  // namespace

void QtNoise::dropRuntimeFolderNotice()
{
    QtMessageHandler previous = qInstallMessageHandler(dropNotice);
    // On a second call the previous handler is dropNotice itself; storing it would make the filter
    // call itself without end.
    if (previous != dropNotice)
        g_qtHandler = previous;
}

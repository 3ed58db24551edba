#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

// Every message box and file dialog of the console goes through here, so that tests can answer them
// without a window opening (setNextAnswer / setNextFileName) and read what would have been shown.
namespace Dialogs {

// The error box of the central error handler: the error's own message.
void showError(QWidget* parent, const QString& message);

// A plain information box (the modal messages of the panels and the cloud token gate).
void showMessage(QWidget* parent, const QString& message);

// The picture picker's open-file dialog; empty text when the operator cancels.
QString getOpenFileName(QWidget* parent, const QString& filter);

// A save-file dialog (the event view's CSV export); empty text when the operator cancels.
QString getSaveFileName(QWidget* parent, const QString& suggestedName, const QString& filter);

// ---- For tests ----
// While in test mode no dialog opens: boxes are recorded and answered at once, and the file dialog
// and the save dialog return the queued names (then empty text, as if cancelled).
void setTestMode(bool enabled);
void setNextFileName(const QString& path);
QStringList shownErrors();
QStringList shownMessages();
void clearShown();

}  // namespace Dialogs

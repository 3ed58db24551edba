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
// A save-file dialog (CSV exports, reports, plans), optionally with a suggested name; empty text when the
// operator cancels. Tests queue its names with setNextFileName like the open-file dialog's.
QString getSaveFileName(QWidget* parent, const QString& filter);
QString getSaveFileName(QWidget* parent, const QString& suggestedName, const QString& filter);

// A folder to read from or write into; empty text when the operator cancels. In test mode it takes the
// queued names too.
QString getExistingDirectory(QWidget* parent);

// A yes/no question; true for yes. In test mode the queued answers (then yes) without a box.
bool confirm(QWidget* parent, const QString& question);

// ---- For tests ----
// While in test mode no dialog opens: boxes are recorded and answered at once, and the file dialog
// and the save dialog return the queued names (then empty text, as if cancelled).
void setTestMode(bool enabled);
void setNextFileName(const QString& path);
void setNextAnswer(bool yes);
QStringList shownErrors();
QStringList shownMessages();
void clearShown();

}  // namespace Dialogs

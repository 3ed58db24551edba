/*
 * Each dialog function first looks at one shared test state: in test mode it records the text or
 * takes a queued reply, otherwise it opens the Qt dialog. The setters fill the queues and the
 * shown functions read the records, so a test enables the mode first, then queues replies, runs
 * the code and reads what was shown.
 */
#include "console/widgets/Dialogs.h"

#include <QApplication>
#include <QFileDialog>

namespace {

struct TestState {
    bool enabled = false;
    QStringList fileNames;
    QList<bool> answers;
    QStringList errors;
    QStringList messages;
};

TestState& state()
{
    static TestState s;
    return s;
}

}  // namespace

namespace Dialogs {

void showError(QWidget* parent, const QString& message)
{
    if (state().enabled) {
        state().errors.append(message);
        return;
    }
    QMessageBox::critical(parent, QApplication::applicationDisplayName(), message);
}

void showMessage(QWidget* parent, const QString& message)
{
    if (state().enabled) {
        state().messages.append(message);
        return;
    }
    QMessageBox::information(parent, QApplication::applicationDisplayName(), message);
}

QString getOpenFileName(QWidget* parent, const QString& filter)
{
    // Open, save and folder dialogs draw from this one queue, so names must be queued in the order
    // the dialogs come.
    if (state().enabled)
        return state().fileNames.isEmpty() ? QString() : state().fileNames.takeFirst();
    return QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
}

QString getExistingDirectory(QWidget* parent)
{
    if (state().enabled)
        return state().fileNames.isEmpty() ? QString() : state().fileNames.takeFirst();
    return QFileDialog::getExistingDirectory(parent);
}

QString getSaveFileName(QWidget* parent, const QString& suggestedName, const QString& filter)
{
    if (state().enabled)
        return state().fileNames.isEmpty() ? QString() : state().fileNames.takeFirst();
    return QFileDialog::getSaveFileName(parent, QString(), suggestedName, filter);
}

QString getSaveFileName(QWidget* parent, const QString& filter)
{
    return getSaveFileName(parent, QString(), filter);
}

bool confirm(QWidget* parent, const QString& question)
{
    if (state().enabled) {
        // Questions are recorded among the messages, so shownMessages returns both in the order
        // they appeared.
        state().messages.append(question);
        // With a single no queued, the first question gets false and the next one true.
        return state().answers.isEmpty() || state().answers.takeFirst();
    }
    return QMessageBox::question(parent, QApplication::applicationDisplayName(), question) == QMessageBox::Yes;
}

void setTestMode(bool enabled)
{
    // Switching either way starts from a fresh state: replies queued before this call are lost,
    // and so are the recorded texts.
    state() = TestState{};
    state().enabled = enabled;
}

void setNextFileName(const QString& path)
{
    state().fileNames.append(path);
}

void setNextAnswer(bool yes)
{
    state().answers.append(yes);
}

QStringList shownErrors()
{
    return state().errors;
}

QStringList shownMessages()
{
    return state().messages;
}

// Empties the records only; queued names and answers stay for the next dialogs.
void clearShown()
{
    state().errors.clear();
    state().messages.clear();
}

}  // namespace Dialogs

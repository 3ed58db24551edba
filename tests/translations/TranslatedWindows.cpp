#include "TranslatedWindows.h"

#include "EventLogWindow.h"
#include "TfrmFaceOpenDemo.h"
#include "TfrmIdentifyModel.h"

#include <QAction>
#include <QTabWidget>
#include <memory>

namespace {

// A window the main window opens from one of its menu entries, as the operator opens it.
template <typename Window>
QWidget* openedFromMenu(TfrmFaceOpenDemo* owner, const char* action)
{
    auto* entry = owner->findChild<QAction*>(QString::fromLatin1(action));
    if (!entry)
        qFatal("no menu entry %s", action);
    entry->trigger();
    auto* window = owner->findChild<Window*>();
    if (!window)
        qFatal("%s opened no window", action);
    window->hide();  // the walk shows it again when it is measured
    return window;
}

}  // namespace

QList<TranslatedWindow> translatedWindows()
{
    const auto showPage = [](const char* page) {
        return [page](QWidget* window) {
            auto* pages = window->findChild<QTabWidget*>(QStringLiteral("PageControl1"));
            if (QWidget* target = window->findChild<QWidget*>(QString::fromLatin1(page)); pages && target)
                pages->setCurrentWidget(target);
        };
    };
    const auto mainWindow = [] { return std::shared_ptr<QWidget>(new TfrmFaceOpenDemo); };
    // A dialog comes with the main window that owns it.
    const auto dialogOf = [](auto makeDialog) {
        return [makeDialog] {
            auto* owner = new TfrmFaceOpenDemo;
            QWidget* dialog = makeDialog(owner);
            return std::shared_ptr<QWidget>(dialog, [owner](QWidget*) { delete owner; });
        };
    };
    return {
        {QStringLiteral("main-window"), mainWindow, {}},
        {QStringLiteral("cloud-page"), mainWindow, showPage("TabSheet1")},
        {QStringLiteral("identify-model"),
         dialogOf([](TfrmFaceOpenDemo* owner) { return new TfrmIdentifyModel(owner); }), {}},
        {QStringLiteral("event-log"),
         dialogOf([](TfrmFaceOpenDemo* owner) { return openedFromMenu<EventLogWindow>(owner, "actEventLog"); }), {}},
    };
}

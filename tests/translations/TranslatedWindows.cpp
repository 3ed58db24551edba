#include "TranslatedWindows.h"

#include "TfrmFaceOpenDemo.h"
#include "TfrmIdentifyModel.h"

#include <QTabWidget>
#include <memory>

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
        {QStringLiteral("identify-model"), dialogOf([](TfrmFaceOpenDemo* owner) { return new TfrmIdentifyModel(owner); }), {}},
    };
}

#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

// Every window and dialog a person sees, made the way the program makes it. The translation walk and the
// screenshots go through this one list: a new window is one more row in TranslatedWindows.cpp.
struct TranslatedWindow {
    QString name;  // the screenshot's file name and the test row's name
    // Makes the window; the pointer's deleter also removes whatever the window needed (its owner).
    std::function<std::shared_ptr<QWidget>()> make;
    // Brings a part into view that the walk should measure too (a hidden page); may be empty.
    std::function<void(QWidget*)> showPart;
};

QList<TranslatedWindow> translatedWindows();

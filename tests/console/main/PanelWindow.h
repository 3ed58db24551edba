#pragma once

#include "console/main/DeviceSession.h"
#include "console/main/PersonPanel.h"
#include "console/main/RecordPanel.h"
#include "console/widgets/PictureBox.h"

#include <QAbstractButton>
#include <QList>
#include <QPair>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <string>

// The part of the main window the panels live on: the LAN page, the session, the memo and reData.
// Members are destroyed page first, so no panel outlives the memo, reData or the session.
struct PanelWindow {
    PanelWindow();

    DeviceSession session;
    QString reData;
    QPlainTextEdit memo;
    QWidget page;
    PersonPanel* person = nullptr;
    RecordPanel* records = nullptr;

    template <typename T> T* find(const char* name) const { return page.findChild<T*>(QString::fromLatin1(name)); }
    QAbstractButton* button(const char* name) const { return find<QAbstractButton>(name); }
    PictureBox* recordImage() const { return find<PictureBox>("imgRecImg"); }

    // Clicks a button as the operator does; true when the click started an exchange.
    bool click(const char* name);
    QStringList memoLines() const;
};

// The form fields of a request body, decoded, in order.
QList<QPair<QString, QString>> formFields(const std::string& body);
QString formField(const std::string& body, const QString& name);
// The decoded values of a raw query, in order.
QList<QPair<QString, QString>> queryItems(const std::string& query);
// Pairs as "key=value" lines, for comparing with a list.
QStringList pairsText(const QList<QPair<QString, QString>>& pairs);

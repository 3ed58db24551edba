#pragma once

#include "console/fleet/FleetRunDialog.h"
#include "console/fleet/FleetWindow.h"
#include "console/main/DeviceSession.h"
#include "console/main/TfrmFaceOpenDemo.h"
#include "fleet/Inventory.h"
#include "fleet/JobEngine.h"
#include "tests/support/QtTestWaits.h"
#include "tests/support/WindowFixture.h"

#include <QAction>
#include <QDialog>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

// What the fleet window's tests share: the window fixture (a private keyring, a data folder, the shell) and the
// steps they take in the fleet window and the console.
class FleetWindowSteps {
protected:
    inline static const QString kPass = QStringLiteral("window-pass");

    template <typename T> T* find(QObject* parent, const QString& name) const
    {
        T* object = parent->findChild<T*>(name);
        if (!object)
            qFatal("no object %s", qPrintable(name));
        return object;
    }
    FleetWindow* openFleetWindow()
    {
        find<QAction>(m_window.main(), QStringLiteral("actFleetWindow"))->trigger();
        return find<FleetWindow>(m_window.main(), QStringLiteral("FleetWindow"));
    }
    void addDevice(const QString& name, const QString& ip)
    {
        Inventory inventory;
        QString error;
        QVERIFY2(inventory.open(Inventory::defaultPath(), &error), qPrintable(error));
        FleetDevice device;
        device.name = name;
        device.ip = ip;
        QVERIFY2(inventory.add(device, &error), qPrintable(error));
    }
    // Clicks a console button and waits for its exchange to end.
    void press(const char* name)
    {
        QPushButton* button = find<QPushButton>(m_window.main(), QString::fromLatin1(name));
        QVERIFY2(button->isEnabled(), name);
        button->click();
        QTRY_VERIFY_WITH_TIMEOUT(!m_window.main()->session()->isBusy(), 20000);
    }
    // The preview "应用控制台当前设置" shows first; nothing is sent before it is answered.
    QTreeWidget* previewTree(FleetWindow* window)
    {
        auto* preview = window->findChild<QDialog*>(QStringLiteral("RunPreviewDialog"));
        return preview ? preview->findChild<QTreeWidget*>(QStringLiteral("previewTree")) : nullptr;
    }
    void answerPreview(FleetWindow* window, bool goOn)
    {
        auto* preview = window->findChild<QDialog*>(QStringLiteral("RunPreviewDialog"));
        QVERIFY(preview);
        QVERIFY(!window->lastRunDialog());
        QMetaObject::invokeMethod(preview, goOn ? "accept" : "reject");
    }
    static JobReport finishedReport(FleetRunDialog* dialog)
    {
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!dialog->isRunning() && !dialog->report().terminals.isEmpty(), 30000); }();
        return dialog->report();
    }

    WindowFixture m_window;
    QString m_lastError;
};

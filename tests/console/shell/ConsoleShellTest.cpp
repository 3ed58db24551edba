/*
 * Triggers the shell's menu entries by object name and checks which windows appear, who owns them
 * and that they go with the shell, then checks that the session is saved when the application ends
 * without a close. Each test run builds its own ConsoleShell on the stack, so leaving the scope is
 * what ends the shell. The last test points the settings at a temporary file before the shell
 * exists and reads that file once the shell is gone.
 */
#include "console/shell/ConsoleShell.h"
#include "console/main/TfrmFaceOpenDemo.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QMetaMethod>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// The shell's menus and the windows it owns. No network: nothing here connects to a terminal.
class ConsoleShellTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls the function ending in _data first, then runs the test once for each row it
    // added.
    void eachEntryOpensOneWindowOverTheMainWindow_data();
    void eachEntryOpensOneWindowOverTheMainWindow();
    void theMenusKeepTheirOrder();
    void closingTheShellClosesEveryWindowItOpened();
    void theApplicationsEndKeepsTheSessionAsACloseDoes_data();
    void theApplicationsEndKeepsTheSessionAsACloseDoes();
};

void ConsoleShellTest::eachEntryOpensOneWindowOverTheMainWindow_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("window");
    // Each row pairs the object name of a menu action with that of the window it opens.
    QTest::newRow("fleet") << "actFleetWindow"
                           << "FleetWindow";
    QTest::newRow("roster") << "actRoster"
                            << "rosterWindow";
    QTest::newRow("events") << "actEventLog"
                            << "EventLogWindow";
    QTest::newRow("history") << "actHistory"
                             << "HistoryWindow";
    QTest::newRow("site report") << "actSiteReport"
                                 << "ReportDialog";
}

void ConsoleShellTest::eachEntryOpensOneWindowOverTheMainWindow()
{
    QFETCH(QString, action);
    QFETCH(QString, window);
    ConsoleShell shell;
    TfrmFaceOpenDemo& main = shell.mainWindow();
    auto* entry = main.menuBar()->findChild<QAction*>(action);
    QVERIFY2(entry, qPrintable(action));
    entry->trigger();
    entry->trigger();  // the same window again, brought forward
    const QList<QWidget*> opened = main.findChildren<QWidget*>(window);
    QCOMPARE(opened.size(), 1);
    QVERIFY(opened.first()->isVisible());
    // A window of its own and yet a child of the main window, which therefore deletes it when it
    // is destroyed.
    QVERIFY(opened.first()->isWindow());
    QCOMPARE(opened.first()->parentWidget(), &main);
}

void ConsoleShellTest::theMenusKeepTheirOrder()
{
    ConsoleShell shell;
    QStringList titles;
    for (QAction* menu : shell.mainWindow().menuBar()->actions())
        titles << menu->text();
    // Titles are compared as text, so this needs the interface in Chinese; the tools below are
    // compared by object name and do not.
    QCOMPARE(titles, QStringList({"设备", "人员", "工具", "语言 / Language"}));
    QStringList tools;
    for (QAction* entry : shell.toolsMenu()->actions())
        tools << entry->objectName();
    QCOMPARE(tools, QStringList({"actEventLog", "actHistory", "actSiteReport"}));
}

void ConsoleShellTest::closingTheShellClosesEveryWindowItOpened()
{
    // A QPointer turns null when its widget is destroyed, so it can still be examined after the
    // shell has gone.
    QList<QPointer<QWidget>> opened;
    {
        ConsoleShell shell;
        for (const char* action : {"actFleetWindow", "actRoster", "actEventLog", "actHistory", "actSiteReport"})
            shell.mainWindow().menuBar()->findChild<QAction*>(QString::fromLatin1(action))->trigger();
        // The main window is not shown in this test, so the visible top-level widgets are the five
        // just opened.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible())
                opened << widget;
        QCOMPARE(opened.size(), 5);
    }
    // Null means destroyed; a window merely hidden would fail here.
    for (const QPointer<QWidget>& window : opened)
        QVERIFY(!window);
}

void ConsoleShellTest::theApplicationsEndKeepsTheSessionAsACloseDoes_data()
{
    QTest::addColumn<bool>("logout");
    QTest::newRow("quit") << false;
    QTest::newRow("desktop logout") << true;
}

// The application's end (aboutToQuit, which a signal's quit also passes through) and a desktop logout (the
// session manager's commitDataRequest) write the [Session] fields the way closing the window does.
void ConsoleShellTest::theApplicationsEndKeepsTheSessionAsACloseDoes()
{
    QFETCH(bool, logout);
    QTemporaryDir dir;
    const QString settingsPath = dir.filePath(QStringLiteral("miravel.ini"));
    const QByteArray shared = qgetenv("MIRAVEL_SETTINGS");
    // Set before the shell is built, so that it works on the temporary file and not on the shared
    // settings.
    qputenv("MIRAVEL_SETTINGS", settingsPath.toUtf8());
    {
        ConsoleShell shell;
        shell.mainWindow().findChild<QLineEdit*>(QStringLiteral("edtIP"))->setText(QStringLiteral("127.0.0.66"));
        if (logout) {
            // No QSessionManager can be made outside a session; the shell's slot never reads the one passed.
            const QMetaMethod signal = QMetaMethod::fromSignal(&QGuiApplication::commitDataRequest);
            // activate() wants the signal's index within its own class, so the methods inherited
            // from base classes are subtracted: index 8 with an offset of 5 gives 3.
            const QMetaObject* owner = signal.enclosingMetaObject();
            alignas(std::max_align_t) char manager[256] = {};
            // The first slot is for a return value, null as the signal has none; the second is the
            // address of the argument.
            void* arguments[] = {nullptr, manager};
            QMetaObject::activate(QCoreApplication::instance(), owner, signal.methodIndex() - owner->methodOffset(),
                                  arguments);
        } else {
            // The signal carries a private tag and cannot be emitted from outside its class, but
            // it can be invoked by name. This reaches the connected slots without ending the
            // application.
            QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit"));
        }
    }
    // Put back before the comparison, as a failed one returns at once and later tests would see
    // the temporary path.
    qputenv("MIRAVEL_SETTINGS", shared);
    const QSettings saved(settingsPath, QSettings::IniFormat);
    QCOMPARE(saved.value(QStringLiteral("Session/edtIP")).toString(), QStringLiteral("127.0.0.66"));
}

QTEST_MAIN(ConsoleShellTest)
#include "ConsoleShellTest.moc"

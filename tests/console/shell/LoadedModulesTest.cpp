// The photo gate and the PostgreSQL/MQTT sinks are modules the window loads on first use: a photo checked in the
// roster window's import and an MQTT sink started by the window's listener, first with the modules' folder
// empty (each told in the window, the window and its listener going on), then with the modules there (the real
// gate's verdicts, the record on the broker). The failing half runs first: a module once loaded stays loaded.
#include "base/LoadedModule.h"
#include "console/main/CallbackListenerPanel.h"
#include "console/main/TfrmFaceOpenDemo.h"
#include "console/roster/RosterImportDialog.h"
#include "console/roster/RosterWindow.h"
#include "console/shell/ConsoleShell.h"
#include "intake/CallbackListener.h"
#include "tests/intake/IntakeProbes.h"
#include "tests/support/MosquittoServer.h"
#include "tests/support/MqttSubscriber.h"
#include "tests/support/QtTestWaits.h"
#include "tests/support/WindowFixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

constexpr const char* kBroker = "127.0.0.48";

// Whether this process has the file `name` mapped.
bool mapped(const QString& name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name.toUtf8());
}

}  // namespace

class LoadedModulesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void withoutTheModulesThePhotoIsRefusedInWordsAndTheSinkToldAsFailing();
    void theModulesLoadOnlyWhenAPhotoIsCheckedAndASinkStarted();

private:
    // The import preview's table of the folder's three photos (two faces, one without).
    QTableWidget* previewPhotos();
    // The window's listener with an MQTT sink to the broker's "north" prefix, one record posted to it (its status).
    int listenWithSinkAndPost(quint16 brokerPort, CallbackListenerPanel** panel);

    QStringList m_folders;
    WindowFixture m_window;
};

void LoadedModulesTest::initTestCase()
{
    m_folders = LoadedModule::folders();
    QVERIFY(!mapped(QStringLiteral("libmiravel_photo_gate.so")));
    QVERIFY(!mapped(QStringLiteral("libmiravel_sinks.so")));
}

void LoadedModulesTest::init()
{
    // Read when the window is made.
    qputenv("MIRAVEL_LISTENER_HOST", "127.0.0.1");
    qputenv("MIRAVEL_LISTENER_PORT", "0");
    qputenv("MIRAVEL_EVENT_JOURNAL", "1");
    qputenv("MIRAVEL_EVENT_FORWARD_POLL_MS", "10");
    QString error;
    QVERIFY2(m_window.open(false, &error), qPrintable(error));
    QDir().mkpath(m_window.filePath("photos"));
    for (const auto& [from, to] :
         {std::pair{"face-enrol.jpg", "1001.jpg"}, {"face-enrol.jpg", "1002.jpg"}, {"face-none.jpg", "1003.jpg"}})
        QVERIFY(QFile::copy(QStringLiteral(TEST_PICTURES_DIR "/") + from, m_window.filePath("photos/") + to));
    QFile csv(m_window.filePath("roster.csv"));
    QVERIFY(csv.open(QIODevice::WriteOnly));
    csv.write("id,name\n1001,张三\n1002,李四\n1003,王五\n");
}

void LoadedModulesTest::cleanup()
{
    m_window.close();
    LoadedModule::setFolders(m_folders);
    for (const char* name : {"MIRAVEL_LISTENER_HOST", "MIRAVEL_LISTENER_PORT", "MIRAVEL_EVENT_JOURNAL",
                             "MIRAVEL_EVENT_FORWARD", "MIRAVEL_EVENT_FORWARD_POLL_MS"})
        qunsetenv(name);
}

QTableWidget* LoadedModulesTest::previewPhotos()
{
    m_window.shell()->personsMenu()->findChild<QAction*>("actRoster")->trigger();
    auto* roster = m_window.main()->findChild<RosterWindow*>("rosterWindow");
    if (!roster)
        return nullptr;
    roster->findChild<QPushButton*>("importButton")->click();
    auto* dialog = roster->findChild<RosterImportDialog*>("rosterImportDialog");
    if (!dialog)
        return nullptr;
    dialog->findChild<QLineEdit*>("csvEdit")->setText(m_window.filePath("roster.csv"));
    dialog->findChild<QLineEdit*>("photosEdit")->setText(m_window.filePath("photos"));
    dialog->findChild<QPushButton*>("previewButton")->click();
    return dialog->findChild<QTableWidget*>("previewTable");
}

int LoadedModulesTest::listenWithSinkAndPost(quint16 brokerPort, CallbackListenerPanel** panel)
{
    qputenv("MIRAVEL_EVENT_FORWARD", QStringLiteral("mqtt://%1:%2/north").arg(kBroker).arg(brokerPort).toUtf8());
    *panel = m_window.main()->findChild<CallbackListenerPanel*>();
    if (!*panel)
        return -1;
    m_window.main()->listenerButton()->click();
    if (!(*panel)->listener().isRunning()) {
        qWarning("%s", qPrintable(m_window.main()->offlineMemo()->toPlainText()));
        return -2;
    }
    std::atomic<int> status{0};
    std::thread poster([&] {
        status =
            rawExchange((*panel)->listener().port(), formPost("/attendance", "deviceKey=K&personId=W1&time=5")).status;
    });
    // The listener answers once the window has shown the record: the event loop runs meanwhile.
    for (int waited = 0; status.load() == 0 && waited < 30000; waited += 10)
        QTest::qWait(10);
    poster.join();
    return status;
}

void LoadedModulesTest::withoutTheModulesThePhotoIsRefusedInWordsAndTheSinkToldAsFailing()
{
    const QTemporaryDir empty;
    LoadedModule::setFolders({empty.path()});

    QTableWidget* table = previewPhotos();
    QVERIFY(table);
    QTRY_COMPARE(table->rowCount(), 3);
    QCOMPARE(columnTexts(table, 3), (QStringList{"拒绝", "拒绝", "拒绝"}));
    for (const QString& note : columnTexts(table, 4)) {
        QVERIFY2(note.startsWith(QStringLiteral("无法加载人脸检测器 libmiravel_photo_gate.so (")), qPrintable(note));
        QVERIFY2(note.contains(empty.path() + QStringLiteral("/libmiravel_photo_gate.so: no such file")),
                 qPrintable(note));
    }

    // The listener takes the record (the journal keeps it for the sink) and the memo tells why it is not sent.
    MosquittoServer broker(QString::fromLatin1(kBroker));
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));
    CallbackListenerPanel* panel = nullptr;
    QCOMPARE(listenWithSinkAndPost(broker.port(), &panel), 200);
    auto* memo = m_window.main()->offlineMemo();
    QTRY_VERIFY_WITH_TIMEOUT(
        memo->toPlainText().contains(QStringLiteral("cannot load libmiravel_sinks.so (") + empty.path()), 20000);
    QVERIFY2(memo->toPlainText().contains(
                 QStringLiteral("转发到 mqtt://%1:%2/north 失败，稍后重试").arg(kBroker).arg(broker.port())),
             qPrintable(memo->toPlainText()));
    QVERIFY(panel->listener().isRunning());
    QVERIFY(!mapped(QStringLiteral("libmiravel_photo_gate.so")));
    QVERIFY(!mapped(QStringLiteral("libmiravel_sinks.so")));
    m_window.main()->listenerButton()->click();
}

void LoadedModulesTest::theModulesLoadOnlyWhenAPhotoIsCheckedAndASinkStarted()
{
    // The window is up with its roster store, journal and listener panel, and has loaded neither.
    QVERIFY(!mapped(QStringLiteral("libmiravel_photo_gate.so")));
    QTableWidget* table = previewPhotos();
    QVERIFY(table);
    QTRY_COMPARE(table->rowCount(), 3);
    QCOMPARE(columnTexts(table, 3), (QStringList{"通过", "通过", "拒绝"}));
    QCOMPARE(columnTexts(table, 4)[2], QStringLiteral("未检测到人脸"));
    QVERIFY(mapped(QStringLiteral("libmiravel_photo_gate.so")));

    QVERIFY(!mapped(QStringLiteral("libmiravel_sinks.so")));
    MosquittoServer broker(QString::fromLatin1(kBroker));
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));
    MqttSubscriber subscriber;
    std::string why;
    QVERIFY2(subscriber.start(kBroker, broker.port(), "north/#", &why), why.c_str());
    CallbackListenerPanel* panel = nullptr;
    QCOMPARE(listenWithSinkAndPost(broker.port(), &panel), 200);
    QVERIFY(subscriber.waitFor(
        [](const auto& messages) {
            return std::any_of(messages.begin(), messages.end(), [](const MqttSubscriber::Message& m) {
                return m.payload.find("\"personId\":\"W1\"") != std::string::npos;
            });
        },
        std::chrono::seconds(30)));
    QVERIFY(mapped(QStringLiteral("libmiravel_sinks.so")));
    m_window.main()->listenerButton()->click();
}

QTEST_MAIN(LoadedModulesTest)
#include "LoadedModulesTest.moc"

#pragma once

#include "client/OperationCall.h"
#include "client/TerminalPorts.h"
#include "console/main/PanelCalls.h"

#include <QString>
#include <QWidget>
#include <functional>

class CloudTestPage;
class DeviceSession;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class TFaceClient;
class TfrmIdentifyModel;
struct RecognitionConfig;

namespace Ui {
class TfrmFaceOpenDemo;
}

// The main window: the LAN page with the device settings panels and the information memo, and the hidden
// page the cloud tests go into. Owns the one device client (through its DeviceSession).
class TfrmFaceOpenDemo : public QWidget {
    Q_OBJECT
public:
    explicit TfrmFaceOpenDemo(QWidget* parent = nullptr);
    ~TfrmFaceOpenDemo() override;

    // ---- Where the other panels plug in ----
    QWidget* lanPage() const;  // TabSheet2, the page the operator sees
    QWidget* cloudPage() const;  // TabSheet1, never shown
    QPlainTextEdit* offlineMemo() const;  // mmoOffline
    DeviceSession* session() const;
    QPushButton* listenerButton() const;  // BitBtn46, wired by the callback listener
    CloudTestPage* cloudTestPage() const { return m_cloudPage; }
    // The menu bar above the client area, which the shell fills; then fitToMenuBar() gives the client area
    // its size again below it and centres the window on the screen.
    QMenuBar* menuBar() const { return m_menuBar; }
    void fitToMenuBar();
    // The shared out-buffer of the operations that hand data back (reData).
    QString& sharedReData() { return reData; }
    // The identify-model dialog while it is shown, else null.
    TfrmIdentifyModel* identifyModelDialog() const { return frmIdentifyModel; }

    using MemoOutput = PanelCalls::MemoOutput;
    using Exchange = std::function<bool(TFaceClient& client, QString& reData)>;
    using AfterExchange = std::function<void(bool ok)>;

    // Runs one exchange on the session's worker with a copy of reData (cleared first when `clearReData`),
    // then, on the GUI thread, stores reData back, calls `after` and writes the memo line. `call` must not
    // touch widgets: read the boxes before. Returns false, doing nothing, without a client or while busy.
    bool runExchange(bool clearReData, Exchange call, MemoOutput output, AfterExchange after = {});

    // ---- Start values (the program's command line) ----
    // The terminal address in edtIP, which the connect button binds the client to.
    void setStartAddress(const QString& ip);
    // Points the three callback URL boxes at `host`, keeping their ports and paths; false, changing nothing,
    // when `host` cannot stand in a URL.
    bool setCallbackHost(const QString& host);

    // ---- For the other windows, through the shell ----
    // The device settings as the boxes hold them, as the operations their buttons send: parameters,
    // identification modes (the dialog's defaults), screen orientation and mode, large-screen text, the three
    // callbacks with their host as "{pc}", and the logo and background when pictures are loaded. Raises
    // HandlerError, like "设置参数", when a number box holds no number.
    QList<OperationCall> settingsProfile() const;
    // The host typed in the recognition callback box, which "{pc}" of the profile may stand for.
    QString callbackHost() const;
    // Puts `ip` into edtIP and connects to it with `password` (a stored one, so it is not put in a box), on
    // `port` when the terminal's interface is not on 8090.
    void openInConsole(const QString& ip, const QString& password, int port = TerminalPorts::kLan);
    // Keeps this session's non-secret boxes for the next start and lets the other windows keep theirs
    // (sessionEnding): on close, and when the session ends otherwise (a signal, a desktop logout, a quit).
    void keepSession();

Q_SIGNALS:
    // Emitted once the dialog exists and right before it is shown modally (tests drive it from here).
    void identifyModelOpening(TfrmIdentifyModel* dialog);
    // The session ends (keepSession()): the other windows keep what the next session starts with.
    void sessionEnding();

protected:
    // Keeps the session (keepSession()).
    void closeEvent(QCloseEvent* event) override;

private:
    void connectButtons();
    // A new client bound to `ip` with `password`; the connect button then offers to destroy it.
    void connectClient(const QString& ip, const QString& password, int port = TerminalPorts::kLan);
    void updateButtons();
    RecognitionConfig readRecognitionConfig() const;
    QString bigScreenInfo() const;

    void BitBtn48Click();
    void BitBtn41Click();
    void BitBtn63Click();
    void BitBtn68Click();
    void BitBtn67Click();
    void BitBtn81Click();
    void BitBtn38Click();
    void BitBtn35Click();
    void BitBtn40Click();
    void BitBtn37Click();
    void BitBtn78Click();
    void BitBtn45Click();
    void BitBtn36Click();
    void btnClearLogoClick();
    void BitBtn74Click();
    void BitBtn75Click();
    void BitBtn76Click();
    void BitBtn42Click();
    void BitBtn39Click();
    void BitBtn64Click();
    void BitBtn65Click();

    Ui::TfrmFaceOpenDemo* ui;
    DeviceSession* FaceClient;  // the one device client, held by its session
    CloudTestPage* m_cloudPage = nullptr;
    QMenuBar* m_menuBar = nullptr;
    QString reData;
    TfrmIdentifyModel* frmIdentifyModel = nullptr;
    // Counts created clients, so a reply that arrives after a reconnect does not re-bind the new client.
    quint64 m_clientSerial = 0;
    int m_clientPort = TerminalPorts::kLan;  // the port the current client was bound to
};

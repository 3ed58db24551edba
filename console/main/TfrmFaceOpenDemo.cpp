/*
 * Main window for operating one face terminal over the LAN. A click handler reads its boxes,
 * copies the values into a lambda and gives it to runExchange, which runs it on the session's
 * client and reports in the memo. The window, its panels and the identify dialog share one session
 * and one reply buffer, so buttons that talk to the terminal are disabled while an exchange runs.
 * The same boxes can also be read out as a list of named operation calls, and chosen ones are
 * saved on closing and restored last in the constructor.
 */
#include "console/main/TfrmFaceOpenDemo.h"

#include "ui_TfrmFaceOpenDemo.h"

#include "base/AppSettings.h"
#include "base/Ipv4Address.h"
#include "client/FaceClient.h"
#include "console/main/CloudTestPage.h"
#include "console/main/DeviceSession.h"
#include "console/main/PersonPanel.h"
#include "console/main/RecognitionConfig.h"
#include "console/main/RecordPanel.h"
#include "console/main/TcpLinkPanel.h"
#include "console/main/TfrmIdentifyModel.h"
#include "console/widgets/AddressTexts.h"
#include "console/widgets/Dialogs.h"
#include "console/widgets/HandlerGuard.h"
#include "console/widgets/Memo.h"
#include "console/widgets/PictureBox.h"
#include "console/widgets/SessionFields.h"
#include "fleet/Inventory.h"
#include "fleet/InventorySerial.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QTabBar>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>

namespace {

// The boxes a visit starts with again: the terminal's address and network, the callback URLs, the record
// query. Never a password.
const QStringList kSessionFields{
    QStringLiteral("edtIP"),        QStringLiteral("cbbdhcp"),   QStringLiteral("edtsubnetMask"),
    QStringLiteral("edtgateway"),   QStringLiteral("edtDNS"),    QStringLiteral("edtUrl"),
    QStringLiteral("edtHeartBeat"), QStringLiteral("edtImgReg"), QStringLiteral("edtRecPerID"),
    QStringLiteral("edtPageLen"),   QStringLiteral("edtPage"),   QStringLiteral("chkRecDate"),
    QStringLiteral("dtpStart"),     QStringLiteral("dtpEnd")};

// The connect button keeps its state in its caption.
QString connectCaption()
{
    // BitBtn48Click compares the button's text with this one, so the caption set in the form has
    // to match it. Otherwise the first click would take the branch that destroys the client.
    return TfrmFaceOpenDemo::tr("创建连接");
}

QString disconnectCaption()
{
    return TfrmFaceOpenDemo::tr("销毁连接");
}

// The system's hot-light colour, which the connect button's caption is drawn in.
const QColor kHotLight(0, 102, 204);

}  // namespace

TfrmFaceOpenDemo::TfrmFaceOpenDemo(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::TfrmFaceOpenDemo)
    , FaceClient(new DeviceSession(this))
{
    ui->setupUi(this);
    // CustomizeWindowHint drops the default title bar controls, and the flags after it bring back
    // the title, the system menu and the close button. The window therefore asks for no minimise
    // or maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // Tahoma where it is installed; the CJK face otherwise, so Latin and Chinese text share one look.
    QFont windowFont = font();
    windowFont.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Noto Sans CJK SC")});
    windowFont.setPointSize(9);
    setFont(windowFont);
    // The page control fills the client area whatever size the operator gives the window.
    auto* frameLayout = new QVBoxLayout(this);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    // Keeps the layout from forcing a minimum size on the window, so it can be made smaller than
    // its contents ask for.
    frameLayout->setSizeConstraint(QLayout::SetNoConstraint);
    frameLayout->addWidget(ui->PageControl1);
    // The menu bar sits above the client area, which keeps its size and every position inside it. The shell
    // fills it.
    m_menuBar = new QMenuBar(this);
    m_menuBar->setObjectName(QStringLiteral("MainMenu"));
    frameLayout->setMenuBar(m_menuBar);

    // The cloud tests and the TCP link test live on TabSheet1, whose tab only developers ask to see.
    m_cloudPage = new CloudTestPage(ui->TabSheet1);
    auto* cloudLayout = new QVBoxLayout(ui->TabSheet1);
    cloudLayout->setContentsMargins(0, 0, 0, 0);
    cloudLayout->addWidget(m_cloudPage);
    // This hides the whole tab bar, not a single tab, so the page to start on has to be selected
    // in code on the next line.
    ui->PageControl1->tabBar()->setVisible(CloudTestPage::requested());
    ui->PageControl1->setCurrentWidget(ui->TabSheet2);
    // The person, face, permission and record groups; the page owns them.
    auto* persons = new PersonPanel(ui->TabSheet2, *FaceClient, ui->mmoOffline, reData);
    auto* records = new RecordPanel(ui->TabSheet2, *FaceClient, ui->mmoOffline, reData);
    // The photo box belongs to the record panel, so it can be handed over only once both panels
    // exist. Person photos and record photos then appear in the same place.
    persons->showPhotosIn(records->photoBox());
    // The TCP link test on the hidden page; it stops with the window.
    new TcpLinkPanel(m_cloudPage->tcpLinkControls());
    // The cloud token gate reports through a message box, posted from the worker: the gate aborts right after.
    FaceClient->setTokenMessageHook([window = QPointer<TfrmFaceOpenDemo>(this)](const QString& message) {
        // Queued, so the calling thread does not wait for the dialog, which opens in the window's
        // own thread. The guarded pointer is tested again on delivery because the window may have
        // gone by then.
        QMetaObject::invokeMethod(
            window,
            [window, message] {
                if (window)
                    Dialogs::showMessage(window, message);
            },
            Qt::QueuedConnection);
    });

    // Changes a copy of the button's own palette, so its other colours stay as they were.
    QPalette hot = ui->BitBtn48->palette();
    hot.setColor(QPalette::ButtonText, kHotLight);
    ui->BitBtn48->setPalette(hot);

    // The second box is also where BitBtn48Click takes the password for connecting, so a terminal
    // with the factory password can be reached without typing one.
    ui->edtOldPass->setText(AppSettings::factoryPassword());
    ui->edtNewPass->setText(AppSettings::factoryPassword());
    // Long URLs show their start, the part the operator edits.
    for (QLineEdit* box : {ui->edtUrl, ui->edtHeartBeat, ui->edtImgReg})
        box->setCursorPosition(0);

    // Needs the menu bar to exist already, since its height is part of the window's size.
    fitToMenuBar();
    connectButtons();
    connect(FaceClient, &DeviceSession::clientChanged, this, &TfrmFaceOpenDemo::updateButtons);
    connect(FaceClient, &DeviceSession::busyChanged, this, &TfrmFaceOpenDemo::updateButtons);
    // Has to follow the defaults above, or they would overwrite the restored values. It also has
    // to follow the RecordPanel, which creates the record query boxes named in the list.
    SessionFields::restore(this, kSessionFields);
    updateButtons();
}

TfrmFaceOpenDemo::~TfrmFaceOpenDemo()
{
    // Frees only the structure of pointers; the widgets themselves are children of the window and
    // go with it.
    delete ui;
}

void TfrmFaceOpenDemo::keepSession()
{
    // Saved before the signal, so nothing a listener does to the boxes can alter what is kept.
    SessionFields::save(this, kSessionFields);
    Q_EMIT sessionEnding();
}

void TfrmFaceOpenDemo::closeEvent(QCloseEvent* event)
{
    keepSession();
    QWidget::closeEvent(event);
}

QWidget* TfrmFaceOpenDemo::lanPage() const
{
    return ui->TabSheet2;
}

QWidget* TfrmFaceOpenDemo::cloudPage() const
{
    return ui->TabSheet1;
}

QPlainTextEdit* TfrmFaceOpenDemo::offlineMemo() const
{
    return ui->mmoOffline;
}

DeviceSession* TfrmFaceOpenDemo::session() const
{
    return FaceClient;
}

QPushButton* TfrmFaceOpenDemo::listenerButton() const
{
    // connectButtons gives this button no handler, so what a click does is up to whoever takes the
    // pointer.
    return ui->BitBtn46;
}

void TfrmFaceOpenDemo::fitToMenuBar()
{
    // The area below the menu bar is to be 988 by 722, so a bar 22 high gives a window 744 high.
    // The hint depends on the bar's entries, so a call made before they are added measures an
    // empty bar.
    resize(988, 722 + m_menuBar->sizeHint().height());
    // Subtracting the window's own centre from the screen's gives the top left corner. On a free
    // area of 1920 by 1080 at the origin, a window of 988 by 744 goes to 959 - 493 = 466 and 539 -
    // 371 = 168.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TfrmFaceOpenDemo::connectButtons()
{
    // Handlers wired this way may throw HandlerError, as BitBtn48Click does for a bad address, and
    // leave the rest of their work undone.
    const auto wire = [this](QPushButton* button, void (TfrmFaceOpenDemo::*handler)()) {
        connect(button, &QPushButton::clicked, this,
                [this, handler] { runGuarded(this, [&] { (this->*handler)(); }); });
    };
    wire(ui->BitBtn48, &TfrmFaceOpenDemo::BitBtn48Click);
    wire(ui->BitBtn41, &TfrmFaceOpenDemo::BitBtn41Click);
    wire(ui->BitBtn63, &TfrmFaceOpenDemo::BitBtn63Click);
    wire(ui->BitBtn68, &TfrmFaceOpenDemo::BitBtn68Click);
    wire(ui->BitBtn67, &TfrmFaceOpenDemo::BitBtn67Click);
    wire(ui->BitBtn81, &TfrmFaceOpenDemo::BitBtn81Click);
    wire(ui->BitBtn38, &TfrmFaceOpenDemo::BitBtn38Click);
    wire(ui->BitBtn35, &TfrmFaceOpenDemo::BitBtn35Click);
    wire(ui->BitBtn40, &TfrmFaceOpenDemo::BitBtn40Click);
    wire(ui->BitBtn37, &TfrmFaceOpenDemo::BitBtn37Click);
    wire(ui->BitBtn78, &TfrmFaceOpenDemo::BitBtn78Click);
    wire(ui->BitBtn45, &TfrmFaceOpenDemo::BitBtn45Click);
    wire(ui->BitBtn36, &TfrmFaceOpenDemo::BitBtn36Click);
    wire(ui->btnClearLogo, &TfrmFaceOpenDemo::btnClearLogoClick);
    wire(ui->BitBtn74, &TfrmFaceOpenDemo::BitBtn74Click);
    wire(ui->BitBtn75, &TfrmFaceOpenDemo::BitBtn75Click);
    wire(ui->BitBtn76, &TfrmFaceOpenDemo::BitBtn76Click);
    wire(ui->BitBtn42, &TfrmFaceOpenDemo::BitBtn42Click);
    wire(ui->BitBtn39, &TfrmFaceOpenDemo::BitBtn39Click);
    wire(ui->BitBtn64, &TfrmFaceOpenDemo::BitBtn64Click);
    wire(ui->BitBtn65, &TfrmFaceOpenDemo::BitBtn65Click);
}

void TfrmFaceOpenDemo::updateButtons()
{
    // A button that talks to the terminal needs a client, and none may start while an exchange runs.
    const bool ready = FaceClient->hasClient() && !FaceClient->isBusy();
    // BitBtn48 is left out because it creates the client, and BitBtn45 and BitBtn75 because they
    // only load a picture into a box. A new button that talks to the terminal needs an entry here
    // as well as in connectButtons.
    for (QPushButton* button : {ui->BitBtn41, ui->BitBtn63, ui->BitBtn68, ui->BitBtn67, ui->BitBtn81, ui->BitBtn38,
                                ui->BitBtn35, ui->BitBtn40, ui->BitBtn37, ui->BitBtn78, ui->BitBtn36, ui->btnClearLogo,
                                ui->BitBtn74, ui->BitBtn76, ui->BitBtn42, ui->BitBtn39, ui->BitBtn64, ui->BitBtn65})
        button->setEnabled(ready);
}

// The handlers pass true for clearReData with calls that write a reply into the buffer and false
// with calls that ignore it. `after` receives whether the exchange succeeded and is the place for
// work that needs the reply.
bool TfrmFaceOpenDemo::runExchange(bool clearReData, Exchange call, MemoOutput output, AfterExchange after)
{
    return PanelCalls::run(*FaceClient, ui->mmoOffline, output, &reData, clearReData, std::move(call),
                           std::move(after));
}

void TfrmFaceOpenDemo::setStartAddress(const QString& ip)
{
    ui->edtIP->setText(ip);
}

bool TfrmFaceOpenDemo::setCallbackHost(const QString& host)
{
    // The new texts are all worked out before the first box is touched, so a false result leaves
    // the three boxes as they were.
    const QList<QLineEdit*> boxes{ui->edtUrl, ui->edtHeartBeat, ui->edtImgReg};
    QStringList urls;
    for (const QLineEdit* box : boxes) {
        QUrl url(box->text());
        // Only the host is replaced, so scheme, port and path stay. Strict mode makes the URL
        // invalid for a malformed host instead of trying to repair it, and the next test catches
        // that.
        url.setHost(host, QUrl::StrictMode);
        if (host.isEmpty() || !url.isValid() || url.host().isEmpty())
            return false;
        urls << url.toString();
    }
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        boxes[i]->setText(urls[i]);
        boxes[i]->setCursorPosition(0);
    }
    return true;
}

// ---- For the other windows, through the shell ----

QList<OperationCall> TfrmFaceOpenDemo::settingsProfile() const
{
    // Operation names are those of the client methods without the "Offline_" prefix, and the list
    // order is the order in which the calls are added below.
    const auto call = [](const char* op, QList<QPair<QString, QString>> args) {
        return OperationCall{QString::fromLatin1(op), std::move(args)};
    };
    QList<OperationCall> calls;
    // Throws when a number box holds something else, so the caller gets no half-filled profile.
    calls << readRecognitionConfig().call();
    // This dialog is never shown; it is built only to read the modes it starts with and is
    // destroyed on return. The casts are there because its constructor takes a parent and a buffer
    // that are not const, while this method is.
    TfrmIdentifyModel defaults(const_cast<TfrmFaceOpenDemo*>(this), *FaceClient, ui->mmoOffline,
                               const_cast<QString&>(reData));
    calls << TfrmIdentifyModel::call(defaults.modes());
    // List positions count from 0 and the values sent from 1, so the first item sends 1, as in
    // BitBtn40Click.
    calls << call("setScreenOrt",
                  {{QStringLiteral("orientation"), QString::number(ui->cbbScreenOrt->currentIndex() + 1)}});
    calls << call("setScreenMode",
                  {{QStringLiteral("screenMode"), QString::number(ui->cbbScreenMode->currentIndex() + 1)}});
    calls << call("setBigScreenInfo", {{QStringLiteral("info"), bigScreenInfo()}});
    // Each terminal reaches this PC by the address it sees, which the run puts in for "{pc}".
    const auto atPc = [](const QString& text) {
        // Replaces just the host and leaves the rest of the text as typed. With a text that starts
        // "http" and has the host "pc1", `at` is 4, the first 7 characters are kept, "{pc}"
        // follows, and the text resumes at position 10 with port and path. A text without a
        // recognisable host is returned unchanged.
        const QString host = QUrl(text).host();
        const qsizetype at = text.indexOf(QStringLiteral("://") + host);
        return host.isEmpty() || at < 0 ? text
                                        : text.left(at + 3) + QStringLiteral("{pc}") + text.mid(at + 3 + host.size());
    };
    calls << call("setIdentifyCallBack", {{QStringLiteral("callbackUrl"), atPc(ui->edtUrl->text())}});
    calls << call("setDeviceHeartBeat", {{QStringLiteral("url"), atPc(ui->edtHeartBeat->text())}});
    calls << call("setImgRegCallBack", {{QStringLiteral("url"), atPc(ui->edtImgReg->text())}});
    // The eight calls above are in every profile; the two pictures are added only when their box
    // holds one, so a profile without a logo leaves the logo call out.
    if (ui->imgLogo->hasPicture())
        calls << call("changeLogo",
                      {{QStringLiteral("imgBase64"), PicturePayload::joined(ui->imgLogo->pictureBytes())}});
    // The logo uses PicturePayload::joined and this picture PicturePayload::wrapped, so the two
    // branches cannot share one encoding.
    if (ui->imgScreen->hasPicture())
        calls << call("setActScreenImg",
                      {{QStringLiteral("imgBase64"), PicturePayload::wrapped(ui->imgScreen->pictureBytes())}});
    return calls;
}

QString TfrmFaceOpenDemo::callbackHost() const
{
    // Reads only the first of the three boxes that setCallbackHost fills. The result is empty when
    // the text has no host.
    return QUrl(ui->edtUrl->text()).host();
}

void TfrmFaceOpenDemo::openInConsole(const QString& ip, const QString& password, int port)
{
    // The box has to show the connected address, because BitBtn38Click takes the address from it
    // when it binds the client again after a password change.
    ui->edtIP->setText(ip);
    connectClient(ip, password, port);
}

void TfrmFaceOpenDemo::connectClient(const QString& ip, const QString& password, int port)
{
    // The serial and port are updated only after the client has been made. The serial grows by one
    // for each client, so the follow-up of an older exchange can tell that its client was
    // replaced; the caption makes the next click a disconnect.
    FaceClient->createClient(ip, password, port);
    ++m_clientSerial;
    m_clientPort = port;
    ui->BitBtn48->setText(disconnectCaption());
}

// ---- Group "设备IP" ----

void TfrmFaceOpenDemo::BitBtn48Click()
{
    if (ui->BitBtn48->text() == connectCaption()) {
        // "127.0.0.011" would reach 127.0.0.9 with the password: only the plain form is taken.
        if (!Ipv4Address::isValid(ui->edtIP->text()))
            throw HandlerError(AddressTexts::notIpv4(ui->edtIP->text()));
        // The password comes from the box for the new password, so after a successful change it
        // already holds the valid one.
        connectClient(ui->edtIP->text(), ui->edtNewPass->text());
    } else {
        // The serial does not change here, which is why the follow-up in BitBtn38Click also tests
        // that a client still exists.
        FaceClient->destroyClient();
        ui->BitBtn48->setText(connectCaption());
    }
}

void TfrmFaceOpenDemo::BitBtn41Click()
{
    // The first list item sends 1 and the second 2.
    const int isDHCPMod = ui->cbbdhcp->currentIndex() + 1;
    // The same box gives the address to connect to and the address sent to the terminal as its new
    // setting, so it has to be edited between the two steps when they differ.
    const QString ip = ui->edtIP->text();
    const QString gateway = ui->edtgateway->text();
    const QString subnetMask = ui->edtsubnetMask->text();
    const QString dns = ui->edtDNS->text();
    runExchange(
        true,
        [=](TFaceClient& client, QString& data) {
            return client.Offline_setNetInfo(isDHCPMod, ip, gateway, subnetMask, dns, data);
        },
        MemoOutput::ResultMessage);
}

void TfrmFaceOpenDemo::BitBtn63Click()
{
    // This client call returns no reply text, so the buffer parameter stays unnamed and the memo
    // gets a result message instead of data.
    runExchange(
        false, [](TFaceClient& client, QString&) { return client.Offline_restartDevice(); }, MemoOutput::ResultMessage);
}

void TfrmFaceOpenDemo::BitBtn68Click()
{
    // No time is passed from here; the client method is given only the reply buffer.
    runExchange(
        true, [](TFaceClient& client, QString& data) { return client.Offline_SetTime(data); },
        MemoOutput::DataOrMessage);
}

void TfrmFaceOpenDemo::BitBtn67Click()
{
    runExchange(
        true, [](TFaceClient& client, QString& data) { return client.Offline_reset(data); }, MemoOutput::DataOrMessage);
}

void TfrmFaceOpenDemo::BitBtn81Click()
{
    // A fresh dialog for every opening, so it always starts from its own defaults.
    TfrmIdentifyModel dialog(this, *FaceClient, ui->mmoOffline, reData);
    // The pointer refers to a dialog on the stack, so it is valid only until exec() returns and is
    // cleared right after.
    frmIdentifyModel = &dialog;
    // Sent before exec(), which blocks until the dialog closes, so listeners can still prepare it.
    Q_EMIT identifyModelOpening(&dialog);
    dialog.exec();
    frmIdentifyModel = nullptr;
}

// ---- Group "设备密码" ----

void TfrmFaceOpenDemo::BitBtn38Click()
{
    const QString oldPass = ui->edtOldPass->text();
    const QString newPass = ui->edtNewPass->text();
    const QString ip = ui->edtIP->text();
    // Remembered to recognise the client of this click. If it is 3 now and the operator reconnects
    // before the reply, the member is 4, the comparison fails and the new client keeps its own
    // password.
    const quint64 serial = m_clientSerial;
    const int port = m_clientPort;
    runExchange(
        true, [=](TFaceClient& client, QString& data) { return client.Offline_setPassword(oldPass, newPass, data); },
        MemoOutput::DataOrMessage,
        [this, ip, newPass, serial, port](bool ok) {
            // Later requests carry the new password, to the same port. A client made since the click is left
            // alone.
            if (ok && serial == m_clientSerial && FaceClient->client())
                FaceClient->client()->bind(ip, newPass, port);
        });
}

// ---- Group "设备参数" ----

RecognitionConfig TfrmFaceOpenDemo::readRecognitionConfig() const
{
    // Reads the whole parameter group in one go. Three boxes have to hold whole numbers, and a bad
    // one throws, so no partly read configuration is returned.
    RecognitionConfig c;
    c.companyName = ui->edtcompanyName->text();
    // Sent as the bare list position counted from 0, unlike the lists below that go through
    // positionValue.
    c.identifyDistance = ui->cbbidentifyDistance->currentIndex();
    c.ttsMod = RecognitionConfig::positionValue(ui->cbbttsMod->currentIndex());
    c.serialPortMod = RecognitionConfig::positionValue(ui->cbbserialPortMod->currentIndex());
    c.showNameMod = ui->edtshowNameMod->text();
    c.identifyScores = requireInteger(ui->edtidentifyScores->text());
    c.saveIdentifyTime = requireInteger(ui->edtsaveIdentifyTime->text());
    // Only the first item means no; any other position, and also no selection at all (-1), gives
    // true.
    c.isReboot = ui->ComboBox1->currentIndex() != 0;
    // The shown text is passed along because the custom item is recognised by its exact wording
    // and then sends 100. Any other item sends its position, so the third one sends 3.
    c.ttsModType = RecognitionConfig::customOrPosition(ui->cbbTTSType->currentIndex(), ui->cbbTTSType->currentText());
    c.ttsModContent = ui->edtTTSContent->text();
    c.displayModType =
        RecognitionConfig::customOrPosition(ui->cbbDisplayType->currentIndex(), ui->cbbDisplayType->currentText());
    c.displayModContent = ui->edtDisplayContent->text();
    c.comModType = RecognitionConfig::customOrPosition(ui->cbbComType->currentIndex(), ui->cbbComType->currentText());
    c.comModContent = ui->edtComContent->text();
    c.slogan = ui->edtsloganContent->text();
    c.intro = ui->edtintroContent->text();
    c.recStrangerType = RecognitionConfig::positionValue(ui->cbbStrangerType->currentIndex());
    // Here the shown text itself is sent, not its position.
    c.recStrangerTimesThreshold = ui->cbbStrangerTimes->currentText();
    // Follows the same rule as the other custom lists, but the field is a text, so the custom item
    // becomes "100".
    c.ttsModStrangerType = QString::number(RecognitionConfig::customOrPosition(
        ui->cbbttsModStrangerType->currentIndex(), ui->cbbttsModStrangerType->currentText()));
    c.ttsModStrangerContent = ui->edtttsModStranger->text();
    c.multiplayerDetection = RecognitionConfig::positionValue(ui->cbbmultiplayerDetection->currentIndex());
    // Not a plain position: the two choices send 1 and 3.
    c.recRank = RecognitionConfig::recRankOf(ui->cbbRecRank->currentIndex());
    c.wg = RecognitionConfig::wiegandOf(ui->cbbwg->currentIndex());
    c.delayTimeForCloseDoor = requireInteger(ui->edtDelayTime->text());
    return c;
}

void TfrmFaceOpenDemo::BitBtn35Click()
{
    // Read before the exchange starts, so a bad number stops the handler with nothing sent. The
    // lambda then carries its own copy of the values.
    const RecognitionConfig config = readRecognitionConfig();
    runExchange(
        true, [config](TFaceClient& client, QString& data) { return config.send(client, data); },
        MemoOutput::DataOrMessage);
}

// ---- Groups "设置屏幕方向" and "读取序列号" ----

void TfrmFaceOpenDemo::BitBtn40Click()
{
    // Read at the click and captured by value, so changing the list during the exchange has no
    // effect on it.
    const int orientation = ui->cbbScreenOrt->currentIndex() + 1;
    runExchange(
        true,
        [orientation](TFaceClient& client, QString& data) { return client.Offline_setScreenOrt(orientation, data); },
        MemoOutput::DataOrMessage);
}

void TfrmFaceOpenDemo::BitBtn37Click()
{
    // The terminal read is the one connected now; its serial goes into the device list where it stands there.
    const TFaceClient* connected = FaceClient->client();
    // Taken from the client, not from the address box, which may have been edited since
    // connecting. The serial would otherwise be filed under the wrong terminal.
    const QString ip = connected ? connected->OfflineDeviceIP : QString();
    const int port = m_clientPort;
    runExchange(
        true, [](TFaceClient& client, QString& data) { return client.Offline_getDeviceKey(data); },
        MemoOutput::DataOrMessage,
        [this, ip, port](bool ok) {
            // After a failure the buffer holds no serial, so neither the box nor the device list
            // is touched.
            if (!ok)
                return;
            // The box shows the reply as it came, while the device list gets it without
            // surrounding white space. Both read the shared buffer, so this has to happen before
            // another exchange refills it.
            ui->edtSN->setText(reData);
            const QString serial = reData.trimmed();
            // The entry is looked up by address and port. Only a replaced serial or a failed save
            // adds a line to the memo; other outcomes stay silent.
            const InventorySerial::Change change = InventorySerial::record(ip, port, serial, Inventory::defaultPath());
            if (change.kind == InventorySerial::Kind::Replaced)
                Memo::append(ui->mmoOffline,
                             tr("设备列表中 %1 的序列号原为 %2，已改为 %3").arg(change.name, change.previous, serial));
            else if (change.kind == InventorySerial::Kind::Failed)
                Memo::append(ui->mmoOffline, tr("序列号未能存入设备列表：%1").arg(change.error));
        });
}

void TfrmFaceOpenDemo::BitBtn78Click()
{
    runExchange(
        false, [](TFaceClient& client, QString&) { return client.Offline_openDoor(); }, MemoOutput::ResultMessage);
}

// ---- Group "修改Logo" ----

void TfrmFaceOpenDemo::BitBtn45Click()
{
    // Only fills the box; nothing reaches the terminal until BitBtn36Click sends the picture.
    ui->imgLogo->pick(this);
}

void TfrmFaceOpenDemo::BitBtn36Click()
{
    // An empty payload means there is no picture to send, so the handler stops before an exchange
    // starts.
    const QString payload = PicturePayload::ofBox(ui->imgLogo, false, tr("请加载Logo图片！"), this);
    if (payload.isEmpty())
        return;
    runExchange(
        false, [payload](TFaceClient& client, QString&) { return client.Offline_changeLogo(payload); },
        MemoOutput::ResultMessage);
}

void TfrmFaceOpenDemo::btnClearLogoClick()
{
    // Uses the same client call as a new logo, with the text "-1" in place of picture data.
    runExchange(
        false, [](TFaceClient& client, QString&) { return client.Offline_changeLogo(QStringLiteral("-1")); },
        MemoOutput::ResultMessage);
}

// ---- Group "大屏显示模式及背景图配置" ----

void TfrmFaceOpenDemo::BitBtn74Click()
{
    // Counted from 1, as in settingsProfile; the two have to stay in step so that a profile sets
    // what this button sets.
    const int screenMode = ui->cbbScreenMode->currentIndex() + 1;
    runExchange(
        false, [screenMode](TFaceClient& client, QString&) { return client.Offline_setScreenMode(screenMode); },
        MemoOutput::ResultMessage);
}

void TfrmFaceOpenDemo::BitBtn75Click()
{
    ui->imgScreen->pick(this);
}

void TfrmFaceOpenDemo::BitBtn76Click()
{
    // The flag is true here and false for the logo, so the two buttons ask ofBox for different
    // payloads.
    const QString payload = PicturePayload::ofBox(ui->imgScreen, true, tr("请加载Logo图片！"), this);
    if (payload.isEmpty())
        return;
    runExchange(
        false, [payload](TFaceClient& client, QString&) { return client.Offline_setActScreenImg(payload); },
        MemoOutput::ResultMessage);
}

QString TfrmFaceOpenDemo::bigScreenInfo() const
{
    // The memo's text with its line breaks as CR LF, as the terminal expects them.
    QString info = ui->Memo2->toPlainText();
    // toPlainText() separates lines with a bare LF, so no CR gets doubled. The three characters
    // "A", LF, "B" become four.
    info.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return info;
}

void TfrmFaceOpenDemo::BitBtn42Click()
{
    // Uses the same helper as settingsProfile, so both send identical text.
    const QString info = bigScreenInfo();
    runExchange(
        false, [info](TFaceClient& client, QString&) { return client.Offline_setBigScreenInfo(info); },
        MemoOutput::ResultMessage);
}

// ---- Group "设置回调Url" ----

void TfrmFaceOpenDemo::BitBtn39Click()
{
    // Sent exactly as typed, whereas settingsProfile puts "{pc}" in place of the host.
    const QString url = ui->edtUrl->text();
    runExchange(
        true, [url](TFaceClient& client, QString& data) { return client.Offline_setIdentifyCallBack(url, data); },
        MemoOutput::DataOrMessage);
}

void TfrmFaceOpenDemo::BitBtn64Click()
{
    // Each of the three callback buttons sends only its own box, so a change made by
    // setCallbackHost reaches the terminal only after all three are pressed.
    const QString url = ui->edtHeartBeat->text();
    runExchange(
        true, [url](TFaceClient& client, QString& data) { return client.Offline_setDeviceHeartBeat(url, data); },
        MemoOutput::DataOrMessage);
}

void TfrmFaceOpenDemo::BitBtn65Click()
{
    // The text is copied before the exchange, so the lambda never reads the widget.
    const QString url = ui->edtImgReg->text();
    runExchange(
        true, [url](TFaceClient& client, QString& data) { return client.Offline_setImgRegCallBack(url, data); },
        MemoOutput::DataOrMessage);
}

/*
 * Collects the identification settings from the check boxes, lists and number box and sends them
 * to the terminal as one operation. A click on the set button copies the widgets into a Modes
 * value through modes(), passes that copy to PanelCalls::run, and the dialog is accepted once the
 * reply callback runs. The static call() turns the same kind of value into a named operation, so a
 * setting added to one route has to be added to the other. The session and the out-buffer are held
 * by reference and must outlive the dialog.
 */
#include "console/main/TfrmIdentifyModel.h"

#include "ui_TfrmIdentifyModel.h"

#include "client/FaceClient.h"
#include "console/main/DeviceSession.h"
#include "console/main/PanelCalls.h"
#include "console/widgets/HandlerGuard.h"

#include <QPointer>

namespace {

int enableValue(bool on)
{
    // Off is 1, not 0, so the 0 a fresh Modes starts with is neither switch state.
    return on ? 2 : 1;
}

}  // namespace

TfrmIdentifyModel::TfrmIdentifyModel(QWidget* owner, DeviceSession& session, QPlainTextEdit* memo, QString& reData)
    : QDialog(owner)
    , ui(new Ui::TfrmIdentifyModel)
    , m_session(session)
    , m_memo(memo)
    , m_reData(reData)
{
    ui->setupUi(this);
    // CustomizeWindowHint switches the default title bar hints off, so the title, system menu and
    // close button have to be named one by one.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // `owner` is dereferenced here, so unlike an ordinary dialog parent it must not be null.
    setFont(owner->font());
    setFixedSize(394, 497);

    // clicked() comes from the operator only: switching from code runs no handler, so the two never chain.
    connect(ui->chk2, &QCheckBox::clicked, this, [this] { runGuarded(this, [this] { chk2Click(); }); });
    connect(ui->chk3, &QCheckBox::clicked, this, [this] { runGuarded(this, [this] { chk3Click(); }); });
    connect(ui->btnSetting, &QPushButton::clicked, this, [this] { runGuarded(this, [this] { btnSettingClick(); }); });

    // The button depends on both the client and the busy state, hence two signals; connecting
    // emits nothing, so the direct call below sets the first state.
    connect(&session, &DeviceSession::clientChanged, this, &TfrmIdentifyModel::updateSetButton);
    connect(&session, &DeviceSession::busyChanged, this, &TfrmIdentifyModel::updateSetButton);
    updateSetButton();
}

TfrmIdentifyModel::~TfrmIdentifyModel()
{
    delete ui;
}

TfrmIdentifyModel::Modes TfrmIdentifyModel::modes() const
{
    Modes m;
    m.recModeFaceEnable = enableValue(ui->chk1->isChecked());
    m.recModeCardEnable = enableValue(ui->chk2->isChecked());
    // List indexes count from 0 and the sent values from 1: the first entry gives 1, the third
    // gives 3. A list without a selection has index -1 and gives 0.
    m.recModeCardIntf = ui->cbbrecModeCardIntf->currentIndex() + 1;
    m.recModeCardHardware = ui->cbbrecModeCardHardware->currentIndex() + 1;
    m.recModeCardFaceEnable = enableValue(ui->chk3->isChecked());
    m.recModeCardFaceIntf = ui->cbbrecModeCardFaceIntf->currentIndex() + 1;
    m.recModeCardFaceHardware = ui->cbbrecModeCardFaceHardware->currentIndex() + 1;
    m.recModeIdcardFaceEnable = enableValue(ui->chk4->isChecked());
    m.recModeIdcardFaceIntf = ui->cbbrecModeIdcardFaceIntf->currentIndex() + 1;
    m.recModeIdcardFaceHardware = ui->cbbrecModeIdcardFaceHardware->currentIndex() + 1;
    m.recCardFaceValue = ui->edtrecCardFaceValue->value();
    return m;
}

void TfrmIdentifyModel::chk2Click()
{
    // Card only and card plus face exclude each other; both may be off.
    if (ui->chk2->isChecked() && ui->chk3->isChecked())
        ui->chk3->setChecked(false);
}

void TfrmIdentifyModel::chk3Click()
{
    // The box just clicked wins: ticking chk3 while chk2 is on clears chk2, and unticking chk3
    // leaves chk2 alone.
    if (ui->chk3->isChecked() && ui->chk2->isChecked())
        ui->chk2->setChecked(false);
}

void TfrmIdentifyModel::btnSettingClick()
{
    // Taken before the exchange starts, so the exchange lambda carries plain numbers and touches
    // no widget.
    const Modes m = modes();
    // Turns null when the dialog is destroyed, which lets the reply callback test it where a
    // captured `this` would dangle.
    QPointer<TfrmIdentifyModel> self(this);
    // reData is not cleared here: on a true outcome the operation always writes it.
    PanelCalls::run(
        m_session, m_memo, PanelCalls::MemoOutput::DataOrMessage, &m_reData, false,
        [m](TFaceClient& client, QString& data) {
            // The arguments are matched by position and the first eleven are all int, so a swapped
            // pair would still compile.
            return client.Offline_setIdentifyModel(
                m.recModeFaceEnable, m.recModeCardEnable, m.recModeCardIntf, m.recModeCardHardware,
                m.recModeCardFaceEnable, m.recModeCardFaceIntf, m.recModeCardFaceHardware, m.recModeIdcardFaceEnable,
                m.recModeIdcardFaceIntf, m.recModeIdcardFaceHardware, m.recCardFaceValue, data);
        },
        [self](bool) {
            // Closes whatever the outcome; the operator may have closed it already while waiting.
            if (self)
                self->accept();
        });
}

void TfrmIdentifyModel::updateSetButton()
{
    ui->btnSetting->setEnabled(m_session.hasClient() && !m_session.isBusy());
}

OperationCall TfrmIdentifyModel::call(const Modes& m)
{
    // The values travel as decimal text: a switch that is on becomes "2".
    const auto number = [](int value) { return QString::number(value); };
    return OperationCall{QStringLiteral("setIdentifyModel"),
                         {{QStringLiteral("recModeFaceEnable"), number(m.recModeFaceEnable)},
                          {QStringLiteral("recModeCardEnable"), number(m.recModeCardEnable)},
                          {QStringLiteral("recModeCardIntf"), number(m.recModeCardIntf)},
                          {QStringLiteral("recModeCardHardware"), number(m.recModeCardHardware)},
                          {QStringLiteral("recModeCardFaceEnable"), number(m.recModeCardFaceEnable)},
                          {QStringLiteral("recModeCardFaceIntf"), number(m.recModeCardFaceIntf)},
                          {QStringLiteral("recModeCardFaceHardware"), number(m.recModeCardFaceHardware)},
                          {QStringLiteral("recModeIdcardFaceEnable"), number(m.recModeIdcardFaceEnable)},
                          {QStringLiteral("recModeIdcardFaceIntf"), number(m.recModeIdcardFaceIntf)},
                          {QStringLiteral("recModeIdcardFaceHardware"), number(m.recModeIdcardFaceHardware)},
                          {QStringLiteral("recCardFaceValue"), number(m.recCardFaceValue)}}};
}

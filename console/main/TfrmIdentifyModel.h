#pragma once

#include "client/OperationCall.h"

#include <QDialog>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>

class DeviceSession;

namespace Ui {
class TfrmIdentifyModel;
}

// The identify-model dialog: the terminal's identification modes, its readers and the comparison threshold,
// sent in one step. Opens with its own defaults every time; reads nothing from the terminal.
class TfrmIdentifyModel : public QDialog {
    Q_OBJECT
public:
    // Shown over `owner`, in its font; the set button runs on `session` and writes to `memo` and `reData` (the
    // main window's memo and out-buffer).
    TfrmIdentifyModel(QWidget* owner, DeviceSession& session, QPlainTextEdit* memo, QString& reData);
    ~TfrmIdentifyModel() override;

    // The arguments of Offline_setIdentifyModel: switches 2 on / 1 off, list positions counted from 1.
    struct Modes {
        int recModeFaceEnable = 0;
        int recModeCardEnable = 0;
        int recModeCardIntf = 0;
        int recModeCardHardware = 0;
        int recModeCardFaceEnable = 0;
        int recModeCardFaceIntf = 0;
        int recModeCardFaceHardware = 0;
        int recModeIdcardFaceEnable = 0;
        int recModeIdcardFaceIntf = 0;
        int recModeIdcardFaceHardware = 0;
        int recCardFaceValue = 0;
    };
    Modes modes() const;
    // The request of the set button as an operation call by name (a plan step).
    static OperationCall call(const Modes& m);

private:
    void chk2Click();
    void chk3Click();
    void btnSettingClick();
    void updateSetButton();

    Ui::TfrmIdentifyModel* ui;
    DeviceSession& m_session;
    QPointer<QPlainTextEdit> m_memo;
    QString& m_reData;
};

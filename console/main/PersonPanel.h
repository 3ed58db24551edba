#pragma once

#include "console/widgets/PictureBox.h"

#include <QGroupBox>
#include <QList>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <memory>

class DeviceSession;
class QPushButton;

namespace Ui {
class PersonPanel;
}

// The group "人员管理" of the LAN page with its nested groups "人脸照片", "时间段权限设置" and
// "有效期权限设置": persons, face photos, daily pass-time windows and the validity end.
// The face list shows its downloaded photos in the box given to showPhotosIn (imgRecImg, RecordPanel).
class PersonPanel : public QGroupBox {
    Q_OBJECT
public:
    // Places the group on `page`; every button writes to `mmoOffline`; `reData` is the window's out-buffer.
    PersonPanel(QWidget* page, DeviceSession& session, QPlainTextEdit* mmoOffline, QString& reData);
    ~PersonPanel() override;

    void showPhotosIn(PictureBox* box) { m_photoBox = box; }

private:
    void onClick(QPushButton* button, void (PersonPanel::*handler)());
    void updateButtons();
    bool ready() const;

    void createPerson();
    void updatePerson();
    void deletePerson();
    void findPerson();
    void findFaces();
    void clearFaces();
    void pickFace();
    void createFace();
    void updateFace();
    void takeFace();
    void deleteFace();
    void setPassTimes();
    void deletePassTimes();
    void setValidity();
    void deleteValidity();

    QString passTimeRow(int row) const;
    QString validityText() const;

    std::unique_ptr<Ui::PersonPanel> ui;
    QPointer<QWidget> m_page;
    QPointer<PictureBox> m_photoBox;
    DeviceSession& m_session;
    QPointer<QPlainTextEdit> m_memo;
    QString& m_reData;
    QList<QPushButton*> m_clientButtons;
};

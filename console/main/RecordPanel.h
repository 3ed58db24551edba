#pragma once

#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>

class DeviceSession;
class PictureBox;
class QCheckBox;
class QDateTimeEdit;
class QGroupBox;
class QLineEdit;
class QPushButton;
class TFaceClient;
class QWidget;

// The groups "记录管理" (record queries and deletion) and "记录照片" (imgRecImg, the photo last downloaded by
// the record or face lists) of the LAN page.
class RecordPanel : public QObject {
    Q_OBJECT
public:
    // Places both groups on `page`; every button writes to `mmoOffline`; `reData` is the window's out-buffer.
    RecordPanel(QWidget* page, DeviceSession& session, QPlainTextEdit* mmoOffline, QString& reData);
    ~RecordPanel() override;

    QGroupBox* recordsGroup() const { return m_records; }
    QGroupBox* photoGroup() const { return m_photo; }
    PictureBox* photoBox() const { return m_imgRecImg; }  // imgRecImg

private:
    using Query = bool (TFaceClient::*)(const QString&, int, int, const QString&, const QString&, QString&);

    void onClick(QPushButton* button, void (RecordPanel::*handler)());
    void updateButtons();
    QString rangeText(const QDateTimeEdit* picker) const;

    void findRecords();
    void findCardRecords();
    void listRecords(Query query);
    void deleteRecordsInRange();
    void deleteRecordsBeforeNow();

    QPointer<QWidget> m_page;
    DeviceSession& m_session;
    QPointer<QPlainTextEdit> m_memo;
    QString& m_reData;

    QGroupBox* m_records = nullptr;
    QGroupBox* m_photo = nullptr;
    QLineEdit* m_edtRecPerID = nullptr;
    QLineEdit* m_edtPageLen = nullptr;
    QLineEdit* m_edtPage = nullptr;
    QCheckBox* m_chkRecDate = nullptr;
    QDateTimeEdit* m_dtpStart = nullptr;
    QDateTimeEdit* m_dtpEnd = nullptr;
    QCheckBox* m_checkBox1 = nullptr;
    QList<QPushButton*> m_buttons;
    PictureBox* m_imgRecImg = nullptr;
};

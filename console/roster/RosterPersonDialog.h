#pragma once

#include "console/widgets/BackgroundRunner.h"
#include "roster/PhotoCheck.h"
#include "roster/RosterPerson.h"

#include <QDialog>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class RosterStore;

// One person of the roster: its fields, up to three pass times, the validity end and its photo, which is
// checked on a worker thread before it can be saved.
class RosterPersonDialog : public QDialog {
    Q_OBJECT

public:
    // `person` empty: a new person.
    RosterPersonDialog(std::shared_ptr<RosterStore> store, const std::optional<RosterPerson>& person,
                       QWidget* parent = nullptr);

signals:
    void saved(const QString& id);

private:
    void choosePhoto();
    void save();
    void showPhoto(const QByteArray& bytes);

    std::shared_ptr<RosterStore> m_store;
    RosterPerson m_person;
    bool m_new;
    std::optional<PhotoVerdict> m_newPhoto;
    bool m_checking = false;
    QLineEdit* m_id;
    QLineEdit* m_name;
    QLineEdit* m_idcardNum;
    QLineEdit* m_passtimes[3];
    QLineEdit* m_validity;
    QLabel* m_photo;
    QLabel* m_photoState;
    QLabel* m_error;
    QPushButton* m_saveButton;
    BackgroundRunner m_runner;  // last: its work ends before the members it may read
};

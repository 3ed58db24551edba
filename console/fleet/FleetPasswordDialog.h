#pragma once

#include <QDialog>

class QLineEdit;
class QRadioButton;

// A password for the selected terminals: changed on the terminals (the keyring follows where they took it)
// or only stored in the keyring, for terminals whose password is already that.
class FleetPasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit FleetPasswordDialog(QWidget* parent);
    QString password() const;
    bool changeOnTerminals() const;

private:
    void acceptIfValid();

    QLineEdit* m_password;
    QLineEdit* m_repeat;
    QRadioButton* m_change;
    QRadioButton* m_storeOnly;
};

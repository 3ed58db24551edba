#pragma once

#include <QPushButton>

// A push button whose caption wraps onto several lines at its blanks, as a caption too long for one line
// of the button needs ("删除记录(当前时间戳前)" on two lines). text() stays the caption as given.
class WrappingButton : public QPushButton {
    Q_OBJECT
public:
    explicit WrappingButton(const QString& caption, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

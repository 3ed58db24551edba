#pragma once

#include <QPushButton>

// A push button whose caption is drawn on several lines, broken at its blanks: "      删除记录    （当前时间戳前）"
// shows as two lines. text() stays the caption as given.
class WrappingButton : public QPushButton {
    Q_OBJECT
public:
    explicit WrappingButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

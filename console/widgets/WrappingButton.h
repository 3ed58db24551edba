#pragma once

#include <QPushButton>
#include <QStringList>

class QFontMetrics;

// A push button whose caption is drawn on several lines: a run of two or more blanks is a line break of the
// caption itself ("      删除记录    （当前时间戳前）" shows as two lines), and a part wider than the button wraps
// between its words ("Delete records before now"). text() stays the caption as given.
class WrappingButton : public QPushButton {
    Q_OBJECT
public:
    explicit WrappingButton(QWidget* parent = nullptr);

    // The lines `caption` is drawn on within `width` pixels.
    static QStringList captionLines(const QString& caption, const QFontMetrics& metrics, int width);

protected:
    void paintEvent(QPaintEvent* event) override;
};

#include "console/widgets/WrappingButton.h"

#include <QRegularExpression>
#include <QStyleOptionButton>
#include <QStylePainter>

WrappingButton::WrappingButton(QWidget* parent)
    : QPushButton(parent)
{
}

void WrappingButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    // Each blank-separated part of the caption on a line of its own, over the whole face of the button.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QString lines = text().split(blanks, Qt::SkipEmptyParts).join(QLatin1Char('\n'));
    painter.drawItemText(rect(), Qt::AlignCenter, palette(), isEnabled(), lines, QPalette::ButtonText);
}

/*
 * Paints a check box as a switch and makes its whole area clickable. State, toggling and signals
 * stay with QCheckBox; painting just reads them.
 */
#include "console/widgets/SwitchBox.h"

#include <QPainter>

namespace {
const QColor kOnTrack(78, 140, 238);
const QColor kOffTrack(192, 192, 192);
const QColor kDisabledTrack(224, 224, 224);
}  // namespace

SwitchBox::SwitchBox(QWidget* parent)
    : QCheckBox(parent)
{
    setCursor(Qt::PointingHandCursor);
}

QSize SwitchBox::sizeHint() const
{
    return QSize(34, 18);
}

bool SwitchBox::hitButton(const QPoint& pos) const
{
    return rect().contains(pos);
}

void SwitchBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the smoothed edge inside the widget. At the hinted 34 by 18 the
    // track is 33 by 17 with radius 8.5.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(!isEnabled() ? kDisabledTrack : isChecked() ? kOnTrack : kOffTrack);
    painter.drawRoundedRect(track, radius, radius);

    // Two pixels stay free around the knob: at the hinted size it is 13 wide and starts at x 2.5
    // when off, 18.5 when on.
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track, radius, radius);
    }
}

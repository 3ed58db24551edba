/*
 * Shows the verdict on a photo as a small picture with the face framed and the eyes marked, above
 * text lines that set the measured values beside the profile's limits. show() draws first and
 * writes the lines afterwards, while showMessage() replaces both with a plain text. Each of them
 * renews m_drawn and the two labels together, so nothing of the person shown before remains.
 */
#include "console/roster/PhotoMeasuresView.h"

#include "console/roster/RosterTexts.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

namespace {

// Side in pixels of the square the picture is fitted into; the view's fixed width is derived from
// it (240).
constexpr int kSide = 220;

QString number(double value)
{
    // Rounds for display only, so 61.7 reads as 62; the verdict itself arrives ready-made from the
    // caller.
    return QString::number(value, 'f', 0);
}

}  // namespace

PhotoMeasuresView::PhotoMeasuresView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("photoMeasures"));
    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("measuredPhoto"));
    m_picture->setFixedSize(kSide, kSide);
    m_picture->setAlignment(Qt::AlignCenter);
    m_values = new QLabel(this);
    m_values->setObjectName(QStringLiteral("measuredValues"));
    m_values->setWordWrap(true);
    m_values->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_picture);
    layout->addWidget(m_values);
    layout->addStretch();
    setFixedWidth(kSide + 20);
    showMessage(tr("选择一个人员以查看照片测量值"));
}

void PhotoMeasuresView::showMessage(const QString& text)
{
    m_drawn = QImage();
    m_picture->clear();
    m_values->setText(text);
}

void PhotoMeasuresView::show(const QByteArray& original, const PhotoVerdict& verdict, const PhotoProfile& profile)
{
    const PhotoMeasures& m = verdict.measures;
    // Drawn on the photo that would be uploaded; the measures are in the checked picture's pixels.
    const QImage uploaded = QImage::fromData(verdict.changed ? verdict.bytes : original);
    // Reset first, so bytes that do not decode leave drawn() null and the picture empty while the
    // text lines are still written.
    m_drawn = QImage();
    if (!uploaded.isNull()) {
        // QPainter cannot draw on indexed images, so the scaled copy is brought into a 32-bit
        // format before painting.
        m_drawn = uploaded.scaled(kSide, kSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                      .convertToFormat(QImage::Format_RGB32);
        const QSize measured = m.size.isValid() ? m.size : uploaded.size();
        // Maps measured pixels to drawn ones: a 480 x 640 photo is drawn as 165 x 220, the scale
        // is 165 / 480 = 0.34375, and a face at x = 160 is framed from x = 55. One factor serves
        // both axes because the aspect ratio is kept.
        const double scale = double(m_drawn.width()) / measured.width();
        QPainter painter(&m_drawn);
        if (m.faces == 1) {
            painter.setPen(QPen(faceColour(), 2));
            const QRectF face(m.face.x() * scale, m.face.y() * scale, m.face.width() * scale, m.face.height() * scale);
            painter.drawRect(face);
            if (m.eyesFound) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(eyeColour());
                for (const QPointF& eye : {m.leftEye, m.rightEye})
                    painter.drawEllipse(eye * scale, 3, 3);
            }
        }
        // Ended by hand because the painter lives until the block closes, while m_drawn is read on
        // the next line.
        painter.end();
        m_picture->setPixmap(QPixmap::fromImage(m_drawn));
    } else {
        m_picture->clear();
    }

    QStringList lines;
    lines << tr("结果：%1（规格 %2）").arg(RosterTexts::state(verdict.state), profile.name);
    lines << tr("人脸：%1 张").arg(m.faces);
    if (m.faces == 1) {
        // A face 120 px wide in a photo 480 px wide gives 25 %. The lower bound of 1 keeps an
        // unset size from making the divisor zero or negative.
        lines << tr("人脸宽度：照片宽度的 %1 %（至少 %2 %）")
                     .arg(number(100.0 * m.face.width() / std::max(1, m.size.width())))
                     .arg(profile.minFacePercent);
        lines << (m.eyesFound ? tr("两眼间距：%1 px（至少 %2 px）")
                              : tr("两眼间距：约 %1 px，未找到眼睛（至少 %2 px）"))
                     .arg(number(m.eyeDistance))
                     .arg(profile.minEyeDistance);
        // A missing roll selects the text without numbers; a missing yaw beside a known roll is
        // written as 0.
        lines << (m.roll ? tr("姿态：倾斜 %1°，偏转 %2°（至多 %3°）")
                               .arg(number(*m.roll), number(m.yaw.value_or(0)))
                               .arg(profile.maxPoseDegrees)
                         : tr("姿态：无法判断（未找到眼睛）"));
        lines << tr("清晰度：%1（至少 %2）").arg(number(m.sharpness)).arg(profile.minSharpness);
        // Each arg() fills the lowest placeholder left, so the calls must stay in the order %1 to
        // %5.
        lines << tr("亮度：%1（%2 至 %3），过暗或过亮 %4 %（至多 %5 %）")
                     .arg(number(m.brightness))
                     .arg(profile.minBrightness)
                     .arg(profile.maxBrightness)
                     .arg(number(m.clippedPercent))
                     .arg(profile.maxClippedPercent);
    }
    // Outside the single-face block, so a photo with no face or several still shows its notes.
    if (!verdict.notes.isEmpty()) {
        lines << RosterTexts::notes(verdict.notes);
        lines << tr("原因代码：%1").arg(RosterTexts::reasons(verdict.notes));
    }
    m_values->setText(lines.join(QLatin1Char('\n')));
}

/*
 * Breaks a caption into lines that fit the button and draws them centred over a frame that the
 * style paints without text.
 */
#include "console/widgets/WrappingButton.h"

#include <QFontMetrics>
#include <QRegularExpression>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace {

constexpr int kFrame = 6;  // the button's frame, left and right together

}  // namespace

WrappingButton::WrappingButton(QWidget* parent)
    : QPushButton(parent)
{
}

// Wide blanks split first, then words fill each part. "ab  cd ef" gives "ab" and "cd ef" when "cd
// ef" fits, else three lines; an empty caption gives no lines.
QStringList WrappingButton::captionLines(const QString& caption, const QFontMetrics& metrics, int width)
{
    static const QRegularExpression breaks(QStringLiteral("\\s{2,}"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QStringList lines;
    for (const QString& part : caption.split(breaks, Qt::SkipEmptyParts)) {
        // Words go on the line while they fit; a word alone wider than the room keeps a line of its own.
        QString line;
        for (const QString& word : part.split(blanks, Qt::SkipEmptyParts)) {
            const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            // The check for an empty line keeps a too wide first word from pushing out an empty
            // line before it.
            if (!line.isEmpty() && metrics.horizontalAdvance(longer) > width) {
                lines << line;
                line = word;
            } else {
                line = longer;
            }
        }
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

void WrappingButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // With its text cleared, the style draws just the frame and background; otherwise the caption
    // would appear twice, once unwrapped.
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    const QString lines = captionLines(text(), fontMetrics(), width() - kFrame).join(QLatin1Char('\n'));
    painter.drawItemText(rect(), Qt::AlignCenter, palette(), isEnabled(), lines, QPalette::ButtonText);
}

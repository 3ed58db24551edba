#include "console/widgets/StepTexts.h"

QString StepTexts::message(const QString& text, const StepSaid& said)
{
    if (text.trimmed().isEmpty())
        return QString();
    QString shown = text;
    if (said.refused)
        shown = said.words.isEmpty() ? tr("终端拒绝了请求，未说明原因") : tr("终端拒绝：%1").arg(said.words);
    else if (said.answered)
        shown = said.words;
    if (said.passwordRefused)
        shown += tr("。请保存正确的密码（设备列表 → 设置密码…），然后重试失败项");
    return shown;
}

/*
 * Builds the operator's line for a step: blank text stays blank unless the terminal refused, and a
 * refused password gains advice.
 */
#include "console/widgets/StepTexts.h"

#include "fleet/ResultWords.h"

QString StepTexts::message(const QString& text, const StepSaid& said)
{
    if (text.trimmed().isEmpty() && !said.refused)
        return QString();
    QString shown = ResultWords::step(text, said);
    if (said.passwordRefused)
        shown += tr("。请保存正确的密码（设备列表 → 设置密码…），然后重试失败项");
    return shown;
}

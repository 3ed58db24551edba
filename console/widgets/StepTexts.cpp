#include "console/widgets/StepTexts.h"

#include "fleet/StepMessage.h"

QString StepTexts::message(const QString& rltMsg)
{
    if (rltMsg.trimmed().isEmpty())
        return QString();
    QString text = rltMsg;
    if (StepMessage::isReply(rltMsg)) {
        const QString said = StepMessage::plain(rltMsg);
        text = said.isEmpty() ? tr("终端拒绝了请求，未说明原因") : tr("终端拒绝：%1").arg(said);
    }
    if (StepMessage::passwordRefusal(rltMsg))
        text += tr("。请保存正确的密码（设备列表 → 设置密码…），然后重试失败项");
    return text;
}

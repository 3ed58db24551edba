#include "fleet/StepMessage.h"

#include "client/ReplyTerms.h"

#include <QRegularExpression>

namespace StepMessage {

namespace {

std::optional<ReplyDocument> replyOf(const QString& rltMsg)
{
    if (!rltMsg.trimmed().startsWith(QLatin1Char('{')))
        return std::nullopt;
    QString error;
    std::optional<ReplyDocument> reply = ReplyTerms::parseReply(rltMsg.toUtf8(), &error);
    if (!reply || !reply->isObject())
        return std::nullopt;
    return reply;
}

}  // namespace

QString plain(const QString& rltMsg)
{
    const std::optional<ReplyDocument> reply = replyOf(rltMsg);
    return reply ? ReplyTerms::memberText(*reply, "msg").trimmed() : rltMsg;
}

bool isReply(const QString& rltMsg)
{
    return replyOf(rltMsg).has_value();
}

bool aboutPassword(const QString& message)
{
    static const QRegularExpression kPassword(QStringLiteral("pass(word)?\\b|pwd|密码"),
                                              QRegularExpression::CaseInsensitiveOption);
    return kPassword.match(message).hasMatch();
}

}  // namespace StepMessage

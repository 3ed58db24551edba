/*
 * Decides whether a step's message is a terminal's JSON reply and reads its "msg". The three
 * public functions go through replyOf(), so they agree on what a reply is.
 */
#include "fleet/StepMessage.h"

#include "client/ReplyTerms.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

namespace StepMessage {

namespace {

std::optional<ReplyDocument> replyOf(const QString& rltMsg)
{
    if (!rltMsg.trimmed().startsWith(QLatin1Char('{')))
        return std::nullopt;
    // The engine may have added why it sent nothing more after the reply: only the reply is the terminal's.
    QByteArray text = rltMsg.trimmed().toUtf8();
    // A first parse finds where the object ends: for `{"msg":"no"} gave up` the offset points at
    // the added words, and the cut leaves the object. The offset counts UTF-8 bytes, hence the
    // conversion before it.
    QJsonParseError parsed{};
    QJsonDocument::fromJson(text, &parsed);
    if (parsed.error == QJsonParseError::GarbageAtEnd)
        text.truncate(parsed.offset);
    QString error;
    std::optional<ReplyDocument> reply = ReplyTerms::parseReply(text, &error);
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

bool passwordRefusal(const QString& rltMsg)
{
    // The word boundary belongs to the first alternative alone: "Wrong password" matches and
    // "passed" does not, while "pwd" matches anywhere.
    static const QRegularExpression kPassword(QStringLiteral("pass(word)?\\b|pwd|密码"),
                                              QRegularExpression::CaseInsensitiveOption);
    const std::optional<ReplyDocument> reply = replyOf(rltMsg);
    return reply && kPassword.match(ReplyTerms::memberText(*reply, "msg")).hasMatch();
}

}  // namespace StepMessage

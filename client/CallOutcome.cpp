/*
 * Builds outcomes for calls that had no single exchange of their own, and answers questions about
 * any outcome from its separate parts. The text getters test those parts in a fixed order, with a
 * fault before a problem and both before the reply's message. The password and absence tests look
 * at the message only when the other side really replied.
 */
#include "client/CallOutcome.h"

#include <QRegularExpression>

CallOutcome CallOutcome::usage(const QString& error)
{
    CallOutcome outcome;
    outcome.usageError = error;
    return outcome;
}

CallOutcome CallOutcome::refusal(const QString& text)
{
    CallOutcome outcome;
    outcome.problem = text;
    return outcome;
}

CallOutcome CallOutcome::unanswered(const QString& text)
{
    CallOutcome outcome;
    outcome.fault = TransportFault(TransportFault::Code::Other, text);
    return outcome;
}

CallOutcome CallOutcome::success(const QString& text)
{
    CallOutcome outcome;
    outcome.ok = true;
    outcome.message = text;
    return outcome;
}

bool CallOutcome::passwordRefused() const
{
    // refused() alone also covers the client's own refusals; requiring a reply and no problem
    // keeps their wording from being matched.
    return refused() && replied && !problem && saysPassword(message);
}

bool CallOutcome::absent() const
{
    return refused() && replied && !problem && saysAbsent(message);
}

QString CallOutcome::rltMsgText() const
{
    if (fault)
        return fault.message;
    if (problem)
        return *problem;
    // A usage error gives an empty text here, whereas words() returns it.
    if (unsent())
        return QString();
    return replied && wholeReply ? replyText : message;
}

QByteArray CallOutcome::rltMsgUtf8() const
{
    return !fault && !problem && replied && wholeReply ? replyTextUtf8 : QByteArray();
}

QString CallOutcome::words() const
{
    if (fault)
        return fault.message;
    if (usageError)
        return *usageError;
    if (problem)
        return *problem;
    return message;
}

QString CallOutcome::outText(const QString& name) const
{
    for (const auto& [param, value] : out)
        if (param == name)
            return value;
    return QString();
}

bool CallOutcome::saysPassword(const QString& msg)
{
    // The word boundary lets "wrong password" match but not "passed". The static expression is
    // built once, on the first call.
    static const QRegularExpression kPassword(QStringLiteral("pass(word)?\\b|pwd|密码"),
                                              QRegularExpression::CaseInsensitiveOption);
    return kPassword.match(msg).hasMatch();
}

bool CallOutcome::saysAbsent(const QString& msg)
{
    // Lower-casing first makes "Person Not Found" match; "does not exist" matches through "not
    // exist".
    const QString words = msg.toLower();
    return words.contains(QLatin1String("not found")) || words.contains(QLatin1String("not exist")) ||
        words.contains(QLatin1String("no such")) || words.contains(QStringLiteral("不存在")) ||
        words.contains(QStringLiteral("未找到"));
}

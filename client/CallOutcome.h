#pragma once

#include "client/TransportFault.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

// What one operation run did: a LAN or cloud exchange, a photo download, or a call that was never sent. Its parts
// sit side by side (like an HTTP library's response: status, text, error); callers ask the questions below instead
// of reading a text that holds either a reply or a fault.
struct CallOutcome {
    // The operation's result: the reply passed its success/result test (a download: the whole file arrived).
    bool ok = false;
    // Why no usable reply arrived (refused, unreachable, timed out, an error status, an FTP refusal); none when
    // one did.
    TransportFault fault;
    // Set when nothing was sent: an unknown operation or parameter, a value of the wrong kind.
    std::optional<QString> usageError;
    // A reply that could not be used (empty, not JSON, `data` not an object), or the client's own refusal to send
    // (a value out of its kind's range, an operation the platform lacks).
    std::optional<QString> problem;
    // A reply was parsed; `message` is then its `msg` and `body` the bytes as they came. A step made of several
    // exchanges leaves its own text in `message`.
    bool replied = false;
    QString message;
    QByteArray body;
    // Set for the operations that report their whole reply: it written back compactly, and its UTF-8 (bytes that
    // are not UTF-8 turned to replacement characters in both).
    bool wholeReply = false;
    QString replyText;
    QByteArray replyTextUtf8;
    // Every out-parameter by name, in declaration order, as the operation left it; beside it the value's UTF-8
    // when the client had it as UTF-8 (null otherwise), so that printing it needs no conversion back.
    QList<QPair<QString, QString>> out;
    QList<QByteArray> outUtf8;
    // Beside each out-parameter: true when its value is the whole reply (wholeReply) or that reply's `data`, so
    // that a reader of the reply has it already (the batch's reply form leaves it out). Empty means none is.
    QList<bool> outRepeatsReply;
    qint64 startedUtcMs = 0;
    qint64 durationMs = 0;

    static CallOutcome usage(const QString& error);
    static CallOutcome refusal(const QString& text);  // the client's own refusal, nothing sent
    // No usable reply, for steps made of several exchanges or never sent to a terminal given up (Code::Other).
    static CallOutcome unanswered(const QString& text);
    // Ok, for steps made of several exchanges, with the step's text.
    static CallOutcome success(const QString& text = QString());

    // No usable reply arrived at all: the faults worth sending again.
    bool noReply() const { return fault.noReply(); }
    bool transportFault() const { return noReply(); }
    bool unsent() const { return usageError.has_value(); }
    // Not ok although an answer came (the terminal or platform said no, or its reply was unusable).
    bool refused() const { return !ok && !unsent() && !noReply(); }
    // The terminal said no, and what it said is about the password it was given (pass, password, pwd, 密码).
    bool passwordRefused() const;
    // The terminal said no because what was asked about is not there (not found, not exist, no such, 不存在, 未找到).
    bool absent() const;

    // The text the client leaves in its rltMsg for this outcome: a fault's or problem's text, else the whole reply
    // or the reply's msg (a step's own text). Empty for a call that was never sent, and for a download that
    // succeeded.
    QString rltMsgText() const;
    // The same as UTF-8 when it is the whole reply (empty otherwise).
    QByteArray rltMsgUtf8() const;
    // What happened in words: the fault's, usage error's or problem's text, else the reply's msg.
    QString words() const;
    // The out-parameter `name`'s value (empty when there is none).
    QString outText(const QString& name) const;

    // The judgements behind passwordRefused() and absent(), for texts kept from earlier outcomes.
    static bool saysPassword(const QString& msg);
    static bool saysAbsent(const QString& msg);
};

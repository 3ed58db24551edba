#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <optional>

// What the history keeps instead of a secret or a picture. Secrets (passwords, the Wi-Fi key, the app secret,
// tokens and signatures) become "***"; a Base64 payload becomes its size and SHA-256, so that a row still
// tells which picture went out without holding it. JSON texts are masked member by member.
namespace ExchangeMask {

inline const QString secretMark = QStringLiteral("***");

bool isSecretName(const QString& name);

// The value as the history keeps it. Empty values stay empty (nothing to hide, nothing to ask again).
QString maskValue(const QString& name, const QString& value);
QList<QPair<QString, QString>> maskArgs(const QList<QPair<QString, QString>>& args);

// A reply text or message: secret members of a JSON text masked, long Base64 runs reduced.
QString maskText(const QString& text);

// The reply text of operation `op`: as maskText, and the token an authentication hands back in `data`.
QString maskReply(const QString& op, const QString& text);
// How many replies this process has masked, so that a test can tell a reply is masked once.
quint64 replyMasks();

// "[Base64 N bytes sha256:HEX]" for the payload `base64` (its decoded size and the digest of those bytes).
QString payloadMark(const QString& base64);

struct PayloadMark {
    qint64 bytes = 0;
    QString sha256;  // lowercase hexadecimal
};
// The size and digest a kept value stands for, when it is a reduced payload.
std::optional<PayloadMark> readPayloadMark(const QString& value);
// The digest `payloadMark` would give for `base64`, for checking a picture offered again.
QString payloadDigest(const QString& base64);

}  // namespace ExchangeMask

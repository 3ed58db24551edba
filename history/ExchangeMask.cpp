#include "history/ExchangeMask.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <array>
#include <atomic>

namespace {

// Shorter Base64 texts are identifiers or small values worth keeping as they are.
constexpr qsizetype kPayloadMinChars = 256;

const QSet<QString>& secretNames()
{
    static const QSet<QString> names = {
        QStringLiteral("pass"),    QStringLiteral("password"),    QStringLiteral("oldpass"),
        QStringLiteral("newpass"), QStringLiteral("pwd"),         QStringLiteral("appsecret"),
        QStringLiteral("secret"),  QStringLiteral("token"),       QStringLiteral("tokencode"),
        QStringLiteral("sign"),    QStringLiteral("accesstoken"),
    };
    return names;
}

// The characters of a Base64 text, line breaks included, as a table: the check runs over every reply.
constexpr std::array<bool, 128> kBase64Chars = [] {
    std::array<bool, 128> table{};
    for (int c = 0; c < 128; ++c)
        table[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
            c == '=' || c == '\r' || c == '\n';
    return table;
}();

bool isBase64Char(QChar c)
{
    const char16_t u = c.unicode();
    return u < 128 && kBase64Chars[u];
}

bool looksLikePayload(const QString& value)
{
    if (value.size() < kPayloadMinChars)
        return false;
    return std::all_of(value.begin(), value.end(), isBase64Char);
}

QByteArray decodedPayload(const QString& base64)
{
    QByteArray text = base64.toLatin1();
    text.replace("\r", "").replace("\n", "");
    return QByteArray::fromBase64(text);
}

// Masks the members of a parsed JSON value; true when anything changed.
bool maskJson(QJsonValue& value)
{
    bool changed = false;
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            QJsonValue member = it.value();
            if (ExchangeMask::isSecretName(it.key()) && member.isString() && !member.toString().isEmpty()) {
                it.value() = ExchangeMask::secretMark;
                changed = true;
            } else if (member.isString() && looksLikePayload(member.toString())) {
                it.value() = ExchangeMask::payloadMark(member.toString());
                changed = true;
            } else if ((member.isObject() || member.isArray()) && maskJson(member)) {
                it.value() = member;
                changed = true;
            }
        }
        if (changed)
            value = object;
    } else if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            QJsonValue item = array.at(i);
            if (item.isString() && looksLikePayload(item.toString())) {
                array[i] = ExchangeMask::payloadMark(item.toString());
                changed = true;
            } else if ((item.isObject() || item.isArray()) && maskJson(item)) {
                array[i] = item;
                changed = true;
            }
        }
        if (changed)
            value = array;
    }
    return changed;
}

// Whether `text` has a run of at least `length` characters that may stand in a Base64 payload.
bool hasBase64Run(const QString& text, qsizetype length)
{
    qsizetype run = 0;
    for (const QChar c : text) {
        run = isBase64Char(c) ? run + 1 : 0;
        if (run >= length)
            return true;
    }
    return false;
}

// What a character may begin or belong to, for the quick look below.
enum CharRole : unsigned char { Base64 = 1, NameStart = 2, Escape = 4 };

constexpr std::array<unsigned char, 128> kCharRoles = [] {
    std::array<unsigned char, 128> table{};
    for (int c = 0; c < 128; ++c)
        table[c] = kBase64Chars[c] ? Base64 : 0;
    for (const char c : {'p', 's', 't', 'P', 'S', 'T'})
        table[static_cast<unsigned char>(c)] |= NameStart;
    table['\\'] |= Escape;
    return table;
}();

// False only when no member of the JSON text can be masked: no run that may be a payload and no member name
// that may be a secret's. A reply of thousands of records is then left as it is without being parsed. One
// pass: this runs on every exchange.
bool mayHoldMaskable(const QString& text)
{
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    const QChar* data = text.constData();
    const qsizetype size = text.size();
    auto startsWith = [&](qsizetype at, const char* part) {
        qsizetype j = 0;
        while (part[j] && at + j < size && lower(data[at + j].unicode()) == char16_t(part[j]))
            ++j;
        return part[j] == '\0';
    };
    qsizetype run = 0;  // characters that may belong to a payload (an escaped one has a backslash)
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i].unicode();
        if (c >= 128) {
            // A capital whose lower case is an ASCII letter is left to the full check.
            if (c == 0x0130 || c == 0x212A)
                return true;
            run = 0;
            continue;
        }
        const unsigned char role = kCharRoles[c];
        if (role & Escape)
            return true;  // an escaped name or payload is left to the full check
        run = (role & Base64) ? run + 1 : 0;
        if (run >= kPayloadMinChars)
            return true;
        if (!(role & NameStart))
            continue;
        // Every secret name holds one of these; the second letter rules most words out without a comparison.
        const char16_t second = i + 1 < size ? lower(data[i + 1].unicode()) : u'\0';
        const bool secretPart = lower(c) == u'p'
            ? (second == u'a' && startsWith(i, "pass")) || (second == u'w' && startsWith(i, "pwd"))
            : lower(c) == u's'
            ? (second == u'e' && startsWith(i, "secret")) || (second == u'i' && startsWith(i, "sign"))
            : second == u'o' && startsWith(i, "token");
        if (secretPart)
            return true;
    }
    return false;
}

// A JSON text with its secret members masked; nullopt when it is no JSON object or array or holds none.
// `clean` (when given) becomes true when the quick look found nothing to mask in the whole text, no payload
// run included, so that nothing else need look at it again.
std::optional<QString> maskedJsonText(const QString& text, bool* clean = nullptr)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(QLatin1Char('{')) && !trimmed.startsWith(QLatin1Char('[')))
        return std::nullopt;
    if (!mayHoldMaskable(trimmed)) {
        // Line breaks trimmed off the ends could have lengthened a payload run: only a text as it was counts.
        if (clean)
            *clean = trimmed.size() == text.size();
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    QJsonValue value = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    if (!maskJson(value))
        return std::nullopt;
    const QJsonDocument masked = value.isObject() ? QJsonDocument(value.toObject()) : QJsonDocument(value.toArray());
    return QString::fromUtf8(masked.toJson(QJsonDocument::Compact));
}

QString reduceBase64Runs(const QString& text)
{
    static const QRegularExpression run(QStringLiteral("[A-Za-z0-9+/=\\r\\n]{%1,}").arg(kPayloadMinChars));
    if (!hasBase64Run(text, kPayloadMinChars))
        return text;
    QString result;
    qsizetype from = 0;
    for (auto it = run.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        result += text.mid(from, match.capturedStart() - from);
        result += ExchangeMask::payloadMark(match.captured());
        from = match.capturedEnd();
    }
    return from == 0 ? text : result + text.mid(from);
}

}  // namespace

namespace ExchangeMask {

bool isSecretName(const QString& name)
{
    return secretNames().contains(name.toLower());
}

QString payloadDigest(const QString& base64)
{
    return QString::fromLatin1(QCryptographicHash::hash(decodedPayload(base64), QCryptographicHash::Sha256).toHex());
}

QString payloadMark(const QString& base64)
{
    const QByteArray bytes = decodedPayload(base64);
    return QStringLiteral("[Base64 %1 bytes sha256:%2]")
        .arg(bytes.size())
        .arg(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
}

std::optional<PayloadMark> readPayloadMark(const QString& value)
{
    static const QRegularExpression mark(QStringLiteral("^\\[Base64 (\\d+) bytes sha256:([0-9a-f]{64})\\]$"));
    const QRegularExpressionMatch match = mark.match(value);
    if (!match.hasMatch())
        return std::nullopt;
    return PayloadMark{match.captured(1).toLongLong(), match.captured(2)};
}

QString maskValue(const QString& name, const QString& value)
{
    if (value.isEmpty())
        return value;
    if (isSecretName(name))
        return secretMark;
    if (looksLikePayload(value))
        return payloadMark(value);
    if (const std::optional<QString> json = maskedJsonText(value))
        return *json;
    return value;
}

QList<QPair<QString, QString>> maskArgs(const QList<QPair<QString, QString>>& args)
{
    QList<QPair<QString, QString>> masked;
    masked.reserve(args.size());
    for (const auto& [name, value] : args)
        masked.append({name, maskValue(name, value)});
    return masked;
}

QString maskText(const QString& text)
{
    bool clean = false;
    if (const std::optional<QString> json = maskedJsonText(text, &clean))
        return reduceBase64Runs(*json);
    if (clean)
        return text;  // no run long enough for a payload either
    return reduceBase64Runs(text);
}

namespace {

std::atomic<quint64> s_replyMasks{0};

}  // namespace

quint64 replyMasks()
{
    return s_replyMasks.load(std::memory_order_relaxed);
}

QString maskReply(const QString& op, const QString& text)
{
    s_replyMasks.fetch_add(1, std::memory_order_relaxed);
    // The client names it "auth", the cloud page "POST auth".
    if (op != QLatin1String("auth") && !op.endsWith(QLatin1String(" auth")))
        return maskText(text);
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return maskText(text);
    QJsonObject object = document.object();
    if (object.contains(QLatin1String("data")) && !object.value(QLatin1String("data")).toString().isEmpty())
        object.insert(QStringLiteral("data"), secretMark);
    return maskText(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

}  // namespace ExchangeMask

#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>
#include <rapidjson/document.h>
#include <utility>

// The compact JSON text the client writes for request fields and hands back from replies: no white space,
// strings with the quotation mark, the backslash and the control characters U+0000 to U+001F escaped (\b \f \n
// \r \t, the others as \u00XX), every other character unchanged.
namespace CompactJson {

QString write(const QJsonValue& value);
// The same for a parsed reply's value, members in the order they arrived; text that is not UTF-8 becomes
// replacement characters.
QString write(const rapidjson::Value& value);
// Appends the UTF-8 text of `value` to `out`.
void writeUtf8(QByteArray& out, const rapidjson::Value& value);
// The UTF-8 text of `value`, and where the text of `mark` (a value inside it, found by address) lies in it:
// offset and length, nullopt when `mark` is not inside.
QByteArray writeUtf8Marked(const rapidjson::Value& value, const rapidjson::Value* mark,
                           std::optional<std::pair<qsizetype, qsizetype>>* span);
QString quoted(const QString& text);
// The quoted form of UTF-8 text, appended to `out` as UTF-8.
void appendQuotedUtf8(QByteArray& out, const QByteArray& utf8);

// A request object whose members are written in the order they were set.
class OrderedObject {
public:
    OrderedObject& add(const QString& name, const QString& text);
    OrderedObject& add(const QString& name, const char* text) { return add(name, QString::fromUtf8(text)); }
    OrderedObject& add(const QString& name, qint64 number);
    OrderedObject& add(const QString& name, int number) { return add(name, static_cast<qint64>(number)); }
    OrderedObject& add(const QString& name, bool flag);
    QString text() const;

private:
    QList<QPair<QString, QString>> m_members;  // name, value already written as JSON
};

}  // namespace CompactJson

#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <string>
#include <string_view>

// The decoded fields of one request: the form body's pairs and the query's, in arrival order.
class RequestFields {
public:
    // Adds the pairs of an application/x-www-form-urlencoded text: "+" is a blank, %XX a byte, UTF-8 text.
    void addForm(std::string_view encoded);
    void add(const std::string& name, const std::string& value);

    bool has(const QString& name) const;
    // The first value of `name`; empty when absent.
    QString text(const QString& name) const;
    const QList<QPair<QString, QString>>& pairs() const { return m_pairs; }

    static std::string decode(std::string_view encoded);

private:
    QList<QPair<QString, QString>> m_pairs;
};

#include "ExchangeReply.h"

#include "CompactJson.h"
#include "ReplyTerms.h"

const QJsonValue& ExchangeReply::data()
{
    if (!m_data) {
        const QJsonValue member = m_json.value(QLatin1String("data"));
        std::optional<QJsonValue> value;
        if (!member.isNull() && !member.isUndefined())
            value = ReplyTerms::parseJson(ReplyTerms::valueText(member));
        if (!value || !(value->isObject() || value->isArray()))
            throw ExchangeFault{QStringLiteral("The reply's data is not a JSON object or array")};
        m_data = *value;
    }
    return *m_data;
}

QString ExchangeReply::dataObjectText()
{
    return CompactJson::write(data());
}

QString ExchangeReply::dataMemberText(const QString& member)
{
    return ReplyTerms::valueText(data().toObject().value(member));
}

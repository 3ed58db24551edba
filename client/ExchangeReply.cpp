/*
 * Finds a reply's `data` value once, caches a pointer to it and writes that value, or one of its
 * members, as text.
 */
#include "client/ExchangeReply.h"

#include "client/CompactJson.h"
#include "client/ReplyTerms.h"

const ReplyDocument::Value& ExchangeReply::data()
{
    if (m_data)
        return *m_data;
    const ReplyDocument::Value* member = m_reply.member("data");
    if (member && member->IsString()) {
        // The parse error is dropped: bad JSON text ends in the same fault as a missing `data`.
        m_parsedData = ReplyDocument::parse(
            QByteArray(member->GetString(), static_cast<qsizetype>(member->GetStringLength())), nullptr);
        member = m_parsedData ? &m_parsedData->root() : nullptr;
    }
    if (!member || !(member->IsObject() || member->IsArray()))
        throw ExchangeFault{QStringLiteral("The reply's data is not a JSON object or array")};
    // Points into m_reply or m_parsedData, so neither may change while it is in use.
    m_data = member;
    return *m_data;
}

QString ExchangeReply::dataObjectText()
{
    return CompactJson::write(data());
}

QByteArray ExchangeReply::dataObjectTextUtf8()
{
    QByteArray out;
    out.reserve(4096);
    CompactJson::writeUtf8(out, data());
    return out;
}

QString ExchangeReply::dataMemberText(const char* member)
{
    return ReplyTerms::valueText(ReplyDocument::member(data(), member));
}

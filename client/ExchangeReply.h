#pragma once

#include "client/ReplyDocument.h"

#include <QString>
#include <optional>

// An error inside an exchange (LAN or cloud); the exchange catches it and takes its fault path.
struct ExchangeFault {
    QString message;
};

// A parsed reply and its `data` member, which must then be a JSON object or array (as a value, or as JSON text,
// which is parsed once, by the first write that needs it); otherwise the read throws ExchangeFault, before
// anything that depends on it is written. An object or array `data` is written straight from the reply's tree.
class ExchangeReply {
public:
    explicit ExchangeReply(const ReplyDocument& reply)
        : m_reply(reply)
    {
    }

    const ReplyDocument::Value& data();
    QString dataObjectText();
    QByteArray dataObjectTextUtf8();  // the same as UTF-8, bytes that are not UTF-8 left as they came
    QString dataMemberText(const char* member);

private:
    const ReplyDocument& m_reply;
    const ReplyDocument::Value* m_data = nullptr;
    std::optional<ReplyDocument> m_parsedData;  // when `data` came as JSON text
};

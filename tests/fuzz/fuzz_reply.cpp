// Reply parsing and every data step an operation may take on a reply.
#include "client/ExchangeReply.h"
#include "client/ReplyTerms.h"

#include <cstddef>
#include <cstdint>

// Hands the raw input to the reply parser and, if it parses, runs the text, test and data readers
// over that document, dropping their results because the run looks for crashes and escaping
// exceptions.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const std::optional<ReplyDocument> reply = ReplyTerms::parseReply(body, &error);
    if (!reply)
        return 0;
    ReplyTerms::replyText(*reply);
    ReplyTerms::replyMessage(*reply);
    ReplyTerms::successTest(*reply);
    ReplyTerms::resultTest(*reply);
    ReplyTerms::dataText(*reply);
    ReplyTerms::dataObjectText(*reply);
    ExchangeReply exchange(*reply);
    // ExchangeFault is an accepted outcome; a throw skips the calls after it.
    try {
        exchange.dataMemberText("id");
        exchange.dataMemberText("guid");
        exchange.dataObjectText();
    } catch (const ExchangeFault&) {
    }
    return 0;
}

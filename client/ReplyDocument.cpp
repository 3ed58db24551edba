#include "client/ReplyDocument.h"

#include <cstring>
#include <rapidjson/error/en.h>
#include <vector>

namespace {

// Walks the tree with its own stack, so that the check itself cannot overflow one.
bool nestsWithin(const rapidjson::Value& root, int limit)
{
    std::vector<std::pair<const rapidjson::Value*, int>> pending{{&root, 1}};
    while (!pending.empty()) {
        const auto [value, depth] = pending.back();
        pending.pop_back();
        if (!value->IsObject() && !value->IsArray())
            continue;
        if (depth > limit)
            return false;
        if (value->IsObject()) {
            for (auto it = value->MemberBegin(); it != value->MemberEnd(); ++it)
                pending.push_back({&it->value, depth + 1});
        } else {
            for (const rapidjson::Value& item : value->GetArray())
                pending.push_back({&item, depth + 1});
        }
    }
    return true;
}

}  // namespace

std::optional<ReplyDocument> ReplyDocument::parse(const QByteArray& text, QString* error)
{
    auto document = std::make_shared<rapidjson::Document>();
    // Iterative parsing keeps a hostile nesting from exhausting the stack; NaN and comments stay refused.
    // Text without a NUL byte is read as the NUL-ended string a QByteArray always is, by the reader's faster
    // (vectorised) string scan; a NUL inside is read by length, so that it is refused where it stands.
    // That scan reads whole aligned 16-byte blocks, up to 15 bytes past the NUL, so the text it reads must have
    // that much room behind it inside its own buffer: a padded copy when the reply's buffer has none (the
    // document copies every string it keeps, so the copy may go once parsed).
    constexpr qsizetype kScanRoom = 16;
    if (std::memchr(text.constData(), '\0', static_cast<size_t>(text.size()))) {
        document->Parse<rapidjson::kParseIterativeFlag>(text.constData(), static_cast<size_t>(text.size()));
    } else if (text.capacity() - text.size() >= kScanRoom) {
        document->Parse<rapidjson::kParseIterativeFlag>(text.constData());
    } else {
        QByteArray roomy;
        roomy.reserve(text.size() + kScanRoom);
        roomy.append(text);
        document->Parse<rapidjson::kParseIterativeFlag>(roomy.constData());
    }
    if (document->HasParseError()) {
        if (error)
            *error = QStringLiteral("The reply is not JSON (%1 at offset %2)")
                         .arg(QString::fromUtf8(rapidjson::GetParseError_En(document->GetParseError())))
                         .arg(document->GetErrorOffset());
        return std::nullopt;
    }
    if (!nestsWithin(*document, kMaxDepth)) {
        if (error)
            *error = QStringLiteral("The reply nests deeper than %1 levels").arg(kMaxDepth);
        return std::nullopt;
    }
    return ReplyDocument(std::move(document));
}

const ReplyDocument::Value* ReplyDocument::member(const Value& object, const char* name)
{
    if (!object.IsObject())
        return nullptr;
    const Value* found = nullptr;
    const rapidjson::SizeType length = static_cast<rapidjson::SizeType>(std::strlen(name));
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it)
        if (it->name.GetStringLength() == length && std::memcmp(it->name.GetString(), name, length) == 0)
            found = &it->value;
    return found;
}

#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <rapidjson/document.h>

// A reply body parsed once: the members stay in the order the peer sent them, and nesting deeper than
// kMaxDepth is refused. Cheap to copy (the parsed tree is shared).
class ReplyDocument {
public:
    static constexpr int kMaxDepth = 64;
    using Value = rapidjson::Value;

    // Any JSON text; nullopt with `error` set when it is not JSON or nests too deep.
    static std::optional<ReplyDocument> parse(const QByteArray& text, QString* error);

    const Value& root() const { return *m_document; }
    bool isObject() const { return m_document->IsObject(); }

    // The member `name` of an object value (the last one of that name); null when absent or not an object.
    static const Value* member(const Value& object, const char* name);
    const Value* member(const char* name) const { return member(root(), name); }

private:
    explicit ReplyDocument(std::shared_ptr<rapidjson::Document> document)
        : m_document(std::move(document))
    {
    }

    std::shared_ptr<rapidjson::Document> m_document;
};

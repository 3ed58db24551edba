#include "RequestFields.h"

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string RequestFields::decode(std::string_view encoded)
{
    std::string out;
    out.reserve(encoded.size());
    for (size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < encoded.size() && hexDigit(encoded[i + 1]) >= 0
            && hexDigit(encoded[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(encoded[i + 1]) * 16 + hexDigit(encoded[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

void RequestFields::addForm(std::string_view encoded)
{
    size_t start = 0;
    while (start <= encoded.size()) {
        size_t end = encoded.find('&', start);
        if (end == std::string_view::npos)
            end = encoded.size();
        const std::string_view pair = encoded.substr(start, end - start);
        if (!pair.empty()) {
            const size_t equals = pair.find('=');
            if (equals == std::string_view::npos)
                add(decode(pair), {});
            else
                add(decode(pair.substr(0, equals)), decode(pair.substr(equals + 1)));
        }
        start = end + 1;
    }
}

void RequestFields::add(const std::string& name, const std::string& value)
{
    m_pairs.append({QString::fromStdString(name), QString::fromStdString(value)});
}

bool RequestFields::has(const QString& name) const
{
    for (const auto& pair : m_pairs)
        if (pair.first == name)
            return true;
    return false;
}

QString RequestFields::text(const QString& name) const
{
    for (const auto& pair : m_pairs)
        if (pair.first == name)
            return pair.second;
    return {};
}

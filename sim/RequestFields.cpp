/*
 * Cuts form-encoded text at each ampersand, decodes both halves of every pair and appends them to
 * one list. Repeated names are kept, and text() finds the first of them by a linear search.
 */
#include "sim/RequestFields.h"

#include "client/WireFormat.h"

std::string RequestFields::decode(std::string_view encoded)
{
    return WireFormat::formDecode(QByteArrayView(encoded.data(), static_cast<qsizetype>(encoded.size()))).toStdString();
}

void RequestFields::addForm(std::string_view encoded)
{
    size_t start = 0;
    // The bound includes the size itself: after a closing ampersand, start equals the size and
    // yields one empty pair, which is skipped.
    while (start <= encoded.size()) {
        size_t end = encoded.find('&', start);
        if (end == std::string_view::npos)
            end = encoded.size();
        const std::string_view pair = encoded.substr(start, end - start);
        if (!pair.empty()) {
            // Split before decoding, so that an encoded %3D stays part of its name or value. Only
            // the first "=" divides: "a=b=c" gives a the value "b=c".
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

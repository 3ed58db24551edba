#pragma once

#include <QString>
#include <string>

// The tests' short conversions: s() for GoogleTest's messages and comparisons, u() for a UTF-8 literal.
inline std::string s(const QString& text)
{
    return text.toStdString();
}

inline QString u(const char* text)
{
    return QString::fromUtf8(text);
}

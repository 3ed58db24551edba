/*
 * Renders typed arguments as wire text and reads them by position, where a wrong index or a wrong
 * held type throws instead of giving a default.
 */
#include "client/OperationParams.h"

#include "client/WireFormat.h"

QString argWireText(const ArgValue& value)
{
    if (const auto* text = std::get_if<QString>(&value))
        return *text;
    if (const auto* number = std::get_if<qint64>(&value))
        return WireFormat::decimal(*number);
    return WireFormat::boolField(std::get<bool>(value));
}

const QString& argText(const InArgs& in, size_t index)
{
    return std::get<QString>(in.at(index));
}

qint64 argInteger(const InArgs& in, size_t index)
{
    return std::get<qint64>(in.at(index));
}

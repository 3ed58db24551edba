/*
 * Tests names and ids one character at a time before they go into a path or a terminal query:
 * isSafeId passes only a listed set, isPlain refuses a few and passes the rest.
 */
#include "roster/PhotoName.h"

namespace PhotoName {

bool isPlain(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20)
            return false;
    return true;
}

bool isReservedId(const QString& id)
{
    return id == QLatin1String("-1");
}

bool isSafeId(const QString& id)
{
    // The characters of "-1" are in the set below, so the loop alone would pass it.
    if (isReservedId(id))
        return false;
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        return false;
    for (QChar c : id) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
            u == '_' || u == '.';
        if (!ok)
            return false;
    }
    return true;
}

}  // namespace PhotoName

/*
 * Turns exceptions from a button's handler into error boxes, and raises such an exception itself
 * when a box's text is no integer in range.
 */
#include "console/widgets/HandlerGuard.h"

#include "client/SilentAbort.h"
#include "console/widgets/Dialogs.h"

#include <limits>

bool runGuarded(QWidget* parent, const std::function<void()>& handler)
{
    try {
        handler();
        return true;
    } catch (const SilentAbort&) {
        return false;
    } catch (const HandlerError& error) {
        // Caught ahead of std::exception, its base class, to show the QString kept in the error.
        Dialogs::showError(parent, error.message());
    } catch (const std::exception& error) {
        Dialogs::showError(parent, QString::fromUtf8(error.what()));
    }
    return false;
}

namespace {

qint64 parseInteger(const QString& text, qint64 min, qint64 max)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    // The range check makes the narrowing in requireInteger lossless: 2147483648 raises there but
    // passes requireInteger64.
    if (!ok || value < min || value > max)
        throw HandlerError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

}  // namespace

int requireInteger(const QString& text)
{
    return static_cast<int>(parseInteger(text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

qint64 requireInteger64(const QString& text)
{
    return parseInteger(text, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
}

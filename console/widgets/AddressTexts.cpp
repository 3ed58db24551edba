/*
 * Builds the translated refusal of an address, quoting the typed text.
 */
#include "console/widgets/AddressTexts.h"

QString AddressTexts::notIpv4(const QString& text)
{
    return tr("“%1”不是 IPv4 地址：请写四个 0 到 255 的数，用点分开，不带前导零，例如 192.168.1.20").arg(text);
}

#include "fleet/CallbackHost.h"

#include "base/AppSettings.h"
#include "base/Ipv4Address.h"
#include "fleet/PcAddress.h"

#include <QHostAddress>
#include <QUdpSocket>

namespace {

// A plain dotted IPv4 address other than 0.0.0.0; else empty. Short forms ("127.1") are no address here.
QString specificIpv4(const QString& text)
{
    const std::optional<quint32> address = Ipv4Address::parse(text.trimmed());
    return address && *address != 0 ? Ipv4Address::text(*address) : QString();
}

}  // namespace

CallbackHost::CallbackHost(QString listenerHost, QString typedHost)
    : m_listener(specificIpv4(listenerHost))
    , m_typed(isThisPc(typedHost) ? specificIpv4(typedHost) : QString())
{
}

CallbackHost CallbackHost::fromSettings(const QString& typedHost)
{
    return CallbackHost(AppSettings::ipv4Address(QStringLiteral("listener_host")), typedHost);
}

bool CallbackHost::isThisPc(const QString& host)
{
    const QString address = specificIpv4(host);
    if (address.isEmpty())
        return false;
    // Binding tells what the system counts as its own, without sending anything.
    QUdpSocket socket;
    return socket.bind(QHostAddress(address), 0);
}

CallbackHost::Choice CallbackHost::towards(const QString& terminalIp) const
{
    if (!m_listener.isEmpty())
        return {m_listener, Source::ListenerHost};
    if (!m_typed.isEmpty())
        return {m_typed, Source::Typed};
    return {PcAddress::towards(terminalIp), Source::Route};
}

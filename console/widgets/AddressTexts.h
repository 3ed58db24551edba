#pragma once

#include <QCoreApplication>
#include <QString>

// What the windows say about an address typed in a box.
class AddressTexts {
    Q_DECLARE_TR_FUNCTIONS(AddressTexts)

public:
    // Why `text` is refused, with the one form that is taken (base/Ipv4Address).
    static QString notIpv4(const QString& text);
};

/*
 * Builds the compact JSON greeting of the link test from a fixed device serial and the preset
 * appId.
 */
#include "intake/LinkHello.h"

#include "client/CloudSettings.h"
#include "client/CompactJson.h"

namespace LinkHello {

const QString kHelloDeviceKey = QStringLiteral("84E0F42A3B6C1D07");
const QString kTestRecordDeviceKey = QStringLiteral("84E0F42A3B6C1D08");
const QString kTestRecordPersonGuid = QStringLiteral("3F9C2B7A1E0D4C6B8A5F2E1D0C9B8A71");

QByteArray helloLine()
{
    const QString device = CompactJson::OrderedObject().add(QStringLiteral("deviceKey"), kHelloDeviceKey).text();
    // Both values go into one arg call, so a %2 inside the appId is not substituted again.
    return QStringLiteral("{\"action\":101,\"appId\":%1,\"data\":[%2]}")
        .arg(CompactJson::quoted(CloudSettings::presetAppId()), device)
        .toUtf8();
}

}  // namespace LinkHello

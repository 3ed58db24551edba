#pragma once

#include <QByteArray>
#include <QString>

// The fixed sample values of the TCP link test and the hello line the console writes on every connect.
namespace LinkHello {

// The sample device serial the hello introduces.
extern const QString kHelloDeviceKey;
// The sample device serial and person identifier of the test record.
extern const QString kTestRecordDeviceKey;
extern const QString kTestRecordPersonGuid;

// {"action":101,"appId":"…","data":[{"deviceKey":"…"}]} as compact JSON (without the line end); the
// appId is the one the hidden cloud page presets in its AppID box (CloudSettings::presetAppId).
QByteArray helloLine();

}  // namespace LinkHello

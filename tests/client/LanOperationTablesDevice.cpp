/*
 * Describes, row by row, what a client call must put on the wire and what it must make of the
 * terminal's reply, for the settings, recognition and callback operations. A row's lambda makes
 * the call; the data after it give the expected request, the reply to play back and the expected
 * result. The parameterized test reads the tables through the references returned here. The long
 * configuration calls sit in two helpers, each paired with a JSON text that must state the same
 * values, so a changed argument means a change in both.
 */
#include "tests/client/LanOperationCases.h"
#include "tests/support/TestTexts.h"

// Rows of the network, display, recognition configuration and callback groups.

// ---- Network and display settings ----

const std::vector<OpCase>& networkAndDisplay()
{
    // An out-parameter is not written by every call that takes one: after setNetInfo succeeds the
    // string must still read keepA although the reply carries data, while setScreenOrt hands back
    // the whole reply, not just its data member. The setWifi rows give no exact body because
    // wifiMsg is compared as JSON, which leaves the order of its members open. The other rows fix
    // the body byte for byte, and with it the field order and escapes such as %0D%0A.
    static const std::vector<OpCase> rows = {
        {"setNetInfoSendsGatewayNotGeteway",
         "setNetInfo",
         [](TFaceClient& c, QString& a, QString&) {
             // The third argument must arrive in the field gateway, although the catalog calls the
             // same parameter geteway. The reply has blanks after its colons and the expected
             // message has none, so rltMsg holds the reply written anew in compact form, not the
             // received bytes.
             return c.Offline_setNetInfo(2, "192.168.1.20", "192.168.1.1", "255.255.255.0", "8.8.8.8", a);
         },
         "POST",
         "/setNetInfo",
         {{"pass", "pw"},
          {"isDHCPMod", "2"},
          {"ip", "192.168.1.20"},
          {"gateway", "192.168.1.1"},
          {"subnetMask", "255.255.255.0"},
          {"DNS", "8.8.8.8"}},
         "pass=pw&isDHCPMod=2&ip=192.168.1.20&gateway=192.168.1.1&subnetMask=255.255.255.0&DNS=8.8.8.8",
         "{\"data\": \"x\", \"success\": true}",
         true,
         "{\"data\":\"x\",\"success\":true}"},  // reData untouched
        {"setNetInfoFailure",
         "setNetInfo",
         [](TFaceClient& c, QString& a, QString&) { return c.Offline_setNetInfo(1, "", "", "", "", a); },
         "POST",
         "/setNetInfo",
         {{"pass", "pw"}, {"isDHCPMod", "1"}},
         "pass=pw&isDHCPMod=1",
         "{\"success\":false}",
         false,
         "{\"success\":false}"},
        {"setWifiZeroIsFalseAndEmptyTextsStay",
         "setWifi",
         [](TFaceClient& c, QString&, QString&) { return c.Offline_setWifi("lab", "", 0, "", "", "1.1.1.1"); },
         "POST",
         "/setWifi",
         {{"pass", "pw"},
          {"wifiMsg",
           "{\"ssId\":\"lab\",\"pwd\":\"\",\"isDHCPMod\":false,\"ip\":\"\",\"gateway\":\"\",\"dns\":\"1.1.1.1\"}"}},
         nullptr,
         "{\"success\":true}",
         true,
         "{\"success\":true}"},
        {"setWifiAnyNonZeroIsTrue",
         "setWifi",
         [](TFaceClient& c, QString&, QString&) {
             // The integer 2 must reach the JSON as true; a number there would fail, since the
             // comparison is strict about JSON types. The reply states success as the number 1,
             // which has to count just as true does.
             return c.Offline_setWifi("lab", "p w", 2, "10.1.1.2", "10.1.1.1", "10.1.1.1");
         },
         "POST",
         "/setWifi",
         {{"pass", "pw"},
          {"wifiMsg",
           "{\"ssId\":\"lab\",\"pwd\":\"p w\",\"isDHCPMod\":true,\"ip\":\"10.1.1.2\","
           "\"gateway\":\"10.1.1.1\",\"dns\":\"10.1.1.1\"}"}},
         nullptr,
         "{\"success\":1}",
         true,
         "{\"success\":1}"},
        {"setScreenOrtHandsBackTheReplyText",
         "setScreenOrt",
         [](TFaceClient& c, QString& a, QString&) { return c.Offline_setScreenOrt(2, a); },
         "POST",
         "/setScreenOrt",
         {{"pass", "pw"}, {"orientation", "2"}},
         "pass=pw&orientation=2",
         "{\"data\": {\"o\": 2}, \"success\": true}",
         true,
         "{\"data\":{\"o\":2},\"success\":true}",
         "{\"data\":{\"o\":2},\"success\":true}"},
        {"setScreenModeCarriesTheDeviceWord",
         "setScreenMode",
         [](TFaceClient& c, QString&, QString&) { return c.Offline_setScreenMode(1); },
         "POST",
         "/device/setScreenMode",
         {{"pass", "pw"}, {"screenMode", "1"}},
         "pass=pw&screenMode=1",
         "{\"success\":\"\"}",
         false,
         "{\"success\":\"\"}"},
        {"setBigScreenInfoKeepsLineBreaks",
         "setBigScreenInfo",
         [](TFaceClient& c, QString&, QString&) { return c.Offline_setBigScreenInfo("Welcome\r\n欢迎"); },
         "POST",
         "/setBigScreenInfo",
         {{"pass", "pw"}, {"info", "Welcome\r\n欢迎"}},
         "pass=pw&info=Welcome%0D%0A%E6%AC%A2%E8%BF%8E",
         "{\"success\":true}",
         true,
         "{\"success\":true}"},
        {"setBigScreenInfoEmptyDropsTheField",
         "setBigScreenInfo",
         [](TFaceClient& c, QString&, QString&) { return c.Offline_setBigScreenInfo(""); },
         "POST",
         "/setBigScreenInfo",
         {{"pass", "pw"}},
         "pass=pw",
         "{\"success\":true}",
         true,
         "{\"success\":true}"},
        {"setActScreenImgEscapesBase64",
         "setActScreenImg",
         [](TFaceClient& c, QString&, QString&) { return c.Offline_setActScreenImg("/9j/+A==\r\nAB"); },
         "POST",
         "/device/setActScreenImg",
         {{"pass", "pw"}, {"imgBase64", "/9j/+A==\r\nAB"}},
         "pass=pw&imgBase64=%2F9j%2F%2BA%3D%3D%0D%0AAB",
         "{\"success\":true}",
         true,
         "{\"success\":true}"},
        {"changeLogoMinusOneClears",
         "changeLogo",
         [](TFaceClient& c, QString&, QString&) { return c.Offline_changeLogo("-1"); },
         "POST",
         "/changeLogo",
         {{"pass", "pw"}, {"imgBase64", "-1"}},
         "pass=pw&imgBase64=-1",
         "{\"success\":true}",
         true,
         "{\"success\":true}"},
    };
    return rows;
}

// ---- Recognition configuration ----

bool setConfigDefaults(TFaceClient& c, QString& reData, const QString& first, const QString& companyName)
{
    // Only the first argument and the company name vary; the others must agree one by one with
    // kConfigDefaults. Neighbours often share a type, so two swapped arguments still compile and
    // only the comparison with the JSON can show it. The texts "3" and "1" are quoted in the JSON
    // too, unlike the integers around them.
    return c.Offline_setConfig(first, companyName, 0, 1, 1, "{name}", 80, 0, true, 2, "{name}", 1, "{name}", 1,
                               "#WG{idcardNum}#", "", "", 1, "3", "1", "注意陌生人", 1, 1, "#WG{idcardNum}#", 500,
                               reData);
}

// companyName has to stay the first member, with a value of four Chinese characters, because the
// escape row replaces it by position. The brace, the quoted key of 13 bytes and the colon fill
// offsets 0 to 14, so the value starts at 15; 4 characters of 3 UTF-8 bytes plus 2 quotation marks
// make its length 14. Another name, or a member put in front, needs new numbers in that row.
const char* const kConfigDefaults =
    "{\"companyName\":\"人脸识别\",\"identifyDistance\":0,\"ttsMod\":1,\"serialPortMod\":1,\"showNameMod\":\"{name}\","
    "\"identifyScores\":80,\"saveIdentifyTime\":0,\"isReboot\":true,\"ttsModType\":2,\"ttsModContent\":\"{name}\","
    "\"displayModType\":1,\"displayModContent\":\"{name}\",\"comModType\":1,\"comModContent\":\"#WG{idcardNum}#\","
    "\"slogan\":\"\",\"intro\":\"\",\"recStrangerType\":1,\"recStrangerTimesThreshold\":\"3\","
    "\"ttsModStrangerType\":\"1\",\"ttsModStrangerContent\":\"注意陌生人\",\"multiplayerDetection\":1,\"recRank\":1,"
    "\"wg\":\"#WG{idcardNum}#\",\"delayTimeForCloseDoor\":500}";

// Shared by the rows that differ only in the reply, so that what they compare is how data is
// handed back. All eleven settings are integers, and a shifted argument would compile.
bool setIdentifyModelDefaults(TFaceClient& c, QString& reData)
{
    return c.Offline_setIdentifyModel(2, 2, 2, 1, 1, 2, 1, 1, 3, 2, 60, reData);
}

// Lists the values of the call above in argument order, from recModeFaceEnable 2 to
// recCardFaceValue 60. The order serves the reader only, as the rows compare this text as a JSON
// object.
const char* const kIdentifyModelDefaults =
    "{\"recModeFaceEnable\":2,\"recModeCardEnable\":2,\"recModeCardIntf\":2,\"recModeCardHardware\":1,"
    "\"recModeCardFaceEnable\":1,\"recModeCardFaceIntf\":2,\"recModeCardFaceHardware\":1,"
    "\"recModeIdcardFaceEnable\":1,\"recModeIdcardFaceIntf\":3,\"recModeIdcardFaceHardware\":2,"
    "\"recCardFaceValue\":60}";

// The two operations treat the reply's data differently. setConfig reads it as JSON and writes it
// back compact, even when it arrives as text: { "a": [1, 2] } becomes {"a":[1,2]}. If data is
// absent, null or a text such as done, the call still returns true, but rltMsg reports the fault
// and the out-parameter keeps keepA. setIdentifyModel does not parse a text, so the blanks in {
// "a": 1 } survive. After a failed reply neither touches the out-parameter.
const std::vector<OpCase>& recognitionConfiguration()
{
    static const std::vector<OpCase> rows = {
        {"setConfigDefaultsParsesData",
         "setConfig",
         [](TFaceClient& c, QString& a, QString&) { return setConfigDefaults(c, a); },
         "POST",
         "/setConfig",
         {{"pass", "pw"}, {"config", kConfigDefaults}},
         nullptr,
         "{\"data\": {\"a\": 1}, \"success\": true}",
         true,
         "{\"data\":{\"a\":1},\"success\":true}",
         "{\"a\":1}"},
        {"setConfigDataAsJsonText",
         "setConfig",
         [](TFaceClient& c, QString& a, QString&) { return setConfigDefaults(c, a); },
         "POST",
         "/setConfig",
         {{"pass", "pw"}, {"config", kConfigDefaults}},
         nullptr,
         "{\"data\": \"{ \\\"a\\\": [1, 2] }\", \"success\": true}",
         true,
         "{\"data\":\"{ \\\"a\\\": [1, 2] }\",\"success\":true}",
         "{\"a\":[1,2]}"},
        {"setConfigWithoutDataIsTrueWithFault",
         "setConfig",
         [](TFaceClient& c, QString& a, QString&) { return setConfigDefaults(c, a); },
         "POST",
         "/setConfig",
         {{"pass", "pw"}, {"config", kConfigDefaults}},
         nullptr,
         "{\"success\":true}",
         true,
         kDataFault},
        {"setConfigWithNullDataIsTrueWithFault",
         "setConfig",
         [](TFaceClient& c, QString& a, QString&) { return setConfigDefaults(c, a); },
         "POST",
         "/setConfig",
         {{"pass", "pw"}, {"config", kConfigDefaults}},
         nullptr,
         "{\"data\":null,\"success\":true}",
         true,
         kDataFault},
        {"setConfigWithTextDataIsTrueWithFault",
         "setConfig",
         [](TFaceClient& c, QString& a, QString&) { return setConfigDefaults(c, a); },
         "POST",
         "/setConfig",
         {{"pass", "pw"}, {"config", kConfigDefaults}},
         nullptr,
         "{\"data\":\"done\",\"success\":true}",
         true,
         kDataFault},
        {"setConfigFailureWritesNothing",
         "setConfig",
         [](TFaceClient& c, QString& a, QString&) { return setConfigDefaults(c, a); },
         "POST",
         "/setConfig",
         {{"pass", "pw"}, {"config", kConfigDefaults}},
         nullptr,
         "{\"data\":{\"a\":1},\"success\":false}",
         false,
         "{\"data\":{\"a\":1},\"success\":false}"},
        // Quotation mark and backslash escaped inside the JSON, Chinese unescaped and then form-encoded.
        {"setConfigEscapesQuoteAndBackslash",
         "setConfig",
         [](TFaceClient& c, QString& a, QString&) { return setConfigDefaults(c, a, "x", "a\"b\\c 门"); },
         "POST",
         "/setConfig",
         {{"pass", "pw"}, {"config", std::string(kConfigDefaults).replace(15, 14, "\"a\\\"b\\\\c 门\"")}},
         nullptr,
         "{\"data\":[],\"success\":true}",
         true,
         "{\"data\":[],\"success\":true}",
         "[]",
         "keepB",
         "pw",
         "config=%7B%22companyName%22%3A%22a%5C%22b%5C%5Cc+%E9%97%A8%22%2C"},
        {"setIdentifyModelDefaultsKeepsDataUnparsed",
         "setIdentifyModel",
         [](TFaceClient& c, QString& a, QString&) { return setIdentifyModelDefaults(c, a); },
         "POST",
         "/device/setIdentifyModel",
         {{"pass", "pw"}, {"config", kIdentifyModelDefaults}},
         nullptr,
         "{\"data\": \"{ \\\"a\\\": 1 }\", \"success\": true}",
         true,
         "{\"data\":\"{ \\\"a\\\": 1 }\",\"success\":true}",
         "{ \"a\": 1 }"},
        {"setIdentifyModelObjectData",
         "setIdentifyModel",
         [](TFaceClient& c, QString& a, QString&) { return setIdentifyModelDefaults(c, a); },
         "POST",
         "/device/setIdentifyModel",
         {{"pass", "pw"}, {"config", kIdentifyModelDefaults}},
         nullptr,
         "{\"data\":{\"a\":1},\"success\":true}",
         true,
         "{\"data\":{\"a\":1},\"success\":true}",
         "{\"a\":1}"},
        {"setIdentifyModelWithoutDataIsEmptyText",
         "setIdentifyModel",
         [](TFaceClient& c, QString& a, QString&) { return setIdentifyModelDefaults(c, a); },
         "POST",
         "/device/setIdentifyModel",
         {{"pass", "pw"}, {"config", kIdentifyModelDefaults}},
         nullptr,
         "{\"success\":true}",
         true,
         "{\"success\":true}",
         ""},
        {"setIdentifyModelNegativeIntegers",
         "setIdentifyModel",
         [](TFaceClient& c, QString& a, QString&) {
             // The first and last arguments carry the telling values: -1 must keep its sign, and
             // 2147483647, the largest 32-bit signed integer, must arrive undamaged. The nine
             // zeros between them must be sent as members too, because objects with different keys
             // are not equal.
             return c.Offline_setIdentifyModel(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2147483647, a);
         },
         "POST",
         "/device/setIdentifyModel",
         {{"pass", "pw"},
          {"config",
           "{\"recModeFaceEnable\":-1,\"recModeCardEnable\":0,\"recModeCardIntf\":0,"
           "\"recModeCardHardware\":0,\"recModeCardFaceEnable\":0,\"recModeCardFaceIntf\":0,"
           "\"recModeCardFaceHardware\":0,\"recModeIdcardFaceEnable\":0,\"recModeIdcardFaceIntf\":0,"
           "\"recModeIdcardFaceHardware\":0,\"recCardFaceValue\":2147483647}"}},
         nullptr,
         "{\"success\":false}",
         false,
         "{\"success\":false}"},
    };
    return rows;
}

// ---- Callback registration ----

const std::vector<OpCase>& callbackRegistration()
{
    // On success these calls hand back data itself: the text ok without its quotation marks, an
    // object as compact JSON. The last row sends data along with a false success, and the caller's
    // string must still read keepA.
    static const std::vector<OpCase> rows = {
        {"setIdentifyCallBackField",
         "setIdentifyCallBack",
         [](TFaceClient& c, QString& a, QString&) {
             // This operation names its field callbackUrl, while the two below use url. In the
             // body each colon becomes %3A and each slash %2F, but dots and digits stay.
             return c.Offline_setIdentifyCallBack("http://127.0.0.1:9901/attendance", a);
         },
         "POST",
         "/setIdentifyCallBack",
         {{"pass", "pw"}, {"callbackUrl", "http://127.0.0.1:9901/attendance"}},
         "pass=pw&callbackUrl=http%3A%2F%2F127.0.0.1%3A9901%2Fattendance",
         "{\"data\":\"ok\",\"success\":true}",
         true,
         "{\"data\":\"ok\",\"success\":true}",
         "ok"},
        {"setDeviceHeartBeatUsesUrl",
         "setDeviceHeartBeat",
         [](TFaceClient& c, QString& a, QString&) {
             return c.Offline_setDeviceHeartBeat("http://127.0.0.1:9901/heartbeat", a);
         },
         "POST",
         "/setDeviceHeartBeat",
         {{"pass", "pw"}, {"url", "http://127.0.0.1:9901/heartbeat"}},
         "pass=pw&url=http%3A%2F%2F127.0.0.1%3A9901%2Fheartbeat",
         "{\"success\":true}",
         true,
         "{\"success\":true}",
         ""},
        {"setImgRegCallBackUsesUrl",
         "setImgRegCallBack",
         [](TFaceClient& c, QString& a, QString&) {
             // Without an exact body the address is still compared as plain text after decoding,
             // because it does not begin with a brace.
             return c.Offline_setImgRegCallBack("http://127.0.0.1:9901/imgreg", a);
         },
         "POST",
         "/setImgRegCallBack",
         {{"pass", "pw"}, {"url", "http://127.0.0.1:9901/imgreg"}},
         nullptr,
         "{\"data\":{\"k\":2},\"success\":true}",
         true,
         "{\"data\":{\"k\":2},\"success\":true}",
         "{\"k\":2}"},
        {"emptyUrlDropsTheField",
         "setIdentifyCallBack",
         [](TFaceClient& c, QString& a, QString&) { return c.Offline_setIdentifyCallBack("", a); },
         "POST",
         "/setIdentifyCallBack",
         {{"pass", "pw"}},
         "pass=pw",
         "{\"data\":\"x\",\"success\":false}",
         false,
         "{\"data\":\"x\",\"success\":false}"},
    };
    return rows;
}

#include "client/CloudOperation.h"
#include "client/FaceClient.h"
#include "client/LanOperation.h"
#include "client/OperationCatalog.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/TestTexts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <set>

// Every LAN operation of the network, configuration, callback, person, face, permission and record groups,
// one table per group, checked on the wire against a scripted terminal.
namespace {

constexpr const char* kTerminal = "127.0.0.10";

using Call = std::function<bool(TFaceClient&, QString&, QString&)>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// One row: the call (its out-parameters start as "keepA" and "keepB"), what must reach the terminal, the reply
// it gives and what the caller sees afterwards.
struct OpCase {
    const char* name;
    const char* op;  // the LAN operation the row exercises
    Call call;
    const char* method;
    std::string target;  // request line target
    Pairs fields;  // the form body decoded, in order; a value beginning with "{" is compared as JSON
    const char* rawBody;  // the exact body, or nullptr when only `fields` is checked
    const char* reply;
    bool outcome;
    const char* rltMsg;  // exact, or "~" + a text it must contain
    const char* outA = "keepA";
    const char* outB = "keepB";
    const char* password = "pw";
    const char* rawFragment = nullptr;  // a text the exact body must contain
};

void PrintTo(const OpCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string formDecode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

Pairs decodeBody(const std::string& body)
{
    Pairs pairs;
    if (body.empty())
        return pairs;
    size_t start = 0;
    for (;;) {
        const size_t end = body.find('&', start);
        const std::string pair = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const size_t eq = pair.find('=');
        pairs.emplace_back(formDecode(pair.substr(0, eq)),
                           eq == std::string::npos ? std::string() : formDecode(pair.substr(eq + 1)));
        if (end == std::string::npos)
            return pairs;
        start = end + 1;
    }
}

// JSON objects are equal when their members are, types included: "3" is not 3, true is not 1.
void expectSameFields(const Pairs& actual, const Pairs& expected)
{
    ASSERT_EQ(actual.size(), expected.size()) << "fields differ";
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].first, expected[i].first);
        if (!expected[i].second.empty() && expected[i].second.front() == '{') {
            QJsonParseError error{};
            const QJsonDocument got = QJsonDocument::fromJson(QByteArray::fromStdString(actual[i].second), &error);
            ASSERT_EQ(error.error, QJsonParseError::NoError) << actual[i].second;
            const QJsonDocument want = QJsonDocument::fromJson(QByteArray::fromStdString(expected[i].second));
            ASSERT_TRUE(want.isObject()) << "bad expectation " << expected[i].second;
            EXPECT_EQ(got.object(), want.object()) << actual[i].first << " = " << actual[i].second;
            // Compact: no blank between tokens (the values of the rows hold none either).
            EXPECT_EQ(actual[i].second.find(": "), std::string::npos) << actual[i].second;
        } else {
            EXPECT_EQ(actual[i].second, expected[i].second) << actual[i].first;
        }
    }
}

class LanOperations : public ::testing::TestWithParam<OpCase> {
protected:
    void SetUp() override { peer = std::make_unique<ScriptedPeer>(kTerminal, 8090); }
    std::unique_ptr<ScriptedPeer> peer;
};

TEST_P(LanOperations, SendTheirRequestAndJudgeTheReplyAsDescribed)
{
    const OpCase& c = GetParam();
    TFaceClient client;
    client.Offline_initialize(QString::fromLatin1(kTerminal), QString::fromUtf8(c.password));
    peer->queueJson(c.reply);
    QString a = "keepA";
    QString b = "keepB";
    EXPECT_EQ(c.call(client, a, b), c.outcome);

    ASSERT_EQ(peer->requests().size(), 1u);
    const RecordedRequest r = peer->lastRequest();
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.target, c.target);
    if (r.method == "POST") {
        EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
    } else {
        EXPECT_EQ(r.body, "");
    }
    expectSameFields(decodeBody(r.body), c.fields);
    if (c.rawBody) {
        EXPECT_EQ(r.body, c.rawBody);
    }
    if (c.rawFragment) {
        EXPECT_NE(r.body.find(c.rawFragment), std::string::npos) << r.body;
    }

    const std::string message = s(client.rltMsg);
    if (c.rltMsg[0] == '~') {
        EXPECT_NE(message.find(c.rltMsg + 1), std::string::npos) << message;
    } else {
        EXPECT_EQ(message, c.rltMsg);
    }
    EXPECT_EQ(s(a), c.outA);
    EXPECT_EQ(s(b), c.outB);
}

std::string testName(const ::testing::TestParamInfo<OpCase>& info)
{
    return info.param.name;
}

const char* const kDataFault = "~data";  // the text of a `data` member that cannot be read as JSON

// ---- Network and display settings ----

const std::vector<OpCase>& networkAndDisplay()
{
    static const std::vector<OpCase> rows = {
        {"setNetInfoSendsGatewayNotGeteway",
         "setNetInfo",
         [](TFaceClient& c, QString& a, QString&) {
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
INSTANTIATE_TEST_SUITE_P(NetworkAndDisplay, LanOperations, ::testing::ValuesIn(networkAndDisplay()), testName);

// ---- Recognition configuration ----

bool setConfigDefaults(TFaceClient& c, QString& reData, const QString& first = QString(),
                       const QString& companyName = QStringLiteral("人脸识别"))
{
    return c.Offline_setConfig(first, companyName, 0, 1, 1, "{name}", 80, 0, true, 2, "{name}", 1, "{name}", 1,
                               "#WG{idcardNum}#", "", "", 1, "3", "1", "注意陌生人", 1, 1, "#WG{idcardNum}#", 500,
                               reData);
}

const char* const kConfigDefaults =
    "{\"companyName\":\"人脸识别\",\"identifyDistance\":0,\"ttsMod\":1,\"serialPortMod\":1,\"showNameMod\":\"{name}\","
    "\"identifyScores\":80,\"saveIdentifyTime\":0,\"isReboot\":true,\"ttsModType\":2,\"ttsModContent\":\"{name}\","
    "\"displayModType\":1,\"displayModContent\":\"{name}\",\"comModType\":1,\"comModContent\":\"#WG{idcardNum}#\","
    "\"slogan\":\"\",\"intro\":\"\",\"recStrangerType\":1,\"recStrangerTimesThreshold\":\"3\","
    "\"ttsModStrangerType\":\"1\",\"ttsModStrangerContent\":\"注意陌生人\",\"multiplayerDetection\":1,\"recRank\":1,"
    "\"wg\":\"#WG{idcardNum}#\",\"delayTimeForCloseDoor\":500}";

bool setIdentifyModelDefaults(TFaceClient& c, QString& reData)
{
    return c.Offline_setIdentifyModel(2, 2, 2, 1, 1, 2, 1, 1, 3, 2, 60, reData);
}

const char* const kIdentifyModelDefaults =
    "{\"recModeFaceEnable\":2,\"recModeCardEnable\":2,\"recModeCardIntf\":2,\"recModeCardHardware\":1,"
    "\"recModeCardFaceEnable\":1,\"recModeCardFaceIntf\":2,\"recModeCardFaceHardware\":1,"
    "\"recModeIdcardFaceEnable\":1,\"recModeIdcardFaceIntf\":3,\"recModeIdcardFaceHardware\":2,"
    "\"recCardFaceValue\":60}";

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
INSTANTIATE_TEST_SUITE_P(RecognitionConfiguration, LanOperations, ::testing::ValuesIn(recognitionConfiguration()),
                         testName);

// ---- Callback registration ----

const std::vector<OpCase>& callbackRegistration()
{
    static const std::vector<OpCase> rows = {
        {"setIdentifyCallBackField",
         "setIdentifyCallBack",
         [](TFaceClient& c, QString& a, QString&) {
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
INSTANTIATE_TEST_SUITE_P(CallbackRegistration, LanOperations, ::testing::ValuesIn(callbackRegistration()), testName);

// ---- Person records ----

const char* const kPerson = "{\"id\":\"10001\",\"name\":\"张三\",\"idcardNum\":\"\"}";
const char* const kCreated = "{\"data\": {\"id\": \"10001\"}, \"msg\": \"ok\", \"success\": true}";

const std::vector<OpCase>& personRecords()
{
    static const std::vector<OpCase> rows = {
        {"personCreateMessageGuidAndData",
         "personCreate",
         [](TFaceClient& c, QString& a, QString& b) { return c.Offline_personCreate("10001", "张三", "", a, b); },
         "POST",
         "/person/create",
         {{"pass", "pw"}, {"person", kPerson}},
         nullptr,
         kCreated,
         true,
         "ok",
         "10001",
         "{\"id\":\"10001\"}"},
        {"createPersonReplyTextGuidAndData",
         "createPerson",
         [](TFaceClient& c, QString& a, QString& b) { return c.Offline_createPerson("10001", "张三", "", a, b); },
         "POST",
         "/person/createOrUpdate",
         {{"pass", "pw"}, {"person", kPerson}},
         nullptr,
         kCreated,
         true,
         "{\"data\":{\"id\":\"10001\"},\"msg\":\"ok\",\"success\":true}",
         "10001",
         "{\"id\":\"10001\"}"},
        {"createPersonNumericIdAsDigits",
         "createPerson",
         [](TFaceClient& c, QString& a, QString& b) { return c.Offline_createPerson("7", "n", "110", a, b); },
         "POST",
         "/person/createOrUpdate",
         {{"pass", "pw"}, {"person", "{\"id\":\"7\",\"name\":\"n\",\"idcardNum\":\"110\"}"}},
         nullptr,
         "{\"data\":{\"id\":10002,\"name\":\"x\"},\"success\":true}",
         true,
         "{\"data\":{\"id\":10002,\"name\":\"x\"},\"success\":true}",
         "10002",
         "{\"id\":10002,\"name\":\"x\"}"},
        {"createPersonDataWithoutIdGivesEmptyGuid",
         "createPerson",
         [](TFaceClient& c, QString& a, QString& b) { return c.Offline_createPerson("7", "n", "", a, b); },
         "POST",
         "/person/createOrUpdate",
         {{"pass", "pw"}, {"person", "{\"id\":\"7\",\"name\":\"n\",\"idcardNum\":\"\"}"}},
         nullptr,
         "{\"data\":{},\"success\":true}",
         true,
         "{\"data\":{},\"success\":true}",
         "",
         "{}"},
        {"personCreateWithoutDataIsTrueWithFault",
         "personCreate",
         [](TFaceClient& c, QString& a, QString& b) { return c.Offline_personCreate("10001", "张三", "", a, b); },
         "POST",
         "/person/create",
         {{"pass", "pw"}, {"person", kPerson}},
         nullptr,
         "{\"msg\":\"ok\",\"success\":true}",
         true,
         kDataFault},
        // A scalar `data` is no data object: neither out-parameter is written, not even `guid`.
        {"personCreateScalarDataWritesNeither",
         "personCreate",
         [](TFaceClient& c, QString& a, QString& b) { return c.Offline_personCreate("10001", "张三", "", a, b); },
         "POST",
         "/person/create",
         {{"pass", "pw"}, {"person", kPerson}},
         nullptr,
         "{\"data\":5,\"success\":true}",
         true,
         kDataFault},
        {"personCreateFailureWritesNothing",
         "personCreate",
         [](TFaceClient& c, QString& a, QString& b) { return c.Offline_personCreate("10001", "张三", "", a, b); },
         "POST",
         "/person/create",
         {{"pass", "pw"}, {"person", kPerson}},
         nullptr,
         "{\"data\":{\"id\":\"1\"},\"msg\":\"exists\",\"success\":false}",
         false,
         "exists"},
        {"personUpdateMessageOnFailure",
         "personUpdate",
         [](TFaceClient& c, QString&, QString&) { return c.Offline_personUpdate("10001", "张三", ""); },
         "POST",
         "/person/update",
         {{"pass", "pw"}, {"person", kPerson}},
         nullptr,
         "{\"msg\":\"x\",\"success\":false}",
         false,
         "x"},
        {"personUpdateWithoutMsgIsEmpty",
         "personUpdate",
         [](TFaceClient& c, QString&, QString&) { return c.Offline_personUpdate("", "", ""); },
         "POST",
         "/person/update",
         {{"pass", "pw"}, {"person", "{\"id\":\"\",\"name\":\"\",\"idcardNum\":\"\"}"}},
         nullptr,
         "{\"success\":true}",
         true,
         ""},
        {"deletePersonResultTest",
         "deletePerson",
         [](TFaceClient& c, QString&, QString&) { return c.Offline_deletePerson("10001"); },
         "POST",
         "/person/delete",
         {{"pass", "pw"}, {"id", "10001"}},
         "pass=pw&id=10001",
         "{\"result\":1}",
         true,
         "{\"result\":1}"},
        {"deletePersonIgnoresSuccess",
         "deletePerson",
         [](TFaceClient& c, QString&, QString&) { return c.Offline_deletePerson("10001"); },
         "POST",
         "/person/delete",
         {{"pass", "pw"}, {"id", "10001"}},
         nullptr,
         "{\"result\":0,\"success\":true}",
         false,
         "{\"result\":0,\"success\":true}"},
        {"deletePersonEmptyIdAndPasswordSendNothing",
         "deletePerson",
         [](TFaceClient& c, QString&, QString&) { return c.Offline_deletePerson(""); },
         "POST",
         "/person/delete",
         {},
         "",
         "{\"result\":\"1\"}",
         true,
         "{\"result\":\"1\"}",
         "keepA",
         "keepB",
         ""},
        {"findPersonQueryWithEmptyPassword",
         "findPerson",
         [](TFaceClient& c, QString& a, QString&) { return c.Offline_findPerson("10001", a); },
         "GET",
         "/person/find?pass=&id=10001",
         {},
         "",
         "{\"data\":{\"id\":\"10001\",\"name\":\"张三\"},\"success\":true}",
         true,
         "{\"data\":{\"id\":\"10001\",\"name\":\"张三\"},\"success\":true}",
         "{\"id\":\"10001\",\"name\":\"张三\"}",
         "keepB",
         ""},
        // Query values are percent-encoded so that a blank or "&" cannot change the request.
        {"findPersonIdWithBlankAndAmpersand",
         "findPerson",
         [](TFaceClient& c, QString& a, QString&) { return c.Offline_findPerson("a b&c", a); },
         "GET",
         "/person/find?pass=pw&id=a%20b%26c",
         {},
         "",
         "{\"data\":[],\"success\":true}",
         true,
         "{\"data\":[],\"success\":true}",
         "[]"},
        {"findPersonWithoutDataIsTrueWithFault",
         "findPerson",
         [](TFaceClient& c, QString& a, QString&) { return c.Offline_findPerson("10001", a); },
         "GET",
         "/person/find?pass=pw&id=10001",
         {},
         "",
         "{\"success\":true}",
         true,
         kDataFault},
    };
    return rows;
}
INSTANTIATE_TEST_SUITE_P(PersonRecords, LanOperations, ::testing::ValuesIn(personRecords()), testName);

// ---- Face records ----

const char* const kPhoto = "/9j/4A+B=\r\nCD==";
const char* const kFaceReply = "{\"data\": \"G\", \"msg\": \"M\", \"success\": true}";

const std::vector<OpCase>& faceRecords()
{
    static const std::vector<OpCase> rows = {
        {"faceCreateEasyWayTrue",
         "faceCreate",
         [](TFaceClient& c, QString& a, QString& b) { return c.Offline_faceCreate("10001", "f1", kPhoto, a, b, true); },
         "POST",
         "/face/create",
         {{"pass", "pw"}, {"personId", "10001"}, {"faceId", "f1"}, {"imgBase64", kPhoto}, {"isEasyWay", "-1"}},
         nullptr,
         kFaceReply,
         true,
         "M",
         "G",
         "G"},
        {"faceCreateEasyWayFalse",
         "faceCreate",
         [](TFaceClient& c, QString& a, QString& b) { return c.Offline_faceCreate("10001", "f1", "AB", a, b, false); },
         "POST",
         "/face/create",
         {{"pass", "pw"}, {"personId", "10001"}, {"faceId", "f1"}, {"imgBase64", "AB"}, {"isEasyWay", "0"}},
         "pass=pw&personId=10001&faceId=f1&imgBase64=AB&isEasyWay=0",
         "{\"msg\":\"no\",\"success\":false}",
         false,
         "no"},
        {"faceCreateEmptyFieldsDropped",
         "faceCreate",
         [](TFaceClient& c, QString& a, QString& b) { return c.Offline_faceCreate("10001", "", "", a, b, true); },
         "POST",
         "/face/create",
         {{"pass", "pw"}, {"personId", "10001"}, {"isEasyWay", "-1"}},
         nullptr,
         "{\"success\":true}",
         true,
         "",
         "",
         ""},
        {"createFaceUsesTheResultTest",
         "createFace",
         [](TFaceClient& c, QString& a, QString& b) { return c.Offline_createFace("10001", "f1", kPhoto, a, b); },
         "POST",
         "/face/createOrUpdate",
         {{"pass", "pw"}, {"personId", "10001"}, {"faceId", "f1"}, {"imgBase64", kPhoto}},
         "pass=pw&personId=10001&faceId=f1&imgBase64=%2F9j%2F4A%2BB%3D%0D%0ACD%3D%3D",
         kFaceReply,
         false,
         "{\"data\":\"G\",\"msg\":\"M\",\"success\":true}"},
        {"createFaceObjectDataInBoth",
         "createFace",
         [](TFaceClient& c, QString& a, QString& b) { return c.Offline_createFace("10001", "10001", "AB", a, b); },
         "POST",
         "/face/createOrUpdate",
         {{"pass", "pw"}, {"personId", "10001"}, {"faceId", "10001"}, {"imgBase64", "AB"}},
         nullptr,
         "{\"data\": {\"faceId\": \"10001\"}, \"result\": 1}",
         true,
         "{\"data\":{\"faceId\":\"10001\"},\"result\":1}",
         "{\"faceId\":\"10001\"}",
         "{\"faceId\":\"10001\"}"},
        {"faceUpdateMessage",
         "faceUpdate",
         [](TFaceClient& c, QString&, QString&) { return c.Offline_faceUpdate("10001", "f1", kPhoto, true); },
         "POST",
         "/face/update",
         {{"pass", "pw"}, {"personId", "10001"}, {"faceId", "f1"}, {"imgBase64", kPhoto}, {"isEasyWay", "-1"}},
         nullptr,
         "{\"data\":\"x\",\"msg\":\"done\",\"success\":true}",
         true,
         "done"},
        {"deleteFaceFieldIsFaceIdAndSuccessIsNotEnough",
         "deleteFace",
         [](TFaceClient& c, QString&, QString&) { return c.Offline_deleteFace("f1"); },
         "POST",
         "/face/delete",
         {{"pass", "pw"}, {"faceId", "f1"}},
         "pass=pw&faceId=f1",
         "{\"success\":true}",
         false,
         "{\"success\":true}"},
        {"deleteFaceResultOne",
         "deleteFace",
         [](TFaceClient& c, QString&, QString&) { return c.Offline_deleteFace("f1"); },
         "POST",
         "/face/delete",
         {{"pass", "pw"}, {"faceId", "f1"}},
         nullptr,
         "{\"result\":1.4}",
         true,
         "{\"result\":1.4}"},
        {"findFaceIsAFormPostWithArrayData",
         "findFace",
         [](TFaceClient& c, QString& a, QString&) { return c.Offline_findFace("10001", a); },
         "POST",
         "/face/find",
         {{"pass", "pw"}, {"personId", "10001"}},
         "pass=pw&personId=10001",
         "{\"data\": [{\"faceId\": \"f1\", \"path\": \"ftp://h/f1.jpg\", \"personId\": \"10001\"}], \"success\": true}",
         true,
         "{\"data\":[{\"faceId\":\"f1\",\"path\":\"ftp://h/f1.jpg\",\"personId\":\"10001\"}],\"success\":true}",
         "[{\"faceId\":\"f1\",\"path\":\"ftp://h/f1.jpg\",\"personId\":\"10001\"}]"},
        {"findFaceWithoutDataIsEmptyText",
         "findFace",
         [](TFaceClient& c, QString& a, QString&) { return c.Offline_findFace("10001", a); },
         "POST",
         "/face/find",
         {{"pass", "pw"}, {"personId", "10001"}},
         nullptr,
         "{\"success\":true}",
         true,
         "{\"success\":true}",
         ""},
        {"clearFace",
         "ClearFace",
         [](TFaceClient& c, QString&, QString&) { return c.Offline_ClearFace("10001"); },
         "POST",
         "/face/deletePerson",
         {{"pass", "pw"}, {"personId", "10001"}},
         nullptr,
         "{\"data\":\"x\",\"success\":true}",
         true,
         "{\"data\":\"x\",\"success\":true}"},
        {"takeimgFace",
         "takeimgFace",
         [](TFaceClient& c, QString&, QString&) { return c.Offline_takeimgFace("10001"); },
         "POST",
         "/face/takeImg",
         {{"pass", "pw"}, {"personId", "10001"}},
         nullptr,
         "{\"data\":\"x\",\"success\":true}",
         true,
         "{\"data\":\"x\",\"success\":true}"},
        {"icCardRegist",
         "icCardRegist",
         [](TFaceClient& c, QString& a, QString&) { return c.Offline_icCardRegist("10001", a); },
         "POST",
         "/face/icCardRegist",
         {{"pass", "pw"}, {"personId", "10001"}},
         nullptr,
         "{\"data\":\"card 1\",\"success\":true}",
         true,
         "{\"data\":\"card 1\",\"success\":true}",
         "card 1"},
    };
    return rows;
}
INSTANTIATE_TEST_SUITE_P(FaceRecords, LanOperations, ::testing::ValuesIn(faceRecords()), testName);

// ---- Access permissions ----

const std::vector<OpCase>& accessPermissions()
{
    static const std::vector<OpCase> rows = {
        {"createPasstimeFirstWindowOnly",
         "createPasstime",
         [](TFaceClient& c, QString&, QString&) {
             return c.Offline_createPasstime("10001", "00:00:00,23:59:59", "", "");
         },
         "POST",
         "/person/createPasstime",
         {{"pass", "pw"}, {"passtime", "{\"personId\":\"10001\",\"passtime\":\"00:00:00,23:59:59\"}"}},
         nullptr,
         "{\"result\":1}",
         true,
         "{\"result\":1}"},
        {"createPasstimeAllThree",
         "createPasstime",
         [](TFaceClient& c, QString&, QString&) {
             return c.Offline_createPasstime("10001", "00:00:00,08:00:00", "12:00:00,13:00:00", "18:00:00,23:59:59");
         },
         "POST",
         "/person/createPasstime",
         {{"pass", "pw"},
          {"passtime",
           "{\"personId\":\"10001\",\"passtime\":"
           "\"00:00:00,08:00:00,12:00:00,13:00:00,18:00:00,23:59:59\"}"}},
         nullptr,
         "{\"result\":\"1\"}",
         true,
         "{\"result\":\"1\"}"},
        {"createPasstimeEmptyFirstIsKept",
         "createPasstime",
         [](TFaceClient& c, QString&, QString&) {
             return c.Offline_createPasstime("10001", "", "08:00:00,12:00:00", "");
         },
         "POST",
         "/person/createPasstime",
         {{"pass", "pw"}, {"passtime", "{\"personId\":\"10001\",\"passtime\":\",08:00:00,12:00:00\"}"}},
         nullptr,
         "{\"result\":1}",
         true,
         "{\"result\":1}"},
        {"createPasstimeEmptySecondIsSkipped",
         "createPasstime",
         [](TFaceClient& c, QString&, QString&) { return c.Offline_createPasstime("10001", "a,b", "", "c,d"); },
         "POST",
         "/person/createPasstime",
         {{"pass", "pw"}, {"passtime", "{\"personId\":\"10001\",\"passtime\":\"a,b,c,d\"}"}},
         nullptr,
         "{\"result\":1}",
         true,
         "{\"result\":1}"},
        {"createPasstimeSuccessIsNotEnough",
         "createPasstime",
         [](TFaceClient& c, QString&, QString&) { return c.Offline_createPasstime("", "", "", ""); },
         "POST",
         "/person/createPasstime",
         {{"pass", "pw"}, {"passtime", "{\"personId\":\"\",\"passtime\":\"\"}"}},
         nullptr,
         "{\"success\":true}",
         false,
         "{\"success\":true}"},
        {"deletePasstime",
         "deletePasstime",
         [](TFaceClient& c, QString&, QString&) { return c.Offline_deletePasstime("10001"); },
         "POST",
         "/person/deletePasstime",
         {{"pass", "pw"}, {"personId", "10001"}},
         "pass=pw&personId=10001",
         "{\"result\":true}",
         true,
         "{\"result\":true}"},
        {"createPermissionsWithTime",
         "createPermissions",
         [](TFaceClient& c, QString&, QString&) { return c.Offline_createPermissions("10001", "2030-01-01 00:00:00"); },
         "POST",
         "/person/permissionsCreate",
         {{"pass", "pw"}, {"personId", "10001"}, {"time", "2030-01-01 00:00:00"}},
         "pass=pw&personId=10001&time=2030-01-01+00%3A00%3A00",
         "{\"result\":1}",
         true,
         "{\"result\":1}"},
        {"createPermissionsEmptyTimeDropped",
         "createPermissions",
         [](TFaceClient& c, QString&, QString&) { return c.Offline_createPermissions("10001", ""); },
         "POST",
         "/person/permissionsCreate",
         {{"pass", "pw"}, {"personId", "10001"}},
         "pass=pw&personId=10001",
         "{\"result\":2}",
         false,
         "{\"result\":2}"},
        {"deletePermissionsSuccessIsNotEnough",
         "deletePermissions",
         [](TFaceClient& c, QString&, QString&) { return c.Offline_deletePermissions("10001"); },
         "POST",
         "/person/permissionsDelete",
         {{"pass", "pw"}, {"personId", "10001"}},
         nullptr,
         "{\"success\":true}",
         false,
         "{\"success\":true}"},
        {"deletePermissionsResultOne",
         "deletePermissions",
         [](TFaceClient& c, QString&, QString&) { return c.Offline_deletePermissions("10001"); },
         "POST",
         "/person/permissionsDelete",
         {{"pass", "pw"}, {"personId", "10001"}},
         nullptr,
         "{\"result\":1}",
         true,
         "{\"result\":1}"},
    };
    return rows;
}
INSTANTIATE_TEST_SUITE_P(AccessPermissions, LanOperations, ::testing::ValuesIn(accessPermissions()), testName);

// ---- Recognition records ----

const char* const kPage =
    "{\"data\": {\"pageInfo\": {\"index\": 0, \"length\": 20, \"size\": 1, \"total\": 1}, \"records\": "
    "[{\"path\": \"ftp://h/a/p.jpg\", \"personId\": \"10001\", \"state\": 1, \"time\": 1546272000000, "
    "\"type\": \"face_0\"}]}, \"success\": true}";
const char* const kPageData =
    "{\"pageInfo\":{\"index\":0,\"length\":20,\"size\":1,\"total\":1},\"records\":[{\"path\":\"ftp://h/a/p.jpg\","
    "\"personId\":\"10001\",\"state\":1,\"time\":1546272000000,\"type\":\"face_0\"}]}";

const std::vector<OpCase>& recognitionRecords()
{
    static const std::vector<OpCase> rows = {
        {"findRecordsQuery",
         "findRecords",
         [](TFaceClient& c, QString& a, QString&) { return c.Offline_findRecords("10001", 20, 0, "0", "0", a); },
         "GET",
         "/findRecords?pass=pw&personId=10001&length=20&index=0&startTime=0&endTime=0",
         {},
         "",
         kPage,
         true,
         "~\"records\"",
         kPageData},
        {"findICRecordsEmptyTimesStay",
         "findICRecords",
         [](TFaceClient& c, QString& a, QString&) { return c.Offline_findICRecords("", -1, 3, "", "", a); },
         "GET",
         "/findICRecords?pass=pw&personId=&length=-1&index=3&startTime=&endTime=",
         {},
         "",
         "{\"data\":{},\"success\":true}",
         true,
         "{\"data\":{},\"success\":true}",
         "{}"},
        {"findRecordsTimeWithABlank",
         "findRecords",
         [](TFaceClient& c, QString& a, QString&) {
             return c.Offline_findRecords("10001", 20, 0, "2024-01-01 00:00:00", "2024-01-02 00:00:00", a);
         },
         "GET",
         "/findRecords?pass=pw&personId=10001&length=20&index=0&startTime=2024-01-01%2000%3A00%3A00"
         "&endTime=2024-01-02%2000%3A00%3A00",
         {},
         "",
         "{\"success\":false}",
         false,
         "{\"success\":false}"},
        {"findRecordsWithoutDataIsTrueWithFault",
         "findRecords",
         [](TFaceClient& c, QString& a, QString&) { return c.Offline_findRecords("10001", 20, 0, "0", "0", a); },
         "GET",
         "/findRecords?pass=pw&personId=10001&length=20&index=0&startTime=0&endTime=0",
         {},
         "",
         "{\"success\":true}",
         true,
         kDataFault},
        {"findICRecordsTextDataIsTrueWithFault",
         "findICRecords",
         [](TFaceClient& c, QString& a, QString&) { return c.Offline_findICRecords("10001", 20, 0, "0", "0", a); },
         "GET",
         "/findICRecords?pass=pw&personId=10001&length=20&index=0&startTime=0&endTime=0",
         {},
         "",
         "{\"data\":\"none\",\"success\":true}",
         true,
         kDataFault},
        {"deleteRecordsEmptyTimeAndNoData",
         "deleteRecords",
         [](TFaceClient& c, QString& a, QString&) { return c.Offline_deleteRecords("", a); },
         "POST",
         "/deleteRecords",
         {{"pass", "pw"}},
         "pass=pw",
         "{\"success\":true}",
         true,
         "{\"success\":true}",
         ""},
        {"deleteRecordsTimePassedThrough",
         "deleteRecords",
         [](TFaceClient& c, QString& a, QString&) { return c.Offline_deleteRecords("2024-01-01 00:00:00", a); },
         "POST",
         "/deleteRecords",
         {{"pass", "pw"}, {"time", "2024-01-01 00:00:00"}},
         nullptr,
         "{\"data\":12,\"success\":true}",
         true,
         "{\"data\":12,\"success\":true}",
         "12"},
        {"deleteRecordsByUnixTimeThirteenDigits",
         "deleteRecordsByUnixTime",
         [](TFaceClient& c, QString& a, QString&) { return c.Offline_deleteRecordsByUnixTime(1546272000000, a); },
         "POST",
         "/deleteRecordsByUnixTime",
         {{"pass", "pw"}, {"unixTime", "1546272000000"}},
         "pass=pw&unixTime=1546272000000",
         "{\"data\":\"\",\"success\":true}",
         true,
         "{\"data\":\"\",\"success\":true}",
         ""},
        {"deleteRecordsByUnixTimeNegative",
         "deleteRecordsByUnixTime",
         [](TFaceClient& c, QString& a, QString&) { return c.Offline_deleteRecordsByUnixTime(-5, a); },
         "POST",
         "/deleteRecordsByUnixTime",
         {{"pass", "pw"}, {"unixTime", "-5"}},
         "pass=pw&unixTime=-5",
         "{\"success\":false}",
         false,
         "{\"success\":false}"},
    };
    return rows;
}
INSTANTIATE_TEST_SUITE_P(RecognitionRecords, LanOperations, ::testing::ValuesIn(recognitionRecords()), testName);

}  // namespace

// Every LAN operation outside device control (tested beside the exchange) has rows above.
TEST(LanOperationTables, CoverEveryOperationOfTheirGroups)
{
    const std::set<std::string> elsewhere = {"openDoor", "restartDevice", "reset",
                                             "SetTime",  "getDeviceKey",  "setPassword"};
    std::set<std::string> covered;
    for (const auto* table : {&networkAndDisplay(), &recognitionConfiguration(), &callbackRegistration(),
                              &personRecords(), &faceRecords(), &accessPermissions(), &recognitionRecords()})
        for (const OpCase& row : *table)
            covered.insert(row.op);
    for (const LanOperation& op : lanOperations()) {
        const std::string name = s(op.name);
        EXPECT_TRUE(covered.count(name) || elsewhere.count(name)) << name << " has no row";
        covered.erase(name);
    }
    EXPECT_TRUE(covered.empty()) << "rows name an unknown operation: " << *covered.begin();
}

// The catalog behind miravelctl names each parameter as the client does, with its type, in order.
TEST(LanOperationTables, CatalogParametersMatchTheClientsSignatures)
{
    auto signature = [](const char* name) {
        const OperationEntry* entry = findOperation(QString::fromLatin1(name));
        if (!entry)
            return std::string("missing");
        std::string text;
        for (const ParamSpec& p : entry->params) {
            static const char* const kinds[] = {"text", "int32", "int64", "uint16", "byte", "bool", "out", "ipv4"};
            text += (text.empty() ? "" : " ") + s(p.name) + ":" + kinds[static_cast<int>(p.kind)];
        }
        return text;
    };
    const std::pair<const char*, const char*> cases[] = {
        {"setNetInfo", "isDHCPMod:int32 ip:ipv4 geteway:ipv4 subnetMask:ipv4 DNS:ipv4 reData:out"},
        {"setWifi", "ssId:text pwd:text isDHCPMod:int32 ip:ipv4 gateway:ipv4 dns:ipv4"},
        {"setScreenOrt", "orientation:int32 reData:out"},
        {"setScreenMode", "screenMode:int32"},
        {"setBigScreenInfo", "info:text"},
        {"setActScreenImg", "imgBase64:text"},
        {"changeLogo", "imgBase64:text"},
        {"setConfig",
         "config:text companyName:text identifyDistance:int32 ttsMod:int32 serialPortMod:int32 showNameMod:text "
         "identifyScores:int32 saveIdentifyTime:int32 isReboot:bool ttsModType:int32 ttsModContent:text "
         "displayModType:int32 displayModContent:text comModType:int32 comModContent:text slogan:text intro:text "
         "recStrangerType:int32 recStrangerTimesThreshold:text ttsModStrangerType:text ttsModStrangerContent:text "
         "multiplayerDetection:int32 recRank:int32 wg:text delayTimeForCloseDoor:int32 reData:out"},
        {"setIdentifyModel",
         "recModeFaceEnable:int32 recModeCardEnable:int32 recModeCardIntf:int32 recModeCardHardware:int32 "
         "recModeCardFaceEnable:int32 recModeCardFaceIntf:int32 recModeCardFaceHardware:int32 "
         "recModeIdcardFaceEnable:int32 recModeIdcardFaceIntf:int32 recModeIdcardFaceHardware:int32 "
         "recCardFaceValue:int32 reData:out"},
        {"setIdentifyCallBack", "callbackUrl:text reData:out"},
        {"setDeviceHeartBeat", "url:text redata:out"},
        {"setImgRegCallBack", "url:text redata:out"},
        {"personCreate", "id:text name:text idcardNum:text guid:out reData:out"},
        {"createPerson", "id:text name:text idcardNum:text guid:out reData:out"},
        {"personUpdate", "id:text name:text idcardNum:text"},
        {"deletePerson", "id:text"},
        {"findPerson", "id:text reData:out"},
        {"faceCreate", "personId:text faceId:text imgBase64:text faceGuid:out reData:out isEasyWay:bool"},
        {"createFace", "personId:text faceId:text imgBase64:text faceGuid:out reData:out"},
        {"faceUpdate", "personId:text faceId:text imgBase64:text isEasyWay:bool"},
        {"deleteFace", "faceid:text"},
        {"findFace", "personId:text reData:out"},
        {"ClearFace", "personId:text"},
        {"takeimgFace", "personId:text"},
        {"icCardRegist", "personId:text reData:out"},
        {"createPasstime", "personId:text passtime1:text passtime2:text passtime3:text"},
        {"deletePasstime", "personId:text"},
        {"createPermissions", "personId:text time:text"},
        {"deletePermissions", "personId:text"},
        {"findRecords", "persongId:text length:int32 index:int32 startTime:text endTime:text reData:out"},
        {"findICRecords", "persongId:text length:int32 index:int32 startTime:text endTime:text reData:out"},
        {"deleteRecords", "time:text reData:out"},
        {"deleteRecordsByUnixTime", "unixTime:int64 reData:out"},
        {"DownloadImg", "ftpUrl:text ASourceFile:text ADestFile:text"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(signature(name), expected) << name;
}

TEST(LanOperationTables, SetConfigIgnoresItsFirstArgument)
{
    ScriptedPeer peer(kTerminal, 8090);
    TFaceClient client;
    client.Offline_initialize(QString::fromLatin1(kTerminal), QStringLiteral("pw"));
    QString reData;
    setConfigDefaults(client, reData);
    setConfigDefaults(client, reData, QStringLiteral("{\"companyName\":\"other\"}"));
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, requests[1].body);
}

// The catalog entries run the same exchange as the typed methods: a row through both sends the same request.
TEST(LanOperationTables, CatalogEntryAndTypedMethodSendTheSameRequest)
{
    ScriptedPeer peer(kTerminal, 8090);
    TFaceClient client;
    client.Offline_initialize(QString::fromLatin1(kTerminal), QStringLiteral("pw"));
    QString guid;
    QString reData;
    client.Offline_faceCreate("10001", "f1", kPhoto, guid, reData, true);
    const OperationEntry* entry = findOperation(QStringLiteral("faceCreate"));
    ASSERT_NE(entry, nullptr);
    entry->invoke(client, {QString("10001"), QString("f1"), QString(kPhoto), true}, {&guid, &reData});
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, requests[1].target);
    EXPECT_EQ(requests[0].body, requests[1].body);
}

namespace {

// The kind each typed method's parameter type stands for.
template <typename T> ParamKind kindOf()
{
    if constexpr (std::is_same_v<T, const QString&>)
        return ParamKind::Text;
    else if constexpr (std::is_same_v<T, QString&>)
        return ParamKind::OutText;
    else if constexpr (std::is_same_v<T, int>)
        return ParamKind::Int32;
    else if constexpr (std::is_same_v<T, qint64>)
        return ParamKind::Int64;
    else if constexpr (std::is_same_v<T, quint16>)
        return ParamKind::UInt16;
    else if constexpr (std::is_same_v<T, quint8>)
        return ParamKind::Byte;
    else {
        static_assert(std::is_same_v<T, bool>, "a parameter type without a kind");
        return ParamKind::Bool;
    }
}

template <typename... A> std::vector<ParamKind> kindsOf(bool (TFaceClient::*)(A...))
{
    return {kindOf<A>()...};
}

std::vector<ParamKind> kindsOf(const std::vector<ParamSpec>& params)
{
    std::vector<ParamKind> kinds;
    // An address parameter is text to the typed method; only the catalog's reading checks its form.
    for (const ParamSpec& param : params)
        kinds.push_back(param.kind == ParamKind::Ipv4 ? ParamKind::Text : param.kind);
    return kinds;
}

}  // namespace

// Each table row's parameter kinds are those of the typed method that runs it, in order.
TEST(LanOperationTables, RowKindsAreTheTypedMethodsParameterTypes)
{
    const std::pair<const LanOperation*, std::vector<ParamKind>> rows[] = {
        {&LanOps::openDoor, kindsOf(&TFaceClient::Offline_openDoor)},
        {&LanOps::reset, kindsOf(&TFaceClient::Offline_reset)},
        {&LanOps::setPassword, kindsOf(&TFaceClient::Offline_setPassword)},
        {&LanOps::setNetInfo, kindsOf(&TFaceClient::Offline_setNetInfo)},
        {&LanOps::setWifi, kindsOf(&TFaceClient::Offline_setWifi)},
        {&LanOps::setScreenOrt, kindsOf(&TFaceClient::Offline_setScreenOrt)},
        {&LanOps::setConfig, kindsOf(&TFaceClient::Offline_setConfig)},
        {&LanOps::setIdentifyModel, kindsOf(&TFaceClient::Offline_setIdentifyModel)},
        {&LanOps::setDeviceHeartBeat, kindsOf(&TFaceClient::Offline_setDeviceHeartBeat)},
        {&LanOps::personCreate, kindsOf(&TFaceClient::Offline_personCreate)},
        {&LanOps::personUpdate, kindsOf(&TFaceClient::Offline_personUpdate)},
        {&LanOps::faceCreate, kindsOf(&TFaceClient::Offline_faceCreate)},
        {&LanOps::faceUpdate, kindsOf(&TFaceClient::Offline_faceUpdate)},
        {&LanOps::createPasstime, kindsOf(&TFaceClient::Offline_createPasstime)},
        {&LanOps::findRecords, kindsOf(&TFaceClient::Offline_findRecords)},
        {&LanOps::deleteRecordsByUnixTime, kindsOf(&TFaceClient::Offline_deleteRecordsByUnixTime)},
    };
    for (const auto& [op, kinds] : rows)
        EXPECT_EQ(kindsOf(op->params), kinds) << s(op->name);
    EXPECT_EQ(kindsOf(findCloudOperation("SetDevSetting")->params),
              (std::vector<ParamKind>{ParamKind::Text, ParamKind::UInt16, ParamKind::Text, ParamKind::UInt16,
                                      ParamKind::Text, ParamKind::UInt16, ParamKind::Text, ParamKind::UInt16,
                                      ParamKind::UInt16, ParamKind::UInt16}));
    EXPECT_EQ(kindsOf(findCloudOperation("SetDevSetting")->params), kindsOf(&TFaceClient::SetDevSetting));
    EXPECT_EQ(kindsOf(findCloudOperation("CreatePhoto")->params), kindsOf(&TFaceClient::CreatePhoto));
    EXPECT_EQ(findLanOperation("CreatePhoto"), nullptr);
}

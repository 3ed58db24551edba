/*
 * Plays each table row against a scripted terminal: the fixture sets up the peer, the test queues
 * the reply, makes the row's call and compares the recorded request, the result, the message and
 * the out-parameters. Two helpers decode the form body so that fields can be compared by value
 * before the exact bytes are. The remaining tests hold the tables, the operation lists, the
 * catalog and the client's method signatures against one another, so that an operation changed in
 * one place shows up in the others.
 */
#include "client/CloudOperation.h"
#include "client/FaceClient.h"
#include "client/LanOperation.h"
#include "client/OperationCatalog.h"
#include "tests/client/LanOperationCases.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/TestTexts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <set>

// Every LAN operation of the network, configuration, callback, person, face, permission and record groups,
// one table per group, checked on the wire against a scripted terminal.
namespace {

// Reverses form encoding byte by byte, so %E6%AC%A2 turns back into the three UTF-8 bytes of 欢. A
// percent sign without two characters after it is copied as it stands; one followed by no hex
// number, such as %zz, makes std::stoi throw, which fails the test.
std::string formDecode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            // Together with the loop's own step this passes all three characters of the escape.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Splits before decoding, so an encoded %26 or %3D inside a value cannot be taken for a separator.
// Order and repeated names are kept, because the rows fix both.
Pairs decodeBody(const std::string& body)
{
    Pairs pairs;
    // Without this return an empty body would yield one pair of empty texts and never match a row
    // that expects no fields.
    if (body.empty())
        return pairs;
    size_t start = 0;
    for (;;) {
        const size_t end = body.find('&', start);
        const std::string pair = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const size_t eq = pair.find('=');
        // For a pair without an equals sign eq is npos, so the first substr takes the whole text
        // as the name and the value stays empty: pass=pw&x gives (pass, pw) and (x, nothing).
        pairs.emplace_back(formDecode(pair.substr(0, eq)),
                           eq == std::string::npos ? std::string() : formDecode(pair.substr(eq + 1)));
        if (end == std::string::npos)
            return pairs;
        // After a trailing ampersand start equals the body's length, which substr allows; the
        // result is an extra empty pair that the field count then exposes.
        start = end + 1;
    }
}

// JSON objects are equal when their members are, types included: "3" is not 3, true is not 1.
void expectSameFields(const Pairs& actual, const Pairs& expected)
{
    // The loop indexes both lists by the same i, so unequal lengths must stop here. An ASSERT
    // leaves only this helper; the calling test goes on with its other checks.
    ASSERT_EQ(actual.size(), expected.size()) << "fields differ";
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].first, expected[i].first);
        // The expectation, not the received value, chooses the comparison. front() is undefined on
        // an empty string, hence the test before it.
        if (!expected[i].second.empty() && expected[i].second.front() == '{') {
            QJsonParseError error{};
            const QJsonDocument got = QJsonDocument::fromJson(QByteArray::fromStdString(actual[i].second), &error);
            ASSERT_EQ(error.error, QJsonParseError::NoError) << actual[i].second;
            const QJsonDocument want = QJsonDocument::fromJson(QByteArray::fromStdString(expected[i].second));
            // object() gives an empty object for anything that is not one, so a mistyped
            // expectation could otherwise match a wrong value unnoticed.
            ASSERT_TRUE(want.isObject()) << "bad expectation " << expected[i].second;
            EXPECT_EQ(got.object(), want.object()) << actual[i].first << " = " << actual[i].second;
            // Compact: no blank between tokens (the values of the rows hold none either).
            EXPECT_EQ(actual[i].second.find(": "), std::string::npos) << actual[i].second;
        } else {
            EXPECT_EQ(actual[i].second, expected[i].second) << actual[i].first;
        }
    }
}

// GoogleTest builds a new fixture for each row, so each starts with a fresh peer and the request
// count of one row cannot affect the next.
class LanOperations : public ::testing::TestWithParam<OpCase> {
protected:
    // The client is given an address but no port, so 8090 has to be the port it dials by itself.
    void SetUp() override { peer = std::make_unique<ScriptedPeer>(kTerminal, 8090); }
    std::unique_ptr<ScriptedPeer> peer;
};

TEST_P(LanOperations, SendTheirRequestAndJudgeTheReplyAsDescribed)
{
    const OpCase& c = GetParam();
    TFaceClient client;
    client.Offline_initialize(QString::fromLatin1(kTerminal), QString::fromUtf8(c.password));
    // Must come before the call, which returns its verdict only after the terminal has answered.
    peer->queueJson(c.reply);
    QString a = "keepA";
    QString b = "keepB";
    EXPECT_EQ(c.call(client, a, b), c.outcome);

    // Exactly one request also rules out silent retries or a login beforehand. It is an ASSERT
    // because lastRequest() needs a request to return.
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
    // For kDataFault, "~data", the message need only contain data; the mark itself is skipped by
    // the + 1.
    if (c.rltMsg[0] == '~') {
        EXPECT_NE(message.find(c.rltMsg + 1), std::string::npos) << message;
    } else {
        EXPECT_EQ(message, c.rltMsg);
    }
    EXPECT_EQ(s(a), c.outA);
    EXPECT_EQ(s(b), c.outB);
}

// GoogleTest accepts only letters, digits and underscores here, and each name once per table. A
// row can then be picked out by a filter ending in /setNetInfoFailure, for instance.
std::string testName(const ::testing::TestParamInfo<OpCase>& info)
{
    return info.param.name;
}

// A new table needs a line here as well as a place in the coverage test below. That test only
// reads the rows, so a table named there alone would count as covered without being run.
INSTANTIATE_TEST_SUITE_P(NetworkAndDisplay, LanOperations, ::testing::ValuesIn(networkAndDisplay()), testName);
INSTANTIATE_TEST_SUITE_P(RecognitionConfiguration, LanOperations, ::testing::ValuesIn(recognitionConfiguration()),
                         testName);
INSTANTIATE_TEST_SUITE_P(CallbackRegistration, LanOperations, ::testing::ValuesIn(callbackRegistration()), testName);
INSTANTIATE_TEST_SUITE_P(PersonRecords, LanOperations, ::testing::ValuesIn(personRecords()), testName);
INSTANTIATE_TEST_SUITE_P(FaceRecords, LanOperations, ::testing::ValuesIn(faceRecords()), testName);
INSTANTIATE_TEST_SUITE_P(AccessPermissions, LanOperations, ::testing::ValuesIn(accessPermissions()), testName);
INSTANTIATE_TEST_SUITE_P(RecognitionRecords, LanOperations, ::testing::ValuesIn(recognitionRecords()), testName);

}  // namespace

// Every LAN operation outside device control (tested beside the exchange) has rows above.
TEST(LanOperationTables, CoverEveryOperationOfTheirGroups)
{
    const std::set<std::string> elsewhere = {"openDoor", "restartDevice", "reset",
                                             "SetTime",  "getDeviceKey",  "setPassword"};
    // A set, because an operation usually has several rows and counts once.
    std::set<std::string> covered;
    for (const auto* table : {&networkAndDisplay(), &recognitionConfiguration(), &callbackRegistration(),
                              &personRecords(), &faceRecords(), &accessPermissions(), &recognitionRecords()})
        for (const OpCase& row : *table)
            covered.insert(row.op);
    for (const LanOperation& op : lanOperations()) {
        const std::string name = s(op.name);
        EXPECT_TRUE(covered.count(name) || elsewhere.count(name)) << name << " has no row";
        // Crossing off each known name leaves only names that no operation bears, which the last
        // check reports. A name listed twice by lanOperations() would fail at its second turn.
        covered.erase(name);
    }
    // The message is built only on failure, when the set has an element, so begin() is not
    // dereferenced on an empty set.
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
            // Indexed by the numeric value of ParamKind, so the texts must follow the order of
            // that enum and a new kind needs its text at the same position.
            static const char* const kinds[] = {"text", "int32", "int64", "uint16", "byte", "bool", "out", "ipv4"};
            text += (text.empty() ? "" : " ") + s(p.name) + ":" + kinds[static_cast<int>(p.kind)];
        }
        return text;
    };
    // The spellings are compared exactly, including geteway, persongId and the redata of two
    // callbacks, so renaming a parameter in the catalog fails here.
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
    // The JSON passed first names a different company. Equal bodies therefore show that the name
    // still comes from the second argument. The replies do not matter here, so none is queued and
    // the results are not read.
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
    // Inputs and outputs go in separate lists, each in its own order. The typed call above has
    // both out-parameters before the final true, whereas here true directly follows the picture.
    // kPhoto contains a slash, a plus, equals signs and a line break, so the escaping is compared
    // too.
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
    // The match is on the exact type, references included: const QString& is an input and QString&
    // an output. Stripping the reference or const would merge the two.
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

// Deduces the parameter types from the method pointer and expands them left to right, so the
// result keeps their order. Nothing is called, and a method without parameters gives an empty
// list. A const or overloaded method would not deduce.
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
    // Comparing kinds in order catches a row whose parameters were added, dropped or swapped
    // against the method, provided the kinds differ; the names are left to the signature test
    // above.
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
    // Spelled out by hand once, so that kindOf is not the only measure: the next line compares the
    // same parameters with those deduced from the method.
    EXPECT_EQ(kindsOf(findCloudOperation("SetDevSetting")->params),
              (std::vector<ParamKind>{ParamKind::Text, ParamKind::UInt16, ParamKind::Text, ParamKind::UInt16,
                                      ParamKind::Text, ParamKind::UInt16, ParamKind::Text, ParamKind::UInt16,
                                      ParamKind::UInt16, ParamKind::UInt16}));
    EXPECT_EQ(kindsOf(findCloudOperation("SetDevSetting")->params), kindsOf(&TFaceClient::SetDevSetting));
    EXPECT_EQ(kindsOf(findCloudOperation("CreatePhoto")->params), kindsOf(&TFaceClient::CreatePhoto));
    // A cloud operation must not be found by the LAN lookup.
    EXPECT_EQ(findLanOperation("CreatePhoto"), nullptr);
}

#pragma once

#include "client/FaceClient.h"

#include <QString>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// The rows of the LAN operation tables: one table per group of operations, checked on the wire against a
// scripted terminal by LanOperationsTest.cpp.

inline constexpr const char* kTerminal = "127.0.0.10";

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

inline void PrintTo(const OpCase& c, std::ostream* os)
{
    *os << c.name;
}

// The text of a `data` member that cannot be read as JSON.
inline constexpr const char* kDataFault = "~data";
// A face picture's base64 as the rows send it.
inline constexpr const char* kPhoto = "/9j/4A+B=\r\nCD==";

bool setConfigDefaults(TFaceClient& c, QString& reData, const QString& first = QString(),
                       const QString& companyName = QStringLiteral("人脸识别"));

const std::vector<OpCase>& networkAndDisplay();
const std::vector<OpCase>& recognitionConfiguration();
const std::vector<OpCase>& callbackRegistration();
const std::vector<OpCase>& personRecords();
const std::vector<OpCase>& faceRecords();
const std::vector<OpCase>& accessPermissions();
const std::vector<OpCase>& recognitionRecords();

/*
 * Turns an acceptance check's code and values into the sentences people read. A static table maps
 * each pair of check and code to a detail and a hint, each in a Chinese source form and an English
 * form. detail() and hint() each look up the row on their own, pick one form by language and then
 * put the check's values into its numbered placeholders. No state changes between calls, so they
 * may come in any order. The wording relies on the code that fills the check: it must supply the
 * values in the order the row numbers them.
 */
#include "history/AcceptanceTexts.h"

#include <iterator>

namespace {

// One finding of one check: its detail and hint, each as the catalogue's source text and its English form for
// the command line, which loads no catalogue. Details read the same in both; a hint in the catalogue names the
// window's actions (translated for an English window), its command-line form the commands.
struct Finding {
    // Empty means the row fits any check that reports this code.
    const char* check;
    // Unique only together with the check: "none" stands under serial, callbacks and events, each
    // with its own wording.
    const char* code;
    // Doubles as the lookup key in the catalogue, so editing this text orphans its existing
    // translation until the catalogue is updated too.
    const char* detail;
    const char* detailEnglish;
    // Empty when there is nothing to advise. say() tests only this source form, so an English hint
    // beside an empty one would never be shown.
    const char* hint;
    const char* hintEnglish;
};

// Shared by the password check's "refused" and by "after-refusal", which any check may report, so
// both give the same advice. The macro only marks the text for extraction and leaves a plain
// literal, which is why it can sit in a constant; the translation happens in say().
const char* const kPasswordHint = QT_TRANSLATE_NOOP(
    "Acceptance",
    "保存正确的密码（设备列表的“设置密码…”）后再检查一次。终端在多次密码错误后会锁定账户，所以不再向它发送任何请求。");
const char* const kPasswordHintEnglish = "Store the right password, then check again. Terminals lock an account after "
                                         "repeated wrong passwords, so nothing more was sent to it.";
// The port is the second value of the check, so each callbacks finding that uses this hint needs
// at least two values. That holds even for "never-set", whose detail shows none of them; with
// fewer, the reader would see a bare %2.
const char* const kListenerHint = QT_TRANSLATE_NOOP(
    "Acceptance", "启动监听服务，把终端的回调指向本机（设备列表的“应用控制台当前设置”），并在防火墙中开放端口 %2。");
const char* const kListenerHintEnglish =
    "Start the listener, point the terminal's callbacks at this PC (fleet callbacks) and open port %2 in the "
    "firewall.";

// A detail and its hint are filled from the same list, and each may skip numbers the other uses.
// For "callbacks" with "stale" and the values pc1, 8090, 95, the detail takes %1 and %3 and says
// the last heartbeat through pc1 came 95 s ago, while the hint takes %2 and says to open port
// 8090. Both languages must number a value alike. Rows with an empty check stay last, so that a
// check's own row for the same code would win.
const Finding kFindings[] = {
    {"reachable", "open", QT_TRANSLATE_NOOP("Acceptance", "端口 %1 有应答；FTP 端口 %2 有应答"),
     "port %1 answers; FTP port %2 answers", "", ""},
    {"reachable", "open-no-ftp", QT_TRANSLATE_NOOP("Acceptance", "端口 %1 有应答；FTP 端口 %2 无应答"),
     "port %1 answers; FTP port %2 does not", QT_TRANSLATE_NOOP("Acceptance", "照片下载需要 FTP 端口。"),
     "Photo downloads need the FTP port."},
    {"reachable", "closed", QT_TRANSLATE_NOOP("Acceptance", "%1:%2 在 %3 ms 内无应答（%4）"),
     "%1:%2 did not answer within %3 ms (%4)",
     QT_TRANSLATE_NOOP("Acceptance", "检查终端的电源、网线和设备清单中的地址。"),
     "Check the terminal's power, its cable and its address in the device list."},
    {"terminal", "answers", QT_TRANSLATE_NOOP("Acceptance", "HTTP 接口像终端一样应答"),
     "the HTTP interface answers like a terminal", "", ""},
    {"terminal", "not-terminal", QT_TRANSLATE_NOOP("Acceptance", "应答不像终端：%1"),
     "the reply is not a terminal's: %1",
     QT_TRANSLATE_NOOP("Acceptance", "检查这个地址是否属于终端，以及端口是否正确。"),
     "Check that the address belongs to a terminal and that the port is right."},
    {"password", "accepted", QT_TRANSLATE_NOOP("Acceptance", "终端接受了保存的密码"),
     "the terminal took the stored password", "", ""},
    {"password", "refused", QT_TRANSLATE_NOOP("Acceptance", "终端拒绝了密码：%1"),
     "the terminal refused the password: %1", kPasswordHint, kPasswordHintEnglish},
    {"password", "unreadable", QT_TRANSLATE_NOOP("Acceptance", "无法读取密码：%1"),
     "the password could not be read: %1",
     QT_TRANSLATE_NOOP("Acceptance", "在设备列表中为终端保存密码（“设置密码…”，只保存到钥匙串）。"),
     "Store the terminal's password in the device list (devices set-password)."},
    {"serial", "match", QT_TRANSLATE_NOOP("Acceptance", "序列号 %1 与设备清单一致"),
     "serial %1 matches the device list", "", ""},
    {"serial", "stored", QT_TRANSLATE_NOOP("Acceptance", "序列号 %1 已存入设备清单"),
     "serial %1 stored in the device list", "", ""},
    {"serial", "mismatch", QT_TRANSLATE_NOOP("Acceptance", "终端的序列号是 %1，设备清单中是 %2"),
     "the terminal says %1, the device list %2",
     QT_TRANSLATE_NOOP("Acceptance", "确认这个地址是正确的终端，或在设备清单中更正序列号。"),
     "Make sure the address is the right terminal, or correct the serial in the device list."},
    {"serial", "none", QT_TRANSLATE_NOOP("Acceptance", "终端没有给出序列号"), "the terminal gave no serial", "", ""},
    {"clock", "within", QT_TRANSLATE_NOOP("Acceptance", "时钟偏差 %1 ms（允许 %2 ms）"),
     "clock off by %1 ms (tolerance %2 ms)", "", ""},
    {"clock", "off", QT_TRANSLATE_NOOP("Acceptance", "时钟偏差 %1 ms（允许 %2 ms）"),
     "clock off by %1 ms (tolerance %2 ms)",
     QT_TRANSLATE_NOOP("Acceptance", "同步终端的时间（设备列表的“同步时间”），然后再检查。"),
     "Sync the terminal's time (fleet time-sync), then check again."},
    {"clock", "unknown", QT_TRANSLATE_NOOP("Acceptance", "事件日志中没有这台终端的心跳或记录"),
     "no heartbeat or record of this terminal in the event journal",
     QT_TRANSLATE_NOOP("Acceptance", "先让回调正常工作（见“回调”）。"),
     "Get its callbacks working first (see callbacks)."},
    {"callbacks", "arriving", QT_TRANSLATE_NOOP("Acceptance", "心跳经 %1 到达本机"),
     "heartbeats reach this PC through %1", "", ""},
    {"callbacks", "arriving-unset", QT_TRANSLATE_NOOP("Acceptance", "心跳到达本机（回调不是由本机设置的）"),
     "heartbeats reach this PC (the callback was not set from this PC)", "", ""},
    {"callbacks", "none", QT_TRANSLATE_NOOP("Acceptance", "心跳回调设为 %1 之后没有收到心跳"),
     "no heartbeat arrived since the heartbeat callback was set to %1", kListenerHint, kListenerHintEnglish},
    {"callbacks", "stale", QT_TRANSLATE_NOOP("Acceptance", "最后一次心跳（经 %1）是 %3 s 前，超过三个心跳间隔"),
     "the last heartbeat (through %1) came %3 s ago, more than three heartbeat intervals", kListenerHint,
     kListenerHintEnglish},
    {"callbacks", "never-set", QT_TRANSLATE_NOOP("Acceptance", "本机从未设置回调，也没有收到心跳"),
     "the callbacks were never set from this PC and no heartbeat arrived", kListenerHint, kListenerHintEnglish},
    {"events", "arrived", QT_TRANSLATE_NOOP("Acceptance", "设置回调后收到了人员 %1 的识别记录"),
     "a recognition record of person %1 arrived after the callback was set", "", ""},
    {"events", "none", QT_TRANSLATE_NOOP("Acceptance", "设置回调后还没有收到识别记录"),
     "no recognition record arrived since the callback was set",
     QT_TRANSLATE_NOOP("Acceptance", "勾选“等待测试识别”后再检查，并在终端上做一次测试识别。"),
     "Make a test recognition on the terminal (--wait-event waits for it)."},
    {"roster", "no-change", QT_TRANSLATE_NOOP("Acceptance", "无需更改（%1 人不变）"), "no change (%1 unchanged)", "",
     ""},
    {"roster", "changes", QT_TRANSLATE_NOOP("Acceptance", "新建 %1，更新 %2，删除 %3，跳过 %4，不变 %5"),
     "%1 to create, %2 to update, %3 to delete, %4 skipped, %5 unchanged",
     QT_TRANSLATE_NOOP("Acceptance", "把人员名单同步到终端（人员名单的“同步…”），然后再检查。"),
     "Sync the roster to the terminal (roster sync), then check again."},
    {"roster", "unknown", QT_TRANSLATE_NOOP("Acceptance", "%1 人无法查询：%2"),
     "%1 person(s) could not be looked up: %2", "", ""},
    {"roster", "empty", QT_TRANSLATE_NOOP("Acceptance", "人员名单是空的"), "the roster is empty", "", ""},
    {"photos", "passed", QT_TRANSLATE_NOOP("Acceptance", "%1 人的照片都通过了检查"),
     "the photos of all %1 person(s) passed the checks", "", ""},
    {"photos", "rejected", QT_TRANSLATE_NOOP("Acceptance", "照片未通过检查：%1"), "photos rejected: %1",
     QT_TRANSLATE_NOOP("Acceptance", "换一张照片再导入，然后同步。"),
     "Replace those photos, import them again, then sync."},
    {"photos", "unchecked", QT_TRANSLATE_NOOP("Acceptance", "照片尚未检查：%1"), "photos not checked yet: %1",
     QT_TRANSLATE_NOOP("Acceptance", "在人员名单中按“检查照片”。"), "Run the photo checks (roster check)."},
    {"photos", "empty", QT_TRANSLATE_NOOP("Acceptance", "人员名单是空的"), "the roster is empty", "", ""},
    // Findings any check may have.
    {"", "unreachable", QT_TRANSLATE_NOOP("Acceptance", "未判断：终端不可达"),
     "not judged: the terminal cannot be reached", "", ""},
    {"", "after-refusal", QT_TRANSLATE_NOOP("Acceptance", "未判断：终端拒绝了密码，没有再发送请求"),
     "not judged: the terminal refused the password and nothing more was sent", kPasswordHint, kPasswordHintEnglish},
    {"", "no-password", QT_TRANSLATE_NOOP("Acceptance", "未判断：没有可用的密码"), "not judged: no password to use", "",
     ""},
    {"", "unreadable-store", QT_TRANSLATE_NOOP("Acceptance", "未判断：无法读取 %1"), "not judged: %1 cannot be read",
     "", ""},
    {"", "no-roster", QT_TRANSLATE_NOOP("Acceptance", "未判断：没有可比较的人员名单"),
     "not judged: no roster to compare",
     QT_TRANSLATE_NOOP("Acceptance", "导入人员名单并同步到终端；现场不登记人员时，勾选“无人员登记”后再检查。"),
     "Import the roster and sync it; for a site without enrolment, check again with --no-roster."},
    {"", "not-enrolled", QT_TRANSLATE_NOOP("Acceptance", "现场声明为无人员登记"),
     "the site is declared as one without enrolment", "", ""},
    {"", "cancelled", QT_TRANSLATE_NOOP("Acceptance", "未判断：检查被取消"), "not judged: the check was cancelled", "",
     ""},
};

// Returns the first row that fits, as a pointer into the static table, so it stays valid for the
// whole run and the caller must not free it.
const Finding* findingOf(const AcceptanceCheck& check)
{
    // The loop variable has to be a reference: with a copy, the returned address would point at a
    // local that is gone after the return.
    for (const Finding& finding : kFindings)
        if (check.code == QLatin1String(finding.code) &&
            (finding.check[0] == '\0' || check.check == QLatin1String(finding.check)))
            return &finding;
    // An unknown code is no error here: detail() then falls back to the bare values and hint() to
    // an empty text.
    return nullptr;
}

// Value i replaces %(i+1), so the first value goes to %1. A value whose number is not in the text
// is dropped without notice, and a number without a value stays visible. Numbers must stay below
// 10, because replacing %1 would also hit the start of %10.
QString filled(QString text, const QStringList& values)
{
    // Each %N once, left to right, so that a value holding "%2" is never expanded again.
    for (qsizetype i = 0; i < values.size(); ++i)
        text.replace(QStringLiteral("%%1").arg(i + 1), values[i]);
    return text;
}

QString say(const char* source, const char* english, const QStringList& values, AcceptanceTexts::Language language)
{
    // An empty source means the row has nothing to say, and must end here for both languages.
    if (source == nullptr || source[0] == '\0')
        return {};
    // English bypasses the catalogue, so it reads the same whichever translator is installed. The
    // other branch yields the Chinese source text itself when no translation is found.
    const QString text = language == AcceptanceTexts::Language::English
        ? QString::fromUtf8(english)
        : QCoreApplication::translate("Acceptance", source);
    return filled(text, values);
}

}  // namespace

QString AcceptanceTexts::detail(const AcceptanceCheck& check, Language language)
{
    const Finding* finding = findingOf(check);
    // A code without a row still shows what was measured: the values "a" and "b" become "a; b".
    if (!finding)
        return check.values.join(QLatin1String("; "));
    return say(finding->detail, finding->detailEnglish, check.values, language);
}

QString AcceptanceTexts::hint(const AcceptanceCheck& check, Language language)
{
    const Finding* finding = findingOf(check);
    // Empty both for an unknown code and for a row without advice, so a caller cannot tell the two
    // apart.
    return finding ? say(finding->hint, finding->hintEnglish, check.values, language) : QString();
}

QString AcceptanceTexts::checkTitle(const QString& check)
{
    // Only source texts are kept in the static table; translating at each call lets a title follow
    // a translator installed later.
    static const char* const titles[][2] = {
        {"reachable", QT_TRANSLATE_NOOP("Acceptance", "可达")},
        {"terminal", QT_TRANSLATE_NOOP("Acceptance", "终端")},
        {"password", QT_TRANSLATE_NOOP("Acceptance", "密码")},
        {"serial", QT_TRANSLATE_NOOP("Acceptance", "序列号")},
        {"clock", QT_TRANSLATE_NOOP("Acceptance", "时钟")},
        {"callbacks", QT_TRANSLATE_NOOP("Acceptance", "回调")},
        {"events", QT_TRANSLATE_NOOP("Acceptance", "识别记录")},
        {"roster", QT_TRANSLATE_NOOP("Acceptance", "人员名单")},
        {"photos", QT_TRANSLATE_NOOP("Acceptance", "照片")},
    };
    for (const auto& title : titles)
        if (check == QLatin1String(title[0]))
            return QCoreApplication::translate("Acceptance", title[1]);
    // A check without a title here is shown under its own identifier, so a new check still gets a
    // heading before it has an entry.
    return check;
}

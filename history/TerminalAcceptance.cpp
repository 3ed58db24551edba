/*
 * Folds the findings for one terminal into a single result and turns them to words and JSON. The
 * order of checkNames() carries the rest: set() places a check by its rank there, and result()
 * looks up each of those names, so a list that lacks one cannot pass. The result is worked out
 * from the list at each call and not stored, so a check replaced through set() shows in the next
 * toJson().
 */
#include "history/TerminalAcceptance.h"

#include "history/AcceptanceTexts.h"

#include <QJsonArray>

const QStringList& TerminalAcceptance::checkNames()
{
    static const QStringList names{"reachable", "terminal", "password", "serial", "clock",
                                   "callbacks", "events",   "roster",   "photos"};
    return names;
}

TerminalAcceptance::Result TerminalAcceptance::result() const
{
    bool judged = !checks.isEmpty();
    for (const AcceptanceCheck& check : checks) {
        // Compares the optional itself with false: a check not judged is not equal to false and
        // goes on to the next test. One failure decides, even when other checks are still open.
        if (check.ok == false)
            return Result::Failed;
        judged = judged && check.ok.has_value();
    }
    // A check missing from the list was never judged either.
    for (const QString& name : checkNames())
        judged = judged && find(name) != nullptr;
    return judged ? Result::Passed : Result::Incomplete;
}

QString TerminalAcceptance::resultWord(Result result)
{
    switch (result) {
    case Result::Passed:
        return QStringLiteral("passed");
    case Result::Failed:
        return QStringLiteral("failed");
    case Result::Incomplete:
        // Leaves the switch for the shared return, so the function also returns a word for a value
        // outside the enum.
        break;
    }
    return QStringLiteral("incomplete");
}

std::optional<TerminalAcceptance::Result> TerminalAcceptance::resultFromWord(const QString& word)
{
    // Tries the words of resultWord(), so both directions agree. The match is case-sensitive, and
    // an unknown word gives nullopt.
    for (Result result : {Result::Passed, Result::Failed, Result::Incomplete})
        if (word == resultWord(result))
            return result;
    return std::nullopt;
}

// The pointer leads into the checks list, so a later set() can invalidate it.
const AcceptanceCheck* TerminalAcceptance::find(const QString& check) const
{
    for (const AcceptanceCheck& existing : checks)
        if (existing.check == check)
            return &existing;
    return nullptr;
}

void TerminalAcceptance::set(const AcceptanceCheck& check)
{
    for (AcceptanceCheck& existing : checks)
        if (existing.check == check.check) {
            existing = check;
            return;
        }
    // With "reachable" (0) and "serial" (3) in the list, "password" (2) stops before "serial" and
    // goes in at index 1. A name not in checkNames() ranks -1 and goes to the front.
    const qsizetype rank = checkNames().indexOf(check.check);
    qsizetype at = 0;
    while (at < checks.size() && checkNames().indexOf(checks[at].check) < rank)
        ++at;
    checks.insert(at, check);
}

QJsonObject TerminalAcceptance::toJson() const
{
    QJsonArray list;
    for (const AcceptanceCheck& check : checks)
        list.append(QJsonObject{
            {QStringLiteral("check"), check.check},
            {QStringLiteral("ok"), check.ok ? QJsonValue(*check.ok) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("detail"), AcceptanceTexts::detail(check, AcceptanceTexts::Language::English)},
            {QStringLiteral("hint"), AcceptanceTexts::hint(check, AcceptanceTexts::Language::English)},
        });
    return QJsonObject{{QStringLiteral("terminal"), terminal},
                       {QStringLiteral("ip"), ip},
                       {QStringLiteral("serial"), serial},
                       {QStringLiteral("result"), resultWord(result())},
                       {QStringLiteral("passed"), passed()},
                       {QStringLiteral("noRoster"), noRoster},
                       {QStringLiteral("checkedAt"), double(checkedAtUtcMs)},
                       {QStringLiteral("checks"), list}};
}

#include "history/TerminalAcceptance.h"

#include "history/AcceptanceTexts.h"

#include <QJsonArray>

const QStringList& TerminalAcceptance::checkNames()
{
    static const QStringList names{"reachable", "terminal", "password", "serial", "clock",
                                   "callbacks", "events",   "roster",   "photos"};
    return names;
}

bool TerminalAcceptance::passed() const
{
    for (const AcceptanceCheck& check : checks)
        if (check.ok == false)
            return false;
    return true;
}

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
                       {QStringLiteral("passed"), passed()},
                       {QStringLiteral("checkedAt"), double(checkedAtUtcMs)},
                       {QStringLiteral("checks"), list}};
}

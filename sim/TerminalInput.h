#pragma once

#include "sim/LanReply.h"

#include <QJsonObject>
#include <QString>
#include <cstddef>
#include <optional>
#include <string>

// How the simulated terminal reads what a request sends: the shared readings of its operation families
// (TerminalState*.cpp), and the limits the terminal holds its tables to.
namespace TerminalInput {

inline constexpr size_t kMaxPersons = 20000;
inline constexpr size_t kMaxFaces = 20000;
inline constexpr qsizetype kMaxPictureBytes = 8 * 1024 * 1024;

// The object a JSON text holds; nullopt when it holds none.
std::optional<QJsonObject> jsonObject(const QString& text);
// A member as text whether the sender wrote it as a string or a number.
QString memberText(const QJsonObject& o, const char* name);
std::optional<qint64> integer(const QString& text);
// A time given as milliseconds or as a wall-clock text of the terminal's calendar.
std::optional<qint64> timeValue(const QString& text);
// A file-name-safe form of an identifier: the name on the FTP service never carries the caller's "/" or "..".
std::string safeName(const QString& text);
QString newId();
bool isAllPersons(const QString& id);
LanReply personNotFound(const QString& id);
bool isIpv4(const QString& text);

}  // namespace TerminalInput

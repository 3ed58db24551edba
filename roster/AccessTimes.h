#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The roster's pass-time windows and validity end, checked as they are read and turned into the terminal's
// wire forms.
namespace AccessTimes {

// "HH:MM:SS-HH:MM:SS" with the start not after the end; the window normalised, nullopt otherwise.
std::optional<QString> parseWindow(const QString& text);

// "yyyy-MM-dd HH:mm:ss"; nullopt when it is not a real date and time.
std::optional<QString> parseValidity(const QString& text);

// A window as the terminal's pass-time list takes it: "HH:MM:SS,HH:MM:SS".
QString windowOnWire(const QString& window);

// The terminal's flat list "s,e,s,e" back into windows; nullopt when it is not pairs of times.
std::optional<QStringList> windowsFromWire(const QString& list);

}  // namespace AccessTimes

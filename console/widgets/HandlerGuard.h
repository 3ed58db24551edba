#pragma once

#include <QString>
#include <functional>
#include <stdexcept>

class QWidget;

// An error a handler raises for the operator: a box that must hold a number, an unloadable picture, a port
// in use. The central handler shows its message in the error box.
class HandlerError : public std::runtime_error {
public:
    explicit HandlerError(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// The central error handler of the console: runs one button's handler; a HandlerError or any other
// exception ends the handler and shows its message in the error box, the silent abort ends it without a
// trace. The window stays usable and keeps its state. Returns true when the handler ran to its end.
bool runGuarded(QWidget* parent, const std::function<void()>& handler);

// Reads a box that must hold a decimal integer, raising the conversion error the operator sees otherwise.
int requireInteger(const QString& text);
qint64 requireInteger64(const QString& text);

#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// What a program run to its end printed and returned.
struct ProgramRun {
    int exitCode = -1;  // -1 when the program crashed or had to be killed
    QByteArray out;
    QByteArray err;
};

// Runs `program` with `arguments` to its end; a program still running after `limitMs` is killed.
ProgramRun runProgram(const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                      const QString& workingDirectory = QString(), int limitMs = 60000);

// The same with `input` written to the program's stdin, which is then closed.
ProgramRun runProgramWithInput(const QString& program, const QStringList& arguments, const QByteArray& input,
                               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                               int limitMs = 60000);

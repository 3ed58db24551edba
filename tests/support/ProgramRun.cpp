/*
 * Runs a program synchronously and collects its exit code and both output streams. The two public
 * functions share runToEnd() and differ in whether they pass it an input and a working directory.
 */
#include "tests/support/ProgramRun.h"

#include <QProcess>

namespace {

ProgramRun runToEnd(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                    const QString& workingDirectory, const QByteArray* input, int limitMs)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    // The pointer tells no input from empty input: an empty one still closes stdin. Without the
    // close, a program that reads to the end of its input would wait until the limit.
    if (input) {
        process.write(*input);
        process.closeWriteChannel();
    }
    if (!process.waitForFinished(limitMs)) {
        process.kill();
        // kill() only sends the signal; this wait lets QProcess collect the exit status and the
        // remaining output.
        process.waitForFinished();
    }
    const int exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return {exitCode, process.readAllStandardOutput(), process.readAllStandardError()};
}

}  // namespace

ProgramRun runProgram(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                      const QString& workingDirectory, int limitMs)
{
    return runToEnd(program, arguments, environment, workingDirectory, nullptr, limitMs);
}

ProgramRun runProgramWithInput(const QString& program, const QStringList& arguments, const QByteArray& input,
                               const QProcessEnvironment& environment, int limitMs)
{
    return runToEnd(program, arguments, environment, QString(), &input, limitMs);
}

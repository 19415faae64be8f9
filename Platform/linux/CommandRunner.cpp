/*
 * Runs an external program to its end through a fresh QProcess per call and reports whether it
 * started, its combined standard output and standard error, and its exit status.
 */
#include <QProcess>

#include "Platform/LinuxPlatform.h"

namespace Platform::Linux {
namespace {

class ProcessRunner final : public CommandRunner {
public:
    CommandResult run(const QString &program, const QStringList &arguments, const QString &workingDirectory) override
    {
        CommandResult result;
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        if (!workingDirectory.isEmpty())
            process.setWorkingDirectory(workingDirectory);
        process.start(program, arguments);
        if (!process.waitForStarted())
            return result;
        result.started = true;
        // Closing standard input at once lets a program that reads input see its end instead of
        // waiting forever.
        process.closeWriteChannel();
        process.waitForFinished(-1);
        result.output = process.readAll();
        // A crashed program reports -1 rather than its exit code.
        result.exitStatus = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return result;
    }
};

} // namespace

std::shared_ptr<CommandRunner> makeCommandRunner()
{
    return std::make_shared<ProcessRunner>();
}

} // namespace Platform::Linux

// The virtual sound device on a running server that lacks it: loaded at run
// time from the installed configuration, over a fake sound server; the
// modules it loads are the configuration files' own lines; and a server that
// never answers holds no caller.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "AudioDriver/AudioDriverInstaller.h"
#include "AudioDriver/VirtualSoundDevice.h"
#include "FakePlatform.h"
#include "FakeSound.h"
#include "HangingListener.h"
#include "LogCapture.h"
#include "Platform/LinuxSoundPlatform.h"
#include "PrivateSoundServer.h"
#include "TestSupport.h"

namespace {

using Platform::Fake::FakeSoundDevices;

QList<QPair<QString, QString>> expectedModules()
{
    QList<QPair<QString, QString>> modules;
    for (const VirtualSoundDevice::Module &module : VirtualSoundDevice::kModules)
        modules.append({QString::fromLatin1(module.name), QString::fromLatin1(module.arguments)});
    return modules;
}

class VirtualSoundDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(system.isValid());
        devices->addOutput(QStringLiteral("Speakers"));
        devices->defaultOutput = 1;
        layout.targetFolder = system.path();
        layout.stagingFolder = system.filePath(QStringLiteral("staging"));
        layout.serverHooks = {{QStringLiteral("pulse/Sonvale.pa"), system.filePath(QStringLiteral("drop-in")),
                               QStringLiteral("Sonvale.pa")}};
        // The server makes what the modules name.
        devices->onLoadModule = [this](const QString &name, const QString &arguments) {
            if (name == QLatin1String("module-null-sink"))
                devices->addOutput(QStringLiteral("Sonvale"));
            else if (arguments.contains(QLatin1String("device.unique_id=Echovane:0")))
                devices->addCapture(QStringLiteral("Echovane"), QStringLiteral("Echovane:0"));
            return 0;
        };
    }

    // The archive unpacked where the administrator step puts it.
    void install()
    {
        QFile archive(QString::fromLatin1(AudioDriverInstaller::kArchiveResource));
        ASSERT_TRUE(archive.open(QIODevice::ReadOnly));
        ASSERT_TRUE(Platform::Linux::makeZipExtractor()->extract(archive.readAll(), system.path()));
    }

    QByteArray installedFile(const QString &path)
    {
        QFile file(QDir(system.path()).filePath(QStringLiteral("Sonvale.driver/") + path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    AudioDriverServices installerServices()
    {
        AudioDriverServices services;
        services.devices = devices;
        services.makePrivilegedRunner = [this] {
            ++runnersMade;
            return runner;
        };
        services.zipExtractor = Platform::Linux::makeZipExtractor();
        services.commandRunner = std::make_shared<Platform::Fake::FakeCommandRunner>();
        services.layout = layout;
        services.timings.deviceWaitMs = 50;
        services.timings.devicePollMs = 5;
        return services;
    }

    QTemporaryDir system;
    Platform::SoundDriverLayout layout;
    std::shared_ptr<FakeSoundDevices> devices = std::make_shared<FakeSoundDevices>();
    std::shared_ptr<Platform::Fake::FakePrivilegedRunner> runner =
        std::make_shared<Platform::Fake::FakePrivilegedRunner>();
    int runnersMade = 0;
};

} // namespace

// Both servers' files and the run-time load make the same device: the
// PulseAudio file's lines, and the commands PipeWire's file runs, are the
// modules with their arguments byte for byte.
TEST_F(VirtualSoundDeviceTest, TheConfigurationFilesLoadTheSameModulesAsTheRunTimeLoad)
{
    install();
    QList<QPair<QString, QString>> pulse;
    for (const QByteArray &line : installedFile(QStringLiteral("pulse/Sonvale.pa")).split('\n')) {
        if (!line.startsWith("load-module "))
            continue;
        const QList<QByteArray> words = line.split(' ');
        pulse.append({QString::fromUtf8(words[1]), QString::fromUtf8(line.mid(12 + words[1].size() + 1))});
    }
    EXPECT_EQ(pulse, expectedModules());

    QList<QPair<QString, QString>> pipewire;
    const QRegularExpression command(QStringLiteral(R"re(\{ path = "pactl" args = "load-module (\S+) ([^"]*)" \})re"));
    const QString conf = QString::fromUtf8(installedFile(QStringLiteral("pipewire/Sonvale.conf")));
    // Not a section PipeWire 0.3.65 reads from a drop-in.
    ASSERT_FALSE(
        conf.contains(QRegularExpression(QStringLiteral("^\\s*pulse\\.cmd"), QRegularExpression::MultilineOption)));
    for (auto it = command.globalMatch(conf); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        pipewire.append({match.captured(1), match.captured(2)});
    }
    EXPECT_EQ(pipewire, expectedModules());
}

TEST_F(VirtualSoundDeviceTest, AnInstalledDeviceTheServerLacksIsLoadedWithoutAskingForRights)
{
    install();
    TestSupport::LogCapture log;
    AudioDriverInstaller installer(installerServices());
    EXPECT_FALSE(installer.isSonvaleInstalled());
    EXPECT_TRUE(installer.installSonvalePlugin());
    EXPECT_EQ(devices->loadedModules, expectedModules());
    EXPECT_EQ(runnersMade, 0);
    EXPECT_TRUE(VirtualSoundDevice::exists(*devices));
    EXPECT_EQ(log.countContaining(QStringLiteral("loaded into the running sound server")), 1);

    // Present now: nothing more is loaded.
    EXPECT_TRUE(VirtualSoundDevice::ensure(*devices, layout));
    EXPECT_EQ(devices->loadedModules.size(), 2);
}

TEST_F(VirtualSoundDeviceTest, OnlyTheMissingPartIsLoaded)
{
    install();
    devices->addOutput(QStringLiteral("Sonvale"));
    EXPECT_TRUE(VirtualSoundDevice::ensure(*devices, layout));
    EXPECT_EQ(devices->loadedModules, expectedModules().mid(1));
}

TEST_F(VirtualSoundDeviceTest, WithoutTheConfigurationNothingIsLoaded)
{
    TestSupport::LogCapture log;
    EXPECT_FALSE(VirtualSoundDevice::isConfigured(layout));
    EXPECT_FALSE(VirtualSoundDevice::ensure(*devices, layout));
    EXPECT_FALSE(VirtualSoundDevice::ensure(*devices, Platform::SoundDriverLayout{}));
    EXPECT_TRUE(devices->loadedModules.isEmpty());
    EXPECT_EQ(log.countContaining(QStringLiteral("virtual sound device is not installed")), 2);
}

// A server that refuses the module, or takes it and shows no device (the
// property dropped), is said in the log; the installation then falls back to
// the administrator step.
TEST_F(VirtualSoundDeviceTest, ARefusedOrIncompleteLoadIsLoggedAndTheAdministratorStepFollows)
{
    install();
    {
        TestSupport::LogCapture log;
        devices->onLoadModule = [](const QString &, const QString &) { return 17; };
        EXPECT_FALSE(VirtualSoundDevice::ensure(*devices, layout));
        EXPECT_EQ(devices->loadedModules.size(), 1);
        EXPECT_EQ(log.countContaining(QStringLiteral("refused module-null-sink of the virtual sound device: refused")),
                  1);
    }
    {
        TestSupport::LogCapture log;
        devices->loadedModules.clear();
        devices->onLoadModule = [this](const QString &name, const QString &) {
            if (name == QLatin1String("module-null-sink"))
                devices->addOutput(QStringLiteral("Sonvale"));
            else
                devices->addCapture(QStringLiteral("Echovane"), QStringLiteral("Echovane"));
            return 0;
        };
        EXPECT_FALSE(VirtualSoundDevice::ensure(*devices, layout));
        EXPECT_EQ(devices->loadedModules.size(), 2);
        EXPECT_EQ(log.countContaining(QStringLiteral("does not show it whole")), 1);
    }
    devices->outputs.removeLast();
    devices->onLoadModule = [](const QString &, const QString &) { return 17; };
    runner->result = {false, -1, {}};
    AudioDriverInstaller installer(installerServices());
    EXPECT_FALSE(installer.installSonvalePlugin());
    EXPECT_EQ(runnersMade, 1);
    EXPECT_EQ(runner->commands.size(), 2);
}

// A sound server that takes the connection and never answers holds no caller
// (the GUI thread among them) for long: each call fails with a time-out.
TEST(SoundServerThatNeverAnswers, FailsEveryCallWithinItsBound)
{
    const QHostAddress address = TestSupport::uniqueLoopbackAddress();
    TestSupport::HangingListener listener(address);
    ASSERT_NE(listener.port(), 0);
    SoundServerOverride useIt(QStringLiteral("tcp:%1:%2").arg(address.toString()).arg(listener.port()).toUtf8());
    const std::shared_ptr<Platform::SoundDevices> devices = Platform::Linux::makeSoundDevices();
    QElapsedTimer clock;
    clock.start();
    QList<Platform::SoundDevice> outputs;
    EXPECT_NE(devices->listOutputDevices(&outputs), 0);
    QString reason;
    EXPECT_NE(devices->loadModule(QStringLiteral("module-null-sink"), {}, &reason), 0);
    EXPECT_EQ(reason, QStringLiteral("Timeout"));
    EXPECT_FALSE(
        Platform::Linux::makeSoundSource()->start(QStringLiteral("Echovane"), {}, [](const QByteArray &) {}, {}));
    // Well below the client library's own 30 s per call.
    EXPECT_LT(clock.elapsed(), 20000);
}

TEST_F(VirtualSoundDeviceTest, AServerThatCannotBeReachedIsAskedNothingMore)
{
    install();
    TestSupport::LogCapture log;
    devices->listStatus = 6;
    EXPECT_FALSE(VirtualSoundDevice::ensure(*devices, layout));
    EXPECT_EQ(devices->outputListCount, 1);
    EXPECT_EQ(devices->captureListCount, 0);
    EXPECT_TRUE(devices->loadedModules.isEmpty());
    EXPECT_EQ(log.countContaining(QStringLiteral("no sound server for the virtual sound device")), 1);
}

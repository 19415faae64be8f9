// Against a PipeWire server of the test's own, through its PulseAudio server:
// the virtual device loaded at run time carries its unique ID, a restart of
// the server loses it and the next look gives it back, and a restart during
// a cast leaves the cast without sound, said once.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "AudioDriver/AudioDriverInstaller.h"
#include "AudioDriver/VirtualSoundDevice.h"
#include "AudioRtpReceiver.h"
#include "AudioSwitcher/AudioSwitcher.h"
#include "AudioTestSupport.h"
#include "LogCapture.h"
#include "Mirror/AudioSession.h"
#include "Mirror/MediaThread.h"
#include "Platform/LinuxServices.h"
#include "Platform/LinuxSoundPlatform.h"
#include "PrivatePipeWire.h"
#include "PrivateSoundServer.h"
#include "ReceiverEmulator.h"
#include "TestSupport.h"

namespace {

class PipeWireSoundServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestSupport::requireFacility("PipeWire with WirePlumber and pipewire-pulse",
                                          PrivatePipeWire::available() && pipewire.start()))
            GTEST_SKIP();
        useIt = std::make_unique<SoundServerOverride>(pipewire.serverAddress());
        ASSERT_TRUE(system.isValid());
        QFile archive(QString::fromLatin1(AudioDriverInstaller::kArchiveResource));
        ASSERT_TRUE(archive.open(QIODevice::ReadOnly));
        ASSERT_TRUE(Platform::Linux::makeZipExtractor()->extract(archive.readAll(), system.path()));
        layout.targetFolder = system.path();
        layout.serverHooks = {
            {QStringLiteral("pipewire/Sonvale.conf"), pipewire.pulseDropInFolder(), QStringLiteral("Sonvale.conf")}};
    }

    void TearDown() override
    {
        if (player) {
            player->kill();
            player->waitForFinished();
        }
        useIt.reset();
    }

    void playTo(const QString &device, double hz)
    {
        player = std::make_unique<QProcess>();
        player->start(QStringLiteral("pacat"),
                      {QStringLiteral("--playback"), QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
                       QStringLiteral("--channels=2"), QStringLiteral("--device=") + device});
        ASSERT_TRUE(player->waitForStarted());
        player->write(AudioTest::stereoTone(44100 * 30, hz, hz));
    }

    PrivatePipeWire pipewire;
    std::unique_ptr<SoundServerOverride> useIt;
    QTemporaryDir system;
    Platform::SoundDriverLayout layout;
    std::unique_ptr<QProcess> player;
};

} // namespace

TEST_F(PipeWireSoundServer, TheDeviceLoadedAtRunTimeCarriesItsUniqueIdAndComesBackAfterARestart)
{
    const std::shared_ptr<Platform::SoundDevices> devices = Platform::Linux::makeSoundDevices();
    ASSERT_FALSE(VirtualSoundDevice::exists(*devices));
    TestSupport::LogCapture log;
    ASSERT_TRUE(VirtualSoundDevice::ensure(*devices, layout));
    // PipeWire's server takes a badly quoted property list without a word:
    // the capture device's unique ID is the proof the quoting reached it.
    QList<Platform::SoundDevice> captures;
    ASSERT_EQ(devices->listCaptureDevices(&captures), 0);
    QStringList echovane;
    for (const Platform::SoundDevice &device : std::as_const(captures)) {
        if (device.name == QLatin1String("Echovane"))
            echovane << device.uniqueId;
    }
    EXPECT_EQ(echovane, QStringList{QStringLiteral("Echovane:0")});
    EXPECT_TRUE(output_device_did_exist(*devices, "Sonvale"));

    // A restart without the drop-in loses what was loaded; the next look
    // loads it again over a new connection.
    ASSERT_TRUE(pipewire.restartPulseServer());
    EXPECT_FALSE(VirtualSoundDevice::exists(*devices));
    EXPECT_TRUE(VirtualSoundDevice::ensure(*devices, layout)) << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.countContaining(QStringLiteral("loaded into the running sound server")), 2);
}

TEST_F(PipeWireSoundServer, ARestartDuringACastLeavesItWithoutSoundAndTheOutputComesBack)
{
    const QHostAddress address = TestSupport::uniqueLoopbackAddress();
    ReceiverEmulator emulator(address);
    AudioRtpReceiver &receiver = *emulator.addComponent<AudioRtpReceiver>();
    ASSERT_TRUE(emulator.start()) << emulator.errorString().toStdString();
    auto device = std::make_shared<Device>();
    device->mHostIp = address.toString();

    const Platform::PlatformServices platform = Platform::Linux::makePlatformServices();
    Platform::SoundDevices &devices = *platform.soundDevices;
    ASSERT_TRUE(VirtualSoundDevice::ensure(devices, layout));
    const quint32 original = currentOutputDeviceID(devices);
    ASSERT_NE(original, 0u);
    ASSERT_TRUE(set_output_device_by_name(devices, "Sonvale"));
    playTo(QStringLiteral("Sonvale"), 1000);

    MediaThread media;
    media.start();
    AudioSession session(device, receiver.port(), AudioSessionServices::fromPlatform(platform), media);
    TestSupport::LogCapture log;
    session.start();
    ASSERT_TRUE(session.isCapturing());
    ASSERT_TRUE(TestSupport::waitFor([&] { return receiver.packetCount() >= 20; }, 10000));

    ASSERT_TRUE(pipewire.restartPulseServer());
    ASSERT_TRUE(TestSupport::waitFor([&] { return !session.isCapturing(); }, 10000));
    EXPECT_EQ(log.countContaining(QStringLiteral("casting without sound")), 1);
    session.stop();

    // The user's output is there still (it is PipeWire's own) and is given
    // back over a new connection.
    EXPECT_TRUE(set_output_device_id(devices, original));
    EXPECT_EQ(devices.defaultOutputDevice(), original);
    EXPECT_EQ(
        QString::fromUtf8(AudioTest::run(QStringLiteral("pactl"), {QStringLiteral("get-default-sink")})).trimmed(),
        QStringLiteral("TestOutput"));
}

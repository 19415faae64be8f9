/*
 * Brings the virtual sound device into the running sound server without administrator rights, once
 * its bundle is on disk. ensure() succeeds at once when both the output device and the recording
 * capture device exist. Otherwise it loads the missing modules (the output first) and polls until
 * both appear, the wait ends or the server stops answering.
 */
#include "AudioDriver/VirtualSoundDevice.h"

#include <algorithm>

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include "AudioDriver/AudioDriverInstaller.h"
#include "AudioSwitcher/AudioSwitcher.h"
#include "Mirror/AudioSession.h"

namespace VirtualSoundDevice {
namespace {

// A failed listing answers false, the same as a missing device.
bool hasCapture(Platform::SoundDevices &devices, const QString &uniqueId)
{
    QList<Platform::SoundDevice> captures;
    if (devices.listCaptureDevices(&captures) != 0)
        return false;
    return std::any_of(captures.cbegin(), captures.cend(),
                       [&](const Platform::SoundDevice &device) { return device.uniqueId == uniqueId; });
}

bool hasRecordingDevice(Platform::SoundDevices &devices)
{
    return hasCapture(devices, QString::fromLatin1(AudioSession::kRecordingDeviceUniqueId));
}

// A non-zero status counts as refusal, and the server's reason is logged.
bool load(Platform::SoundDevices &devices, const Module &module)
{
    QString reason;
    const int status =
        devices.loadModule(QString::fromLatin1(module.name), QString::fromLatin1(module.arguments), &reason);
    if (status == 0)
        return true;
    qInfo().noquote() << "the sound server refused" << module.name << "of the virtual sound device:" << reason;
    return false;
}

} // namespace

// The device counts as configured only with a target folder and at least one hook whose file in
// the bundle is a regular file. A layout with no hooks is therefore never configured.
bool isConfigured(const Platform::SoundDriverLayout &layout)
{
    if (layout.targetFolder.isEmpty())
        return false;
    const QDir bundle(QDir(layout.targetFolder).filePath(QString::fromLatin1(AudioDriverInstaller::kBundleName)));
    return std::any_of(layout.serverHooks.cbegin(), layout.serverHooks.cend(),
                       [&](const Platform::SoundDriverLayout::ServerHook &hook) {
                           return QFileInfo(bundle.filePath(hook.bundleFile)).isFile();
                       });
}

bool exists(Platform::SoundDevices &devices)
{
    return output_device_did_exist(devices, kSonvaleDeviceName) && hasRecordingDevice(devices);
}

bool ensure(Platform::SoundDevices &devices, const Platform::SoundDriverLayout &layout)
{
    // A server that is missing or does not answer is asked nothing more:
    // each further request would only wait for it again.
    QList<Platform::SoundDevice> outputs;
    // This listing serves only as a check that the server answers; its result is not used.
    const int status = devices.listOutputDevices(&outputs);
    if (status != 0) {
        qInfo().noquote() << "no sound server for the virtual sound device: error" << status;
        return false;
    }
    const bool output = output_device_did_exist(devices, kSonvaleDeviceName);
    const bool capture = hasRecordingDevice(devices);
    if (output && capture)
        return true;
    if (!isConfigured(layout)) {
        qInfo().noquote() << "the virtual sound device is not installed";
        return false;
    }
    // The capture device records the output's loop-back: the output first.
    if (!output && !load(devices, kModules[0]))
        return false;
    if (!capture && !load(devices, kModules[1]))
        return false;
    // PipeWire's server answers the load before its lists show what the
    // module made; a busy machine may take a moment.
    QElapsedTimer clock;
    clock.start();
    QList<Platform::SoundDevice> ignored;
    // Polling stops when both devices appear, when kAppearWaitMs passes, or when the server stops
    // answering. The check after the loop decides the result.
    while (!exists(devices) && clock.elapsed() < kAppearWaitMs && devices.listOutputDevices(&ignored) == 0)
        QThread::msleep(kAppearPollMs);
    if (!exists(devices)) {
        qInfo().noquote() << "the virtual sound device was loaded but the sound server does not show it whole";
        return false;
    }
    qInfo().noquote() << "the virtual sound device was loaded into the running sound server";
    return true;
}

} // namespace VirtualSoundDevice

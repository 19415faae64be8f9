/*
 * Installs the virtual sound device bundle, or loads it into the running sound server when it is
 * already on disk. A full install cleans the staging folder, unpacks the archive into it, parses
 * the hash manifest and checks every staged file against it. Only then does it run one generated
 * root shell script through the privileged runner, which is created on first use and kept in
 * m_privilegedTask. After that it restarts the sound server as the user and polls for the
 * recording capture device. Uninstalling removes the older driver's bundle with administrator
 * rights and restarts the server the same way.
 */
#include "AudioDriver/AudioDriverInstaller.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <QThread>
#include <algorithm>

#include "AudioDriver/VirtualSoundDevice.h"
#include "AudioSwitcher/AudioSwitcher.h"
#include "Mirror/AudioSession.h"
// makePrivilegedRunner is set only when the platform has a runner; left empty, privilegedTask()
// yields null and every administrator step reports kGrantError. archive and manifest stay empty
// here, so the library's resources are used.
AudioDriverServices AudioDriverServices::fromPlatform(const Platform::PlatformServices &platform)
{
    AudioDriverServices services;
    services.devices = platform.soundDevices;
    if (const std::shared_ptr<Platform::PrivilegedRunner> runner = platform.privilegedRunner)
        services.makePrivilegedRunner = [runner] { return runner; };
    services.zipExtractor = platform.zipExtractor;
    services.commandRunner = platform.commandRunner;
    services.layout = platform.soundDriverLayout;
    return services;
}

QString AudioDriverInstaller::stagedBundle() const
{
    return QDir(m_services.layout.stagingFolder).filePath(QString::fromLatin1(kBundleName));
}

QString AudioDriverInstaller::targetBundle() const
{
    return QDir(m_services.layout.targetFolder).filePath(QString::fromLatin1(kBundleName));
}

QString AudioDriverInstaller::olderBundle() const
{
    return QDir(m_services.layout.targetFolder).filePath(QString::fromLatin1(kOlderBundleName));
}

AudioDriverInstaller::AudioDriverInstaller(AudioDriverServices services)
    : m_services(std::move(services))
{
}

// Each ' becomes '\'' (close the quote, an escaped quote, reopen it), and the whole text is
// wrapped in single quotes: it's becomes 'it'\''s', and empty text becomes ''.
QString AudioDriverInstaller::shellQuote(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Without a devices service the answer is false, not an error.
bool AudioDriverInstaller::isSonvaleInstalled()
{
    return m_services.devices && output_device_did_exist(*m_services.devices, kSonvaleDeviceName);
}

bool AudioDriverInstaller::isTavlinAudioInstalled()
{
    return m_services.devices && output_device_did_exist(*m_services.devices, kTavlinAudioDeviceName);
}

// The cheapest path comes first: a device that is already present, then a bundle on disk loaded
// without a password, and only then a full install.
bool AudioDriverInstaller::installSonvalePlugin()
{
    if (isSonvaleInstalled())
        return true;
    // Installed already, but the running server has not read it: loaded now,
    // without asking for the administrator's password again.
    if (m_services.devices && VirtualSoundDevice::isConfigured(m_services.layout) &&
        VirtualSoundDevice::ensure(*m_services.devices, m_services.layout))
        return true;
    // The retry repeats the whole install, including unpacking and the administrator step.
    bool installed = installHALAudio();
    if (!installed)
        installed = installHALAudio();
    return installed;
}

// A factory that returns null leaves m_privilegedTask empty, so the next call asks the factory
// again.
std::shared_ptr<Platform::PrivilegedRunner> AudioDriverInstaller::privilegedTask()
{
    if (!m_privilegedTask && m_services.makePrivilegedRunner)
        m_privilegedTask = m_services.makePrivilegedRunner();
    return m_privilegedTask;
}

// The status is preset to -1 so that both refusal paths leave it there. Output that is not UTF-8
// is replaced by kGrantSucceed, while the status still holds the command's real exit code.
QString AudioDriverInstaller::runScriptWithAdmin(const QString &command, int *exitStatus)
{
    if (exitStatus)
        *exitStatus = -1;
    const std::shared_ptr<Platform::PrivilegedRunner> runner = privilegedTask();
    if (!runner)
        return QString::fromLatin1(kGrantError);
    const Platform::PrivilegedResult result = runner->runShellCommand(command);
    if (!result.granted)
        return QString::fromLatin1(kGrantError);
    if (exitStatus)
        *exitStatus = result.exitStatus;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(result.output);
    if (decoder.hasError())
        return QString::fromLatin1(kGrantSucceed);
    return text;
}

// A refusal is recognised by the kGrantError text together with a status still at -1. Any other
// non-zero status fails, with the output logged.
bool AudioDriverInstaller::runAdminStep(const QString &command)
{
    int exitStatus = -1;
    const QString output = runScriptWithAdmin(command, &exitStatus);
    if (output == QLatin1String(kGrantError) && exitStatus == -1) {
        qInfo().noquote() << "administrator rights refused for:" << command;
        return false;
    }
    if (exitStatus != 0) {
        qInfo().noquote() << "administrator command failed with status" << exitStatus << ":" << command
                          << output.trimmed();
        return false;
    }
    return true;
}

// An unreadable resource gives an empty array, which installHALAudio() treats as failure.
QByteArray AudioDriverInstaller::archive() const
{
    if (!m_services.archive.isEmpty())
        return m_services.archive;
    QFile resource(QString::fromLatin1(kArchiveResource));
    if (!resource.open(QIODevice::ReadOnly))
        return {};
    return resource.readAll();
}

QByteArray AudioDriverInstaller::manifest() const
{
    // An archive handed over comes with its own list, or with none.
    if (!m_services.manifest.isEmpty() || !m_services.archive.isEmpty())
        return m_services.manifest;
    // Reached only when both fields handed over are empty. An unreadable resource gives an empty
    // array, which parseManifest() rejects.
    QFile resource(QString::fromLatin1(kManifestResource));
    if (!resource.open(QIODevice::ReadOnly))
        return {};
    return resource.readAll();
}

// Blank lines are skipped, so a trailing newline is fine. Requiring more than 66 bytes guarantees
// a non-empty path. Example: 64 hex digits, two spaces, then "Contents/Info.plist" yields
// {"Contents/Info.plist", those digits}.
std::optional<QList<AudioDriverInstaller::BundleFile>> AudioDriverInstaller::parseManifest(const QByteArray &manifest)
{
    constexpr qsizetype kHexDigits = 64;
    QList<BundleFile> files;
    QSet<QString> seen;
    for (const QByteArray &line : manifest.split('\n')) {
        if (line.isEmpty())
            continue;
        if (line.size() <= kHexDigits + 2 || line.mid(kHexDigits, 2) != "  ")
            return std::nullopt;
        const QByteArray hash = line.first(kHexDigits);
        if (!std::all_of(hash.begin(), hash.end(),
                         [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
            return std::nullopt;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString path = decoder.decode(line.sliced(kHexDigits + 2));
        if (decoder.hasError() || path.startsWith(QLatin1Char('/')))
            return std::nullopt;
        // A CRLF manifest leaves '\r' at the end of each path, which this test rejects.
        if (std::any_of(path.begin(), path.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; }))
            return std::nullopt;
        // Splitting also catches "a//b" and a trailing '/', since both give an empty part.
        for (const QString &part : path.split(QLatin1Char('/'))) {
            if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
                return std::nullopt;
        }
        if (seen.contains(path))
            return std::nullopt;
        seen.insert(path);
        files.append({path, hash});
    }
    if (files.isEmpty())
        return std::nullopt;
    return files;
}

// The script first fills a sibling ".new" folder. It then replaces the bundle only after every
// copy's hash matches, so a failed check leaves the installed bundle untouched.
QString AudioDriverInstaller::installScript(const QList<BundleFile> &files) const
{
    const Platform::SoundDriverLayout &layout = m_services.layout;
    const QString bundle = targetBundle();
    const QString fresh = bundle + QStringLiteral(".new");
    const QDir staged(stagedBundle());
    const QDir freshDir(fresh);

    QStringList folders;
    for (const BundleFile &file : files) {
        QString folder = QFileInfo(file.path).path();
        // Every ancestor is collected: "Contents/MacOS/x" adds "Contents/MacOS", then "Contents",
        // and stops at ".". The walk also stops at a folder already listed, whose ancestors were
        // added with it.
        while (folder != QLatin1String(".") && !folders.contains(folder)) {
            folders.append(folder);
            folder = QFileInfo(folder).path();
        }
    }
    // Parents before their children.
    std::sort(folders.begin(), folders.end());

    // With set -e, the first failing command ends the script with a non-zero status, which
    // runAdminStep() reports as failure.
    QStringList script{
        QStringLiteral("set -e"),
        QStringLiteral("umask 022"),
        QStringLiteral("check() { [ \"$(sha256sum < \"$1\" | cut -d ' ' -f 1)\" = \"$2\" ]; }"),
        // The folder that holds the bundle is root's, or its owner could
        // swap the bundle later.
        QStringLiteral("install -d -o 0 -g 0 -m 0755 %1").arg(shellQuote(QDir::cleanPath(layout.targetFolder))),
        QStringLiteral("rm -rf %1").arg(shellQuote(fresh)),
        // Closed to others until the copies are known to be ours: a staged
        // file the user replaced may be a link to anything root can read.
        QStringLiteral("install -d -o 0 -g 0 -m 0700 %1").arg(shellQuote(fresh)),
    };
    for (const QString &folder : std::as_const(folders))
        script << QStringLiteral("install -d -o 0 -g 0 -m 0755 %1").arg(shellQuote(freshDir.filePath(folder)));
    for (const BundleFile &file : files) {
        script << QStringLiteral("install -o 0 -g 0 -m 0644 %1 %2")
                      .arg(shellQuote(staged.filePath(file.path)), shellQuote(freshDir.filePath(file.path)));
    }
    // On a mismatch the ".new" folder is removed and the script exits 3, before the rm and mv that
    // touch the live bundle.
    for (const BundleFile &file : files) {
        script << QStringLiteral("check %1 %2 || { rm -rf %3; echo %4 >&2; exit 3; }")
                      .arg(shellQuote(freshDir.filePath(file.path)), QString::fromLatin1(file.sha256),
                           shellQuote(fresh), shellQuote(QStringLiteral("changed on the way: ") + file.path));
    }
    // The folder is opened to others only after all checks have passed. The old bundle is then
    // removed, and mv -T renames ".new" into its place instead of moving it inside.
    script << QStringLiteral("chmod 0755 %1").arg(shellQuote(fresh))
           << QStringLiteral("rm -rf %1").arg(shellQuote(bundle))
           << QStringLiteral("mv -f -T %1 %2").arg(shellQuote(fresh), shellQuote(bundle));

    // The sound servers read the bundle's files through links in their
    // drop-in folders.
    for (const Platform::SoundDriverLayout::ServerHook &hook : layout.serverHooks) {
        // ln -sfn replaces an existing link, so reinstalling repoints each hook without failing.
        script << QStringLiteral("mkdir -p %1").arg(shellQuote(hook.dropInFolder))
               << QStringLiteral("ln -sfn %1 %2")
                      .arg(shellQuote(QDir(bundle).filePath(hook.bundleFile)),
                           shellQuote(QDir(hook.dropInFolder).filePath(hook.linkName)));
    }
    // All steps form one script, so they run as a single administrator call.
    return script.join(QLatin1Char('\n'));
}

// The old staged bundle is removed so that a file the archive fails to deliver cannot be matched
// by a leftover copy.
bool AudioDriverInstaller::installHALAudio()
{
    const Platform::SoundDriverLayout &layout = m_services.layout;
    QDir staging(layout.stagingFolder);
    staging.mkpath(QStringLiteral("."));
    QDir(stagedBundle()).removeRecursively();
    QDir(staging.filePath(QStringLiteral("_MACOSX"))).removeRecursively();

    const QByteArray bytes = archive();
    // The install fails on an empty archive, a missing extractor or a failed extraction, before
    // any password is requested.
    if (bytes.isEmpty() || !m_services.zipExtractor || !m_services.zipExtractor->extract(bytes, layout.stagingFolder)) {
        qInfo().noquote() << "ERROR!!unable to unzip Sonvale to target folder....";
        return false;
    }

    const std::optional<QList<BundleFile>> files = parseManifest(manifest());
    if (!files) {
        qInfo().noquote() << "the virtual sound device's list of files is missing or damaged";
        return false;
    }
    // A staging folder that does not hold what the library carries is not
    // worth asking the user's password for; the script checks again on
    // root's copies.
    for (const BundleFile &file : *files) {
        // A staged file that is missing or unreadable fails like a mismatch.
        QFile staged(QDir(stagedBundle()).filePath(file.path));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!staged.open(QIODevice::ReadOnly) || !hash.addData(&staged) || hash.result().toHex() != file.sha256) {
            qInfo().noquote() << "the unpacked virtual sound device differs from the library's:" << file.path;
            return false;
        }
    }

    if (!runAdminStep(installScript(*files)))
        return false;
    return loadHalAudio();
}

// The restart runs through /bin/sh -c as the user. A non-zero exit is only logged. With the
// default timings (3000 ms, 100 ms) there are about 30 polls. The result is false only when no
// runner exists or the restart did not start.
bool AudioDriverInstaller::loadHalAudio()
{
    if (!m_services.commandRunner)
        return false;
    const Platform::CommandResult restart = m_services.commandRunner->run(
        QStringLiteral("/bin/sh"), {QStringLiteral("-c"), m_services.layout.restartCommand}, {});
    if (!restart.started) {
        qInfo().noquote() << "cannot restart the sound server";
        return false;
    }
    if (restart.exitStatus != 0)
        qInfo().noquote() << "the sound server restart ended with status" << restart.exitStatus;

    QElapsedTimer clock;
    clock.start();
    bool appeared = false;
    // Without a devices service the loop is skipped and only the warning is logged; the install
    // still counts as done.
    while (m_services.devices) {
        if (clock.elapsed() > m_services.timings.deviceWaitMs)
            break;
        QList<Platform::SoundDevice> captures;
        m_services.devices->listCaptureDevices(&captures);
        for (const Platform::SoundDevice &device : std::as_const(captures)) {
            if (device.uniqueId == QLatin1String(AudioSession::kRecordingDeviceUniqueId))
                appeared = true;
        }
        if (appeared)
            break;
        QThread::msleep(static_cast<unsigned long>(m_services.timings.devicePollMs));
    }
    // A server that is not the desktop's service (or that the restart did
    // not reach) has not read the new files: it is given the device now.
    if (!appeared && m_services.devices)
        appeared = VirtualSoundDevice::ensure(*m_services.devices, m_services.layout);
    if (!appeared)
        qInfo().noquote() << "the virtual sound device did not appear in time";
    // The device may still come; the installation itself is done.
    return true;
}

// The older bundle is removed only when it exists. Success means the restart started, whatever its
// exit status.
bool AudioDriverInstaller::uninstallTavlinAudio()
{
    const QString older = olderBundle();
    if (QFileInfo::exists(older) && !runAdminStep(QStringLiteral("rm -r %1").arg(shellQuote(older))))
        return false;
    if (!m_services.commandRunner)
        return false;
    const Platform::CommandResult restart = m_services.commandRunner->run(
        QStringLiteral("/bin/sh"), {QStringLiteral("-c"), m_services.layout.restartCommand}, {});
    return restart.started;
}

// Answers the desktop portal's screen-cast dialog on the headless compositor
// in place of a person, so that the tests of the Wayland road run unattended.
//
//   wayland-consent share [seconds]    waits for the dialog, picks the
//                                      monitor and presses "Share"
//   wayland-consent share-input [seconds]
//                                      the same on the remote desktop's
//                                      dialog, its "Allow remote
//                                      interaction" switch turned on first
//   wayland-consent refuse [seconds]   waits for the dialog, presses "Cancel"
//   wayland-consent request share|refuse|none [token]
//                                      asks the portal for a cast itself,
//                                      answering its own dialog as told
//                                      ("none": a token should spare it), and
//                                      prints the portal's response code and
//                                      the restore token it is given
//   wayland-consent snapshot FILE      saves the monitor's picture
//
// The compositor is the one of QUAVDESK_WAYLAND_BUS_ADDRESS and
// QUAVDESK_WAYLAND_RUNTIME_DIR. It logs what it saw on its standard error;
// it exits 0 once the dialog is answered and gone, 1 otherwise. With
// QUAVDESK_CONSENT_SNAPSHOTS naming a folder, it saves there each picture
// it found a dialog on, for a failing test's reader.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTextStream>
#include <QThread>

#include "ConsentDialog.h"
#include "MonitorWatcher.h"
#include "PortalCast.h"

namespace {

QTextStream &log()
{
    static QTextStream err(stderr);
    return err;
}

void say(const QString &text)
{
    log() << "wayland-consent: " << text << Qt::endl;
}

// Waits for the dialog to be shown, answers it, and checks that it went.
bool answer(MonitorWatcher &watcher, bool share, bool allowInput, int timeoutMs)
{
    const QString snapshots = qEnvironmentVariable("QUAVDESK_CONSENT_SNAPSHOTS");
    QDeadlineTimer deadline(timeoutMs);
    int attempts = 0;
    quint64 seen = 0;
    bool announced = false;
    while (!deadline.hasExpired()) {
        watcher.waitForPictureAfter(seen, 300);
        seen = watcher.pictureCount();
        const QImage picture = watcher.picture();
        const ConsentDialog dialog = ConsentDialog::find(picture);
        if (!dialog.found()) {
            if (attempts > 0) {
                say(QStringLiteral("the dialog is gone after %1 attempt(s)").arg(attempts));
                return true;
            }
            continue;
        }
        if (!snapshots.isEmpty())
            picture.save(QStringLiteral("%1/dialog-%2.png").arg(snapshots).arg(attempts));
        if (!announced) {
            say(QStringLiteral("dialog seen at %1,%2 %3x%4")
                    .arg(dialog.bounds().x())
                    .arg(dialog.bounds().y())
                    .arg(dialog.bounds().width())
                    .arg(dialog.bounds().height()));
            announced = true;
        }
        if (attempts == 4) {
            say(QStringLiteral("the dialog stays after %1 attempts").arg(attempts));
            return false;
        }
        ++attempts;
        if (allowInput && !dialog.interactionAllowed(picture)) {
            const QPointF toggle = dialog.interactionSwitch();
            say(QStringLiteral("clicking \"Allow remote interaction\" at %1,%2").arg(toggle.x()).arg(toggle.y()));
            if (!watcher.click(toggle))
                say(QStringLiteral("the click failed: ") + watcher.error());
            // The switch slides over: its colour settles after a few pictures.
            QDeadlineTimer settled(2000);
            bool allowed = false;
            while (!allowed && !settled.hasExpired()) {
                watcher.waitForPictureAfter(watcher.pictureCount(), 300);
                allowed = dialog.interactionAllowed(watcher.picture());
            }
            if (!snapshots.isEmpty())
                watcher.picture().save(QStringLiteral("%1/switch-%2.png").arg(snapshots).arg(attempts));
            if (!allowed) {
                say(QStringLiteral("the switch stays off"));
                seen = 0;
                continue;
            }
        }
        if (share && (allowInput || attempts % 2 == 1)) {
            // "Share" alone: a click on the row may have unchosen a monitor
            // that was chosen already.
            const QPointF button = dialog.shareButton();
            say(QStringLiteral("clicking \"Share\" at %1,%2").arg(button.x()).arg(button.y()));
            if (!watcher.click(button))
                say(QStringLiteral("the click failed: ") + watcher.error());
        } else if (share) {
            // The monitor's row first: "Share" stays insensitive until a
            // monitor is chosen.
            const QPointF row = dialog.monitorRow();
            say(QStringLiteral("clicking the monitor row at %1,%2").arg(row.x()).arg(row.y()));
            if (!watcher.click(row))
                say(QStringLiteral("the click failed: ") + watcher.error());
            watcher.waitForPictureAfter(watcher.pictureCount(), 1000);
            QThread::msleep(300);
            const QPointF button = dialog.shareButton();
            say(QStringLiteral("clicking \"Share\" at %1,%2").arg(button.x()).arg(button.y()));
            if (!watcher.click(button))
                say(QStringLiteral("the click failed: ") + watcher.error());
        } else {
            const QPointF button = dialog.cancelButton();
            say(QStringLiteral("clicking \"Cancel\" at %1,%2").arg(button.x()).arg(button.y()));
            if (!watcher.click(button))
                say(QStringLiteral("the click failed: ") + watcher.error());
        }
        // A still screen sends nothing: a dialog that went leaves a change.
        watcher.waitForPictureAfter(watcher.pictureCount(), 1500);
        seen = 0;
    }
    say(attempts ? QStringLiteral("no answer took within the time") : QStringLiteral("no dialog was seen"));
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0);
    const QString bus = qEnvironmentVariable("QUAVDESK_WAYLAND_BUS_ADDRESS");
    const QString runtime = qEnvironmentVariable("QUAVDESK_WAYLAND_RUNTIME_DIR");
    if (bus.isEmpty() || runtime.isEmpty()) {
        say(QStringLiteral("QUAVDESK_WAYLAND_BUS_ADDRESS and QUAVDESK_WAYLAND_RUNTIME_DIR name no compositor"));
        return 1;
    }

    if (mode == QLatin1String("request")) {
        const QString how = args.value(1);
        QProcess answerer;
        answerer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (how == QLatin1String("share") || how == QLatin1String("refuse")) {
            answerer.start(QCoreApplication::applicationFilePath(), {how});
            answerer.waitForStarted();
        }
        PortalCast cast(bus);
        const int code = cast.run(args.value(2), 40000);
        if (answerer.state() != QProcess::NotRunning) {
            answerer.waitForFinished(10000);
            answerer.kill();
            answerer.waitForFinished(1000);
        }
        if (code < 0) {
            say(cast.error());
            return 1;
        }
        QTextStream(stdout) << "response=" << code << "\nrestore_token=" << cast.restoreToken()
                            << "\nnode=" << cast.nodeId() << Qt::endl;
        return 0;
    }

    MonitorWatcher watcher(bus, runtime);
    if (!watcher.start(10000)) {
        say(watcher.error());
        return 1;
    }
    if (mode == QLatin1String("snapshot")) {
        return watcher.picture().save(args.value(1)) ? 0 : 1;
    }
    if (mode != QLatin1String("share") && mode != QLatin1String("share-input") && mode != QLatin1String("refuse")) {
        say(QStringLiteral("usage: wayland-consent share|share-input|refuse [seconds] | request share|refuse|none "
                           "[token] | snapshot FILE"));
        return 2;
    }
    const int seconds = args.value(1, QStringLiteral("30")).toInt();
    return answer(watcher, mode != QLatin1String("refuse"), mode == QLatin1String("share-input"),
                  qMax(1, seconds) * 1000)
               ? 0
               : 1;
}

#pragma once

// The headless compositor's monitor as a test sees and drives it, through
// mutter's own remote-desktop and screen-cast D-Bus interfaces: a session
// that records the primary monitor (pictures through PipeWire) and moves
// and clicks its pointer, asking nobody. Test-only.

#include <QDBusConnection>
#include <QImage>
#include <QString>
#include <memory>

class MonitorWatcher {
public:
    // `busAddress` is the compositor's bus, `pipewireRuntimeDir` the folder
    // of its PipeWire socket.
    MonitorWatcher(const QString &busAddress, const QString &pipewireRuntimeDir);
    ~MonitorWatcher();
    MonitorWatcher(const MonitorWatcher &) = delete;
    MonitorWatcher &operator=(const MonitorWatcher &) = delete;

    // Sets the sessions up and waits up to `timeoutMs` for the first
    // picture; false with error() otherwise.
    bool start(int timeoutMs);
    QString error() const { return m_error; }

    // The newest picture (RGB32), and how many have come so far.
    QImage picture() const;
    quint64 pictureCount() const;
    // Waits up to `timeoutMs` for a picture newer than `count`.
    bool waitForPictureAfter(quint64 count, int timeoutMs) const;

    // Pointer and keys, in the monitor's pixels.
    bool click(QPointF at);
    bool pressKey(quint32 keysym);

private:
    struct Stream;
    bool call(const QString &path, const QString &interface, const QString &method, const QVariantList &args,
              QVariant *result = nullptr);

    QDBusConnection m_bus;
    QString m_runtimeDir;
    QString m_remoteSession;
    QString m_castSession;
    QString m_streamPath;
    QString m_error;
    std::unique_ptr<Stream> m_stream;
};

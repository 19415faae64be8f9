#pragma once

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QSize>
#include <functional>
#include <memory>
#include <mutex>

#include "Platform/LinuxInput.h"
#include "PortalScreenSource.h"
#include "XkbKeys.h"

namespace Platform::Linux {

// Remote input through the desktop portal's RemoteDesktop, riding on the
// screen cast's own portal session: the capture tells the live session, and
// every event becomes one asynchronous Notify call on it. Positions are the
// stream's, which is the main display here. Keys go as keysyms of the
// user's layout, so the desktop finds the key for them in its own keymap.
//
// Without a live session, or when the user left the dialog's "Allow remote
// interaction" off, events are dropped and the log says so once.
class PortalInput final : public QObject, public InputInjector, public KeyboardLayout {
    Q_OBJECT
public:
    // `outputSize` gives the main display's size before a session is live.
    PortalInput(QDBusConnection bus, const InputBackendOptions &options, std::function<QSize()> outputSize = {});
    ~PortalInput() override;

    // What the capture tells, on any thread.
    void setSession(const PortalScreenCastGrant::LiveSession &session);

    bool isTrusted() override;
    QPointF pointerLocation() override;
    QList<QRectF> displayBounds() override;
    QRectF mainDisplayBounds() override;
    void movePointer(QPointF to, PointerMotion motion) override;
    void postButton(MouseButton button, bool down, QPointF at, int clickCount) override;
    void postScroll(qint32 vertical, qint32 horizontal) override;
    bool postKey(quint16 keyCode, bool down, quint32 modifiers) override;
    void beep() override;

    quint64 currentLayout() override;
    QString translateKey(quint16 keyCode, quint32 modifiers) override;

private slots:
    void onNotifyAnswered();
    void onNotifyFailed(const QDBusError &error);

private:
    // Whether the session carries `device` (a RemoteDesktop device bit); one
    // log line when the first event is dropped.
    bool canPost(quint32 device);
    void notify(const QString &method, const QVariantList &arguments);
    void sendNext();
    void sendKeysym(quint32 keysym, bool down);

    QDBusConnection m_bus;
    std::function<QSize()> m_outputSize;
    std::mutex m_mutex;
    PortalScreenCastGrant::LiveSession m_session;
    quint64 m_sessionNumber = 0;
    quint64 m_deniedSession = 0; // the session whose Notify calls were refused
    bool m_reportedDrop = false;
    QList<QDBusMessage> m_waiting;
    bool m_inFlight = false;
    bool m_reportedOverflow = false;
    XkbKeys m_keys;
    QPointF m_location;
    int m_scrollQuantum = 10;
    qint64 m_scrollVertical = 0;
    qint64 m_scrollHorizontal = 0;
};

// The portal road: input follows the capture's sessions on `grant`.
InputBackend makePortalInputBackend(const std::shared_ptr<PortalScreenCastGrant> &grant, QDBusConnection bus,
                                    const InputBackendOptions &options, std::function<QSize()> outputSize = {});

} // namespace Platform::Linux

#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QSize>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "Platform/KeyValueStore.h"
#include "Platform/ScreenSource.h"

class QThread;

namespace Platform::Linux {

// The user's setting that keeps the portal's restore token, so that later
// casts start without the dialog.
inline const QString kScreenCastRestoreTokenKey = QStringLiteral("ScreenCastRestoreToken");

// What the portal granted and refused in this process, shared by the
// screen-capture permission and every portal capture: the restore token
// (kept in the user's settings), the user's last answer, whether the
// portal offers a screen cast at all, and the size of the last stream.
class PortalScreenCastGrant {
public:
    enum class Offer { Unknown, Offered, Missing };

    // A capture's live portal session, for remote input to ride on.
    struct LiveSession {
        bool live = false; // false: the session has ended
        QDBusObjectPath handle;
        quint32 nodeId = 0;
        QSize size;
        quint32 devices = 0; // RemoteDesktop's granted devices
    };
    using SessionObserver = std::function<void(const LiveSession &)>;

    explicit PortalScreenCastGrant(std::shared_ptr<KeyValueStore> store);

    QString restoreToken() const;
    // An empty token forgets the grant.
    void keepRestoreToken(const QString &token);
    bool refused() const { return m_refused; }
    void setRefused(bool refused) { m_refused = refused; }
    Offer offer() const { return m_offer; }
    void setOffer(Offer offer) { m_offer = offer; }
    QSize streamSize() const;
    void setStreamSize(QSize size);

    // Captures create their session on RemoteDesktop, asking for keyboard
    // and pointer too (such sessions are never restored: the dialog comes
    // with every cast).
    void setRemoteInputWanted(bool wanted) { m_remoteInput = wanted; }
    bool remoteInputWanted() const { return m_remoteInput; }
    // Told, on the capture's thread, when a capture's session has started
    // and when it has ended.
    void setSessionObserver(SessionObserver observer);
    void tellSession(const LiveSession &session) const;

private:
    std::shared_ptr<KeyValueStore> m_store;
    mutable std::mutex m_mutex;
    QSize m_streamSize;
    std::atomic<bool> m_refused{false};
    std::atomic<Offer> m_offer{Offer::Unknown};
    std::atomic<bool> m_remoteInput{false};
    SessionObserver m_observer;
};

// Captures the monitor the user shares through the desktop portal, as a
// PipeWire stream in shared memory. The portal's dialog (when no grant can
// be restored) and the stream's set-up run on the capture's own thread;
// start() returns at once. Pictures come only when the screen changes.
class PortalScreenSource final : public ScreenSource {
public:
    // `outputSize` gives the main display's size before any stream has been
    // seen (the desktop's first output).
    PortalScreenSource(std::shared_ptr<PortalScreenCastGrant> grant, QDBusConnection bus,
                       std::function<QSize()> outputSize = {});
    ~PortalScreenSource() override;

    // The size of the stream last granted; before one, the desktop's output
    // (1920x1080 when that cannot be told).
    QRect mainDisplayBounds() override;
    bool start(const ScreenCaptureOptions &options, FrameHandler handler, FailureHandler onFailure) override;
    void stop() override;
    bool isRunning() const override;

private:
    std::shared_ptr<PortalScreenCastGrant> m_grant;
    QDBusConnection m_bus;
    std::function<QSize()> m_outputSize;
    std::unique_ptr<QThread> m_thread;
    std::shared_ptr<std::atomic<bool>> m_running;
};

} // namespace Platform::Linux

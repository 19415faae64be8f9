#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QVariantMap>
#include <functional>

namespace Platform::Linux {

// One session of the desktop portal's screen cast (org.freedesktop.portal
// .ScreenCast), or of its remote desktop when remote input is wanted: the
// user's consent, the chosen monitor as a PipeWire stream and, for remote
// desktop, the granted input devices.
//
// Everything is asynchronous D-Bus on the thread the object lives on (which
// needs an event loop); nothing here waits. Each portal call answers with a
// request object whose Response signal carries the outcome; the signal is
// connected on the predicted request path before the call goes out.
class PortalScreenCastSession : public QObject {
    Q_OBJECT
public:
    enum class Failure {
        NoPortal, // no portal, or it offers no screen cast of monitors
        Refused,  // the user said no (or closed the dialog)
        Failed,   // anything else: the portal, the desktop or PipeWire failed
    };
    Q_ENUM(Failure)

    struct Options {
        // Create the session on RemoteDesktop and ask for keyboard and
        // pointer too. Such sessions cannot be restored: the dialog comes
        // every time.
        bool remoteInput = false;
        // A token from an earlier session's grant; with it the desktop may
        // start without asking. Screen casts only.
        QString restoreToken;
        // Ask for the pointer in the picture (embedded) or beside it
        // (metadata), whichever the desktop offers, embedded first.
        bool showCursor = true;
    };

    struct Stream {
        quint32 nodeId = 0;
        QPoint position;
        QSize size;
    };

    // Cursor modes as the portal counts them.
    static constexpr quint32 kCursorHidden = 1;
    static constexpr quint32 kCursorEmbedded = 2;
    static constexpr quint32 kCursorMetadata = 4;
    // Device types of RemoteDesktop.
    static constexpr quint32 kDeviceKeyboard = 1;
    static constexpr quint32 kDevicePointer = 2;

    explicit PortalScreenCastSession(QDBusConnection bus, QObject *parent = nullptr);
    // Closes a session that is still open.
    ~PortalScreenCastSession() override;

    // Asks the portal; started() or failed() follows once.
    void start(const Options &options);
    // Ends the session on the desktop (no signal follows).
    void close();

    bool isStarted() const { return m_started; }
    // The session's object path (for RemoteDesktop's Notify calls).
    QDBusObjectPath sessionHandle() const { return m_sessionHandle; }
    Stream stream() const { return m_stream; }
    // RemoteDesktop: the devices the user granted (kDevice* bits).
    quint32 devices() const { return m_devices; }
    quint32 cursorMode() const { return m_cursorMode; }
    // The token to restore this grant next time; empty when none was given.
    QString restoreToken() const { return m_restoreToken; }
    // The PipeWire remote's file descriptor, handed over once (-1 after).
    int takePipeWireFd();

signals:
    void started();
    void failed(PortalScreenCastSession::Failure failure, const QString &reason);
    // After started(): the desktop ended the session (the user stopped the
    // sharing, or the portal went away).
    void closed(const QString &reason);

private slots:
    void onResponse(uint response, const QVariantMap &results);
    void onSessionClosed(const QVariantMap &details);
    void onPortalGone();

private:
    enum class Step {
        Idle,
        Probing,
        Creating,
        SelectingDevices,
        SelectingSources,
        Starting,
        OpeningRemote,
        Started,
        Done
    };

    void probe();
    void probeRemoteDesktop();
    void createSession();
    void selectDevices();
    void selectSources();
    void startSession();
    void openRemote();
    // Calls `method` of `interface` with a request whose Response reaches
    // onResponse(); `arguments` end with the options map, which gets the
    // request's handle token.
    void request(const QString &interface, const QString &method, QVariantList arguments);
    // Calls the portal; `onReply` gets the reply while the session is still
    // at the step it was at.
    void callPortal(const QDBusMessage &message, std::function<void(const QDBusPendingCall &)> onReply);
    void watchRequest(const QString &path);
    void unwatchRequest();
    // The desktop's side went away: closed() once started, else failed().
    void endedByDesktop(const QString &reason);
    void fail(Failure failure, const QString &reason);
    QString requestPathFor(const QString &token) const;
    QString newToken();

    QDBusConnection m_bus;
    Options m_options;
    Step m_step = Step::Idle;
    bool m_started = false;
    QString m_requestPath;
    QDBusObjectPath m_sessionHandle;
    quint32 m_availableCursorModes = 0;
    quint32 m_screenCastVersion = 0;
    quint32 m_cursorMode = 0;
    quint32 m_devices = 0;
    Stream m_stream;
    QString m_restoreToken;
    int m_pipeWireFd = -1;
    quint64 m_tokenCounter = 0;
};

// Reads the "streams" value a Start response carries, a(ua{sv}); false when
// it holds no stream. The first stream is the chosen monitor.
bool parsePortalStreams(const QVariant &value, PortalScreenCastSession::Stream *first);

} // namespace Platform::Linux

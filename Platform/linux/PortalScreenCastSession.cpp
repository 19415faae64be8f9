#include "PortalScreenCastSession.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QDebug>
#include <QRandomGenerator>
#include <fcntl.h>
#include <unistd.h>

namespace Platform::Linux {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString kRemoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");

constexpr quint32 kSourceMonitor = 1;
constexpr quint32 kPersistUntilRevoked = 2;

quint32 toUInt(const QVariant &value)
{
    bool ok = false;
    const quint32 v = value.toUInt(&ok);
    return ok ? v : 0;
}

QString objectPathText(const QVariant &value)
{
    if (value.canConvert<QDBusObjectPath>() && value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

// Reads a{sv} from the argument stream (values stay as D-Bus gives them).
QVariantMap readMap(const QDBusArgument &argument)
{
    QVariantMap map;
    argument.beginMap();
    while (!argument.atEnd()) {
        QString key;
        QDBusVariant value;
        argument.beginMapEntry();
        argument >> key >> value;
        argument.endMapEntry();
        map.insert(key, value.variant());
    }
    argument.endMap();
    return map;
}

// (ii) as D-Bus marshals it.
bool readPair(const QVariant &value, int *a, int *b)
{
    if (!value.canConvert<QDBusArgument>())
        return false;
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentType() != QDBusArgument::StructureType)
        return false;
    argument.beginStructure();
    argument >> *a >> *b;
    argument.endStructure();
    return true;
}

} // namespace

bool parsePortalStreams(const QVariant &value, PortalScreenCastSession::Stream *first)
{
    if (!value.canConvert<QDBusArgument>())
        return false;
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentType() != QDBusArgument::ArrayType || argument.currentSignature() != QLatin1String("a(ua{sv})"))
        return false;
    bool found = false;
    argument.beginArray();
    while (!argument.atEnd()) {
        quint32 node = 0;
        argument.beginStructure();
        argument >> node;
        const QVariantMap properties = readMap(argument);
        argument.endStructure();
        if (found)
            continue;
        found = true;
        first->nodeId = node;
        int a = 0, b = 0;
        if (readPair(properties.value(QStringLiteral("position")), &a, &b))
            first->position = QPoint(a, b);
        if (readPair(properties.value(QStringLiteral("size")), &a, &b) && a > 0 && b > 0)
            first->size = QSize(a, b);
    }
    argument.endArray();
    return found;
}

PortalScreenCastSession::PortalScreenCastSession(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
    // The portal (or the desktop under it) going away ends what it granted.
    auto *watcher = new QDBusServiceWatcher(kService, m_bus, QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, &PortalScreenCastSession::onPortalGone);
}

PortalScreenCastSession::~PortalScreenCastSession()
{
    close();
}

int PortalScreenCastSession::takePipeWireFd()
{
    const int fd = m_pipeWireFd;
    m_pipeWireFd = -1;
    return fd;
}

QString PortalScreenCastSession::newToken()
{
    return QStringLiteral("quavdesk%1_%2").arg(QRandomGenerator::global()->generate()).arg(++m_tokenCounter);
}

QString PortalScreenCastSession::requestPathFor(const QString &token) const
{
    // The portal names each request after the caller's unique name (":1.42"
    // becomes "1_42") and the token, so the path is known before the call.
    QString sender = m_bus.baseService();
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

void PortalScreenCastSession::start(const Options &options)
{
    if (m_step != Step::Idle)
        return;
    m_options = options;
    if (!m_bus.isConnected()) {
        fail(Failure::NoPortal, QStringLiteral("no D-Bus session bus"));
        return;
    }
    probe();
}

void PortalScreenCastSession::probe()
{
    m_step = Step::Probing;
    QDBusMessage message = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    message.setArguments({kScreenCast});
    callPortal(message, [this](const QDBusPendingCall &call) {
        QDBusPendingReply<QVariantMap> reply = call;
        if (reply.isError()) {
            fail(Failure::NoPortal,
                 QStringLiteral("the desktop portal offers no screen cast (%1)").arg(reply.error().message()));
            return;
        }
        const QVariantMap properties = reply.value();
        if (!(toUInt(properties.value(QStringLiteral("AvailableSourceTypes"))) & kSourceMonitor)) {
            fail(Failure::NoPortal, QStringLiteral("the desktop portal offers no screen cast of monitors"));
            return;
        }
        m_availableCursorModes = toUInt(properties.value(QStringLiteral("AvailableCursorModes")));
        m_screenCastVersion = toUInt(properties.value(QStringLiteral("version")));
        if (m_options.remoteInput)
            probeRemoteDesktop();
        else
            createSession();
    });
}

void PortalScreenCastSession::probeRemoteDesktop()
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    message.setArguments({kRemoteDesktop});
    callPortal(message, [this](const QDBusPendingCall &call) {
        // A desktop without remote desktop still casts: the picture alone.
        QDBusPendingReply<QVariantMap> reply = call;
        const quint32 types = reply.isError() ? 0 : toUInt(reply.value().value(QStringLiteral("AvailableDeviceTypes")));
        if ((types & (kDeviceKeyboard | kDevicePointer)) != (kDeviceKeyboard | kDevicePointer)) {
            qWarning("remote input: the desktop portal offers no remote desktop with keyboard and pointer; "
                     "the cast carries the screen alone");
            m_options.remoteInput = false;
        }
        createSession();
    });
}

void PortalScreenCastSession::createSession()
{
    m_step = Step::Creating;
    QVariantMap options;
    options.insert(QStringLiteral("session_handle_token"), newToken());
    request(m_options.remoteInput ? kRemoteDesktop : kScreenCast, QStringLiteral("CreateSession"), {options});
}

void PortalScreenCastSession::selectDevices()
{
    m_step = Step::SelectingDevices;
    QVariantMap options;
    options.insert(QStringLiteral("types"), kDeviceKeyboard | kDevicePointer);
    request(kRemoteDesktop, QStringLiteral("SelectDevices"), {QVariant::fromValue(m_sessionHandle), options});
}

void PortalScreenCastSession::selectSources()
{
    m_step = Step::SelectingSources;
    QVariantMap options;
    options.insert(QStringLiteral("types"), kSourceMonitor);
    options.insert(QStringLiteral("multiple"), false);
    if (m_screenCastVersion >= 2 && m_availableCursorModes) {
        const quint32 offered = m_availableCursorModes;
        quint32 mode = kCursorHidden;
        if (m_options.showCursor && (offered & kCursorEmbedded))
            mode = kCursorEmbedded;
        else if (m_options.showCursor && (offered & kCursorMetadata))
            mode = kCursorMetadata;
        if (offered & mode) {
            m_cursorMode = mode;
            options.insert(QStringLiteral("cursor_mode"), mode);
        }
    }
    // A remote desktop session cannot be kept: the portal refuses the
    // option there.
    if (m_screenCastVersion >= 4 && !m_options.remoteInput) {
        options.insert(QStringLiteral("persist_mode"), kPersistUntilRevoked);
        if (!m_options.restoreToken.isEmpty())
            options.insert(QStringLiteral("restore_token"), m_options.restoreToken);
    }
    request(kScreenCast, QStringLiteral("SelectSources"), {QVariant::fromValue(m_sessionHandle), options});
}

void PortalScreenCastSession::startSession()
{
    m_step = Step::Starting;
    request(m_options.remoteInput ? kRemoteDesktop : kScreenCast, QStringLiteral("Start"),
            {QVariant::fromValue(m_sessionHandle), QString(), QVariantMap()});
}

void PortalScreenCastSession::openRemote()
{
    m_step = Step::OpeningRemote;
    QDBusMessage message =
        QDBusMessage::createMethodCall(kService, kPath, kScreenCast, QStringLiteral("OpenPipeWireRemote"));
    message.setArguments({QVariant::fromValue(m_sessionHandle), QVariantMap()});
    callPortal(message, [this](const QDBusPendingCall &call) {
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = call;
        const int fd = reply.isError() || !reply.value().isValid()
                           ? -1
                           : fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            fail(Failure::Failed,
                 QStringLiteral("the portal gave no PipeWire connection (%1)")
                     .arg(reply.isError() ? reply.error().message() : QStringLiteral("no descriptor")));
            return;
        }
        if (m_pipeWireFd >= 0)
            ::close(m_pipeWireFd);
        m_pipeWireFd = fd;
        m_step = Step::Started;
        m_started = true;
        emit started();
    });
}

void PortalScreenCastSession::callPortal(const QDBusMessage &message,
                                         std::function<void(const QDBusPendingCall &)> onReply)
{
    // A reply that comes after the session moved on (failed, closed) is
    // for nobody.
    const Step step = m_step;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, step, onReply = std::move(onReply)](QDBusPendingCallWatcher *call) {
                call->deleteLater();
                if (m_step == step)
                    onReply(*call);
            });
}

void PortalScreenCastSession::request(const QString &interface, const QString &method, QVariantList arguments)
{
    const QString token = newToken();
    QVariantMap options = arguments.takeLast().toMap();
    options.insert(QStringLiteral("handle_token"), token);
    arguments.append(options);
    // Connected before the call: the answer may come before the call's reply.
    watchRequest(requestPathFor(token));

    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, interface, method);
    message.setArguments(arguments);
    callPortal(message, [this, method](const QDBusPendingCall &call) {
        QDBusPendingReply<QDBusObjectPath> reply = call;
        if (reply.isError()) {
            const bool missing = reply.error().type() == QDBusError::ServiceUnknown ||
                                 reply.error().type() == QDBusError::UnknownInterface ||
                                 reply.error().type() == QDBusError::UnknownMethod;
            fail(missing ? Failure::NoPortal : Failure::Failed,
                 QStringLiteral("the portal's %1 failed (%2)").arg(method, reply.error().message()));
            return;
        }
        // Portals older than the predicted path answer on a path of their own.
        if (reply.value().path() != m_requestPath)
            watchRequest(reply.value().path());
    });
}

void PortalScreenCastSession::watchRequest(const QString &path)
{
    unwatchRequest();
    m_requestPath = path;
    m_bus.connect(kService, path, kRequest, QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
}

void PortalScreenCastSession::unwatchRequest()
{
    if (m_requestPath.isEmpty())
        return;
    m_bus.disconnect(kService, m_requestPath, kRequest, QStringLiteral("Response"), this,
                     SLOT(onResponse(uint, QVariantMap)));
    m_requestPath.clear();
}

void PortalScreenCastSession::onResponse(uint response, const QVariantMap &results)
{
    const Step step = m_step;
    unwatchRequest();
    if (response == 1) {
        fail(Failure::Refused, QStringLiteral("the user did not allow the screen to be shared"));
        return;
    }
    if (response != 0) {
        fail(Failure::Failed, QStringLiteral("the portal ended the request (response %1)").arg(response));
        return;
    }
    switch (step) {
    case Step::Creating: {
        const QString handle = objectPathText(results.value(QStringLiteral("session_handle")));
        if (handle.isEmpty() || !QDBusObjectPath(handle).path().startsWith(QLatin1Char('/'))) {
            fail(Failure::Failed, QStringLiteral("the portal made no session"));
            return;
        }
        m_sessionHandle = QDBusObjectPath(handle);
        m_bus.connect(kService, handle, kSession, QStringLiteral("Closed"), this, SLOT(onSessionClosed(QVariantMap)));
        if (m_options.remoteInput)
            selectDevices();
        else
            selectSources();
        break;
    }
    case Step::SelectingDevices: selectSources(); break;
    case Step::SelectingSources: startSession(); break;
    case Step::Starting: {
        Stream stream;
        if (!parsePortalStreams(results.value(QStringLiteral("streams")), &stream)) {
            fail(Failure::Failed, QStringLiteral("the portal granted no stream"));
            return;
        }
        m_stream = stream;
        m_restoreToken = results.value(QStringLiteral("restore_token")).toString();
        m_devices = toUInt(results.value(QStringLiteral("devices")));
        openRemote();
        break;
    }
    default: break;
    }
}

void PortalScreenCastSession::onSessionClosed(const QVariantMap &)
{
    if (m_step == Step::Done)
        return;
    m_bus.disconnect(kService, m_sessionHandle.path(), kSession, QStringLiteral("Closed"), this,
                     SLOT(onSessionClosed(QVariantMap)));
    endedByDesktop(QStringLiteral("the desktop ended the screen cast"));
}

void PortalScreenCastSession::onPortalGone()
{
    if (m_step == Step::Idle || m_step == Step::Done)
        return;
    unwatchRequest();
    endedByDesktop(QStringLiteral("the desktop portal went away"));
}

void PortalScreenCastSession::endedByDesktop(const QString &reason)
{
    // Nothing is left to close on the desktop's side.
    m_sessionHandle = QDBusObjectPath();
    if (!m_started) {
        fail(Failure::Failed, reason);
        return;
    }
    m_step = Step::Done;
    emit closed(reason);
}

void PortalScreenCastSession::fail(Failure failure, const QString &reason)
{
    if (m_step == Step::Done)
        return;
    close();
    emit failed(failure, reason);
}

void PortalScreenCastSession::close()
{
    // A dialog still up goes with the request; a session with its stream.
    if (!m_requestPath.isEmpty()) {
        m_bus.send(QDBusMessage::createMethodCall(kService, m_requestPath, kRequest, QStringLiteral("Close")));
        unwatchRequest();
    }
    if (!m_sessionHandle.path().isEmpty()) {
        m_bus.disconnect(kService, m_sessionHandle.path(), kSession, QStringLiteral("Closed"), this,
                         SLOT(onSessionClosed(QVariantMap)));
        m_bus.send(QDBusMessage::createMethodCall(kService, m_sessionHandle.path(), kSession, QStringLiteral("Close")));
        m_sessionHandle = QDBusObjectPath();
    }
    if (m_pipeWireFd >= 0) {
        ::close(m_pipeWireFd);
        m_pipeWireFd = -1;
    }
    m_step = Step::Done;
    m_started = false;
}

} // namespace Platform::Linux

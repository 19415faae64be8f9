// Remote input through the portal's RemoteDesktop. The dialog that grants
// the screen also grants the devices, and it starts with remote interaction
// off: a session may carry the picture alone. Nothing here waits for the
// desktop; a refusal is only learnt from a failed call's answer.

#include "PortalInput.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDebug>
#include <algorithm>
#include <cmath>

namespace Platform::Linux {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRemoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
// The linux/input-event-codes.h names.
constexpr qint32 kButtonLeft = 0x110;
constexpr qint32 kButtonRight = 0x111;
constexpr qint32 kButtonMiddle = 0x112;
constexpr quint32 kAxisVertical = 0;
constexpr quint32 kAxisHorizontal = 1;
constexpr quint32 kDeviceKeyboard = 1;
constexpr quint32 kDevicePointer = 2;
// What the desktop answers when the user left remote interaction off.
constexpr auto kNoAccess = "doesn't have access to a device";
// Events waiting for the desktop to take the one before them.
constexpr qsizetype kMaxWaitingEvents = 4096;

} // namespace

PortalInput::PortalInput(QDBusConnection bus, const InputBackendOptions &options, std::function<QSize()> outputSize)
    : m_bus(std::move(bus))
    , m_outputSize(std::move(outputSize))
    , m_scrollQuantum(std::max(1, options.scrollPixelsPerClick))
{
    // The desktop types the keysyms with its own keymap; ours only finds
    // which key gives a character, so the XKB defaults (XKB_DEFAULT_LAYOUT
    // ...) stand for the user's layout.
    if (xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {
        m_keys.setKeymap(xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS),
                         [](xkb_keycode_t) { return true; });
        xkb_context_unref(context);
    }
    if (!m_keys.keymap())
        qWarning("remote input: no keyboard layout could be made; keys cannot be sent to the desktop");
    m_location = mainDisplayBounds().center();
    qInfo("remote input: through the desktop portal's remote desktop, asked with each cast");
}

PortalInput::~PortalInput() = default;

void PortalInput::setSession(const PortalScreenCastGrant::LiveSession &session)
{
    std::lock_guard lock(m_mutex);
    m_session = session;
    ++m_sessionNumber;
    // What waits belongs to the session that went.
    m_waiting.clear();
    m_reportedDrop = false;
    m_scrollVertical = m_scrollHorizontal = 0;
    if (!session.live)
        return;
    if (!(session.devices & (kDevicePointer | kDeviceKeyboard))) {
        qWarning("remote input: the desktop's dialog did not allow remote interaction; "
                 "the receiver's mouse and keyboard are dropped for this cast");
        m_reportedDrop = true;
        return;
    }
    m_location = QPointF(session.size.width(), session.size.height()) / 2;
    // The desktop loses the first key event of a session: let it be this one.
    if (session.devices & kDeviceKeyboard) {
        sendKeysym(XKB_KEY_Shift_L, true);
        sendKeysym(XKB_KEY_Shift_L, false);
    }
}

bool PortalInput::canPost(quint32 device)
{
    if (m_session.live && (m_session.devices & device) && m_deniedSession != m_sessionNumber)
        return true;
    if (!std::exchange(m_reportedDrop, true)) {
        if (!m_session.live)
            qWarning("remote input: no screen cast of the desktop is running; the receiver's input is dropped");
        else
            qWarning("remote input: the desktop's dialog did not allow remote interaction; "
                     "the receiver's mouse and keyboard are dropped for this cast");
    }
    return false;
}

void PortalInput::notify(const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kRemoteDesktop, method);
    message.setArguments(QVariantList{QVariant::fromValue(m_session.handle), QVariantMap()} + arguments);
    // The portal serves each call on a thread of its own, so that two calls
    // in flight may reach the desktop in either order (a release before its
    // press is lost): one at a time, the next when the last is answered.
    if (m_waiting.size() >= kMaxWaitingEvents) {
        if (!std::exchange(m_reportedOverflow, true))
            qWarning("remote input: the desktop does not keep up; events are dropped");
        return;
    }
    m_waiting.append(message);
    if (!m_inFlight)
        sendNext();
}

void PortalInput::sendNext()
{
    m_inFlight = !m_waiting.isEmpty();
    if (m_inFlight)
        m_bus.callWithCallback(m_waiting.takeFirst(), this, SLOT(onNotifyAnswered()), SLOT(onNotifyFailed(QDBusError)));
}

void PortalInput::sendKeysym(quint32 keysym, bool down)
{
    notify(QStringLiteral("NotifyKeyboardKeysym"), {qint32(keysym), quint32(down ? 1 : 0)});
}

void PortalInput::onNotifyAnswered()
{
    std::lock_guard lock(m_mutex);
    m_reportedOverflow = false;
    sendNext();
}

void PortalInput::onNotifyFailed(const QDBusError &error)
{
    std::lock_guard lock(m_mutex);
    sendNext();
    if (m_deniedSession == m_sessionNumber || !m_session.live)
        return;
    if (error.message().contains(QLatin1String(kNoAccess), Qt::CaseInsensitive)) {
        // Further calls would fail the same way.
        m_deniedSession = m_sessionNumber;
        m_waiting.clear();
        if (!std::exchange(m_reportedDrop, true))
            qWarning("remote input: the desktop's dialog did not allow remote interaction; "
                     "the receiver's mouse and keyboard are dropped for this cast");
        return;
    }
    if (!std::exchange(m_reportedDrop, true))
        qWarning("remote input: the desktop refused an event: %s", qPrintable(error.message()));
}

bool PortalInput::isTrusted()
{
    // The road exists; the desktop asks for the devices with each cast.
    return m_keys.keymap() != nullptr;
}

QPointF PortalInput::pointerLocation()
{
    // The desktop tells no client where its pointer is: the last place we put it.
    std::lock_guard lock(m_mutex);
    return m_location;
}

QList<QRectF> PortalInput::displayBounds()
{
    const QRectF main = mainDisplayBounds();
    return main.isEmpty() ? QList<QRectF>() : QList<QRectF>{main};
}

QRectF PortalInput::mainDisplayBounds()
{
    QSize size;
    {
        std::lock_guard lock(m_mutex);
        size = m_session.live ? m_session.size : QSize();
    }
    if (size.isEmpty() && m_outputSize)
        size = m_outputSize();
    return size.isEmpty() ? QRectF() : QRectF(QPointF(0, 0), QSizeF(size));
}

void PortalInput::movePointer(QPointF to, PointerMotion)
{
    // The desktop turns a move into a drag by itself while a button is down.
    std::lock_guard lock(m_mutex);
    if (!canPost(kDevicePointer) || !std::isfinite(to.x()) || !std::isfinite(to.y()) || m_session.size.isEmpty())
        return;
    const double x = std::clamp(std::floor(to.x()), 0.0, double(m_session.size.width() - 1));
    const double y = std::clamp(std::floor(to.y()), 0.0, double(m_session.size.height() - 1));
    notify(QStringLiteral("NotifyPointerMotionAbsolute"), {m_session.nodeId, x, y});
    m_location = QPointF(x, y);
}

void PortalInput::postButton(MouseButton button, bool down, QPointF, int)
{
    // Clients count double clicks from timing; the count has nowhere to go.
    std::lock_guard lock(m_mutex);
    if (!canPost(kDevicePointer))
        return;
    const qint32 code = button == MouseButton::Left    ? kButtonLeft
                        : button == MouseButton::Right ? kButtonRight
                                                       : kButtonMiddle;
    notify(QStringLiteral("NotifyPointerButton"), {code, quint32(down ? 1 : 0)});
}

void PortalInput::postScroll(qint32 vertical, qint32 horizontal)
{
    std::lock_guard lock(m_mutex);
    if (!canPost(kDevicePointer))
        return;
    // Positive amounts scroll up and left; the desktop's axes grow down and right.
    const qint64 down = -takeWheelClicks(m_scrollVertical, vertical, m_scrollQuantum);
    const qint64 right = -takeWheelClicks(m_scrollHorizontal, horizontal, m_scrollQuantum);
    if (down)
        notify(QStringLiteral("NotifyPointerAxisDiscrete"), {kAxisVertical, qint32(down)});
    if (right)
        notify(QStringLiteral("NotifyPointerAxisDiscrete"), {kAxisHorizontal, qint32(right)});
}

bool PortalInput::postKey(quint16 keyCode, bool down, quint32 modifiers)
{
    std::lock_guard lock(m_mutex);
    // The keysym carries the modifiers' level: the desktop holds what it needs.
    const xkb_keysym_t keysym = m_keys.keysym(keyCode, modifiers, 0);
    if (keysym == XKB_KEY_NoSymbol)
        return false;
    if (canPost(kDeviceKeyboard))
        sendKeysym(keysym, down);
    return true;
}

void PortalInput::beep()
{
    // The portal has no bell.
}

quint64 PortalInput::currentLayout()
{
    return m_keys.keymap() ? 1 : 0;
}

QString PortalInput::translateKey(quint16 keyCode, quint32 modifiers)
{
    std::lock_guard lock(m_mutex);
    return m_keys.translate(keyCode, modifiers, 0);
}

InputBackend makePortalInputBackend(const std::shared_ptr<PortalScreenCastGrant> &grant, QDBusConnection bus,
                                    const InputBackendOptions &options, std::function<QSize()> outputSize)
{
    auto input = std::make_shared<PortalInput>(std::move(bus), options, std::move(outputSize));
    const std::weak_ptr<PortalInput> weak = input;
    grant->setSessionObserver([weak](const PortalScreenCastGrant::LiveSession &session) {
        if (const std::shared_ptr<PortalInput> alive = weak.lock())
            alive->setSession(session);
    });
    InputBackend backend{input, input};
    backend.followsCapture = true;
    return backend;
}

} // namespace Platform::Linux

/*
 * Turns the receiver's remote-input stream into mouse and keyboard events posted on this computer.
 * startController connects the socket to the device's dynamic port and arms a read. Each read
 * appends bytes to the RemoteInputDecoder and takes whole records, paced by a count per read and
 * per second. Each record is paired through handle, and the resulting action is sent through
 * perform to the injector methods. mHeldKeys and the three mouse flags track what the receiver
 * holds down, so a dropped flood, a disconnect, stop or destruction can release it. Characters are
 * typed through tables built lazily from the current keyboard layout.
 */
#include "RemoteControl/RemoteController.h"

#include <QDebug>
#include <QPointer>
#include <algorithm>
#include <limits>

#include "Mirror/TickCount.h"
#include "Utils/TavlinGlobal/DynamicPortTable.h"
#include "Utils/TavlinGlobal/TavlinGlobal.h"

using Platform::MouseButton;
using Platform::PointerMotion;
using Platform::KeyModifier::Option;
using Platform::KeyModifier::Shift;

namespace {

qint64 monotonicMilliseconds()
{
    // Monotonic milliseconds, used for the record pace and for the keyboard-viewer gap.
    return qint64(GetTickCount64());
}

// The wheel turns the other way round from the receiver's amounts.
qint32 negated(qint32 amount)
{
    // Negating the minimum overflows, so it maps to the maximum instead; 5 becomes -5, and the
    // minimum becomes the maximum.
    return amount == std::numeric_limits<qint32>::min() ? std::numeric_limits<qint32>::max() : -amount;
}

// A point lies on a display as far as its left and top edges reach, not
// its right and bottom ones.
bool displayHolds(const QRectF &display, QPointF point)
{
    // Half-open on the right and bottom: a display at left 0 with width 1920 holds x 1919 but not
    // 1920, so a point on a seam belongs to only one display.
    return point.x() >= display.left() && point.x() < display.left() + display.width() && point.y() >= display.top() &&
           point.y() < display.top() + display.height();
}

// Key codes travel as 16-bit values; anything wider is not a key.
std::optional<quint16> keyCodeOf(qint32 value)
{
    // A value such as -1 or 0x10000 gives nothing, and keyDown and keyUp then post nothing.
    if (value < 0 || value > 0xFFFF)
        return std::nullopt;
    return static_cast<quint16>(value);
}

// The modifier states tried in this order when building the character tables: plain, Shift,
// Option, then both.
constexpr quint32 kTableStates[] = {0, Shift, Option, Shift | Option};

} // namespace

// Only the four service pointers are copied from the platform; timings keep their defaults.
RemoteControllerServices RemoteControllerServices::fromPlatform(const Platform::PlatformServices &platform)
{
    RemoteControllerServices services;
    services.injector = platform.inputInjector;
    services.keyboardLayout = platform.keyboardLayout;
    services.store = platform.store;
    services.consent = platform.remoteInputConsent;
    return services;
}

RemoteController::RemoteController(DevicePtr device, RemoteControllerServices services, QObject *parent)
    : QObject(parent)
    , mServices(std::move(services))
    , mDevice(std::move(device))
    , mRemoteSocket(new AsyncSocket(this, this))
{
    mRemoteSocket->setControlConnectionLimits();
    // The first-time flag is true only when the stored value is exactly 1; without a store it
    // stays false.
    if (mServices.store)
        mIsFirstTime = mServices.store->value(QString::fromLatin1(kAskFirstTimeKey)).toInt() == 1;
}

RemoteController::~RemoteController()
{
    // The delegate is cleared before the disconnect so no socket callback reaches this object
    // while it is being destroyed; held input is released explicitly instead.
    mRemoteSocket->setDelegate(nullptr);
    mRemoteSocket->disconnect();
    releaseHeldInput();
}

void RemoteController::startController()
{
    // Per-cast log flags are reset so each cast logs its drops once.
    mStopped = false;
    mDropLogged = false;
    mPaceLogged = false;
    const qint64 port = DynamicPortTable::getDynamicPort_52020();
    // The port must fit in 16 bits; with no device or a bad port nothing connects and no delegate
    // is set.
    if (!mDevice || port <= 0 || port > 0xFFFF)
        return;
    // The delegate is set before connecting so the read and disconnect callbacks arrive here.
    mRemoteSocket->setDelegate(this);
    if (!mRemoteSocket->connectToHost(mDevice->mHostIp, static_cast<quint16>(port), mServices.timings.connectTimeoutMs))
        return;
    // Arms the first read; onSocketDidReadData arms each following one after handling a batch.
    mRemoteSocket->readDataWithTimeout(-1, 0);
}

void RemoteController::stopController()
{
    // Set first, so a read callback already queued returns without acting.
    mStopped = true;
    mRemoteSocket->disconnect();
    mRemoteSocket->setDelegate(nullptr);
    releaseHeldInput();
}

void RemoteController::onSocketDidReadData(AsyncSocket *, const QByteArray &data, qint64)
{
    if (mStopped)
        return;
    mReceiveData.append(data);
    // Asked at every read, so that a consent given during the cast takes
    // effect at once.
    const bool allowed = mServices.consent && mServices.consent->isGiven();
    // The log waits for a whole record, so partial bytes alone never log.
    if (!allowed && !mDropLogged && mReceiveData.pendingBytes() >= RemoteInputDecoder::kRecordSize) {
        mDropLogged = true;
        qInfo().noquote() << "remote input from the receiver is dropped: the user has not allowed it";
    }
    // Watches for this object being deleted by a listener of toggleKeyboardViewer during perform.
    QPointer<RemoteController> self(this);
    // One clock reading serves the whole batch, so every record of this read falls in the same
    // pace second.
    const qint64 now = monotonicMilliseconds();
    int actedOn = 0;
    qint64 dropped = 0;
    while (const std::optional<RemoteInputRecord> record = mReceiveData.takeRecord()) {
        // Example: a read bringing 100 records acts on 64 and drops 36; once 1000 have been acted
        // on within one second, every further record is dropped until that second ends.
        if (actedOn >= kMaxRecordsPerRead || !takeRecordBudget(now)) {
            dropRecord(*record, allowed);
            ++dropped;
            // With nothing held down, the rest go at once.
            if (mHeldKeys.isEmpty() && !mMouse1Clicked && !mMouse2Clicked && !mMouse3Clicked)
                dropped += mReceiveData.dropWholeRecords();
            continue;
        }
        ++actedOn;
        // A dropped record still counts as the previous one, as under pause.
        perform(mReceiveData.handle(*record, !allowed || TavlinGlobal::getIsPauseCast()));
        // A listener of the keyboard toggle may have stopped or dropped us.
        if (!self || mStopped)
            return;
    }
    // Logged only with consent, since without it the consent line above already explains the
    // drops.
    if (dropped > 0 && allowed && !mPaceLogged) {
        mPaceLogged = true;
        qInfo().noquote() << "remote input: the receiver sends more than" << kMaxRecordsPerSecond
                          << "records a second; the excess is dropped for the rest of the cast (first" << dropped
                          << "dropped)";
    }
    // Re-arms the read only when the loop ran to the end; an early return after a stop leaves it
    // unarmed.
    mRemoteSocket->readDataWithTimeout(-1, 0);
    // Runs after every read, so the first-time and asked flags advance while trust is missing.
    checkAccessibility();
}

bool RemoteController::takeRecordBudget(qint64 now)
{
    // Seconds start at the first record after the previous second ends, and restart if the clock
    // reads earlier. Example: a start of 5000 still holds at 5999; at 6000 the count resets to 0.
    if (now - mPaceSecondStart >= 1000 || now < mPaceSecondStart) {
        mPaceSecondStart = now;
        mPaceSecondCount = 0;
    }
    if (mPaceSecondCount >= kMaxRecordsPerSecond)
        return false;
    ++mPaceSecondCount;
    return true;
}

void RemoteController::dropRecord(const RemoteInputRecord &record, bool allowed)
{
    // Paired like any other, so that the records after the flood pair right.
    const RemoteInputAction action = mReceiveData.handle(record, !allowed || TavlinGlobal::getIsPauseCast());
    using Kind = RemoteInputAction::Kind;
    // Only releases of keys actually held are posted, so a flood cannot post stray key-ups.
    if (action.kind == Kind::KeyUp) {
        const std::optional<quint16> key = keyCodeOf(action.first);
        if (key && mHeldKeys.contains(*key))
            keyUp(action.first);
    } else if (action.kind == Kind::MouseUp) {
        // Buttons are read the same way as in postMouseButton: 0 left, 1 right, any other the
        // third.
        const int button = action.first & 0xFF;
        const bool held = button == 0 ? mMouse1Clicked : button == 1 ? mMouse2Clicked : mMouse3Clicked;
        if (held)
            mouseUp(action.first);
    }
}

void RemoteController::onSocketDidDisconnect(AsyncSocket *)
{
    // The receiver is gone mid-gesture: nothing it pressed may stay down.
    releaseHeldInput();
}

void RemoteController::perform(const RemoteInputAction &action)
{
    using Kind = RemoteInputAction::Kind;
    switch (action.kind) {
    case Kind::None: break;
    case Kind::KeyUp: keyUp(action.first); break;
    case Kind::KeyDown: keyDown(action.first); break;
    case Kind::ToggleKeyboardViewer: toggleKeyboardViewerIfDue(); break;
    case Kind::MouseUp: mouseUp(action.first); break;
    case Kind::MouseDown: mouseDown(action.first); break;
    case Kind::RelativeMove: mouseMoveX(action.first, action.second); break;
    case Kind::AbsoluteMove: mouseMovePercentX(action.first, action.second); break;
    case Kind::Scroll: scrollWheelW(action.first, action.second); break;
    case Kind::Character: simulateKeyWithUnichar(action.first); break;
    }
}

void RemoteController::toggleKeyboardViewerIfDue()
{
    const qint64 now = monotonicMilliseconds();
    // The first toggle always passes. With a 350 ms interval, a toggle at 1000 blocks one at 1350
    // (350 <= 350) but not one at 1351; a blocked toggle does not move the time.
    if (mCurTime && now - *mCurTime <= mServices.timings.keyboardViewerIntervalMs)
        return;
    mCurTime = now;
    emit toggleKeyboardViewer();
}

bool RemoteController::isTrusted() const
{
    // Needs both the user's consent and the injector's own trust.
    return mServices.consent && mServices.consent->isGiven() && mServices.injector && mServices.injector->isTrusted();
}

void RemoteController::checkAccessibility()
{
    // Only the flags change; asking the user is the program's business.
    if (isTrusted())
        return;
    // While untrusted, the first read clears the stored first-time value and the flag, the next
    // read sets mHasAskedPermission, and later reads change nothing.
    if (mIsFirstTime) {
        if (mServices.store)
            mServices.store->setValue(QString::fromLatin1(kAskFirstTimeKey), 0);
        mIsFirstTime = false;
    } else if (!mHasAskedPermission) {
        mHasAskedPermission = true;
    }
}

void RemoteController::releaseHeldInput()
{
    if (!mServices.injector)
        return;
    Platform::InputInjector &injector = *mServices.injector;
    // Keys are released with no modifier flags.
    for (const quint16 key : std::as_const(mHeldKeys))
        injector.postKey(key, false, 0);
    mHeldKeys.clear();
    if (mMouse1Clicked || mMouse2Clicked || mMouse3Clicked) {
        // Buttons are released where the pointer is now, with a click count of 1.
        const QPointF at = injector.pointerLocation();
        if (mMouse1Clicked)
            injector.postButton(MouseButton::Left, false, at, 1);
        if (mMouse2Clicked)
            injector.postButton(MouseButton::Right, false, at, 1);
        if (mMouse3Clicked)
            injector.postButton(MouseButton::Other, false, at, 1);
    }
    mMouse1Clicked = mMouse2Clicked = mMouse3Clicked = false;
}

PointerMotion RemoteController::currentMotion() const
{
    // When several buttons are held, left wins over right, and right over the third.
    if (mMouse1Clicked)
        return PointerMotion::LeftDragged;
    if (mMouse2Clicked)
        return PointerMotion::RightDragged;
    if (mMouse3Clicked)
        return PointerMotion::OtherDragged;
    return PointerMotion::Moved;
}

void RemoteController::mouseDown(qint32 value)
{
    postMouseButton(value, true);
}

void RemoteController::mouseUp(qint32 value)
{
    postMouseButton(value, false);
}

// The low byte names the button (0 left, 1 right, any other the third), the
// rest is the click count.
void RemoteController::postMouseButton(qint32 value, bool down)
{
    if (!mServices.injector)
        return;
    // Example: 0x0201 gives button 1 (right) with a click count of 2.
    const int button = value & 0xFF;
    const int clickCount = value >> 8;
    const QPointF at = mServices.injector->pointerLocation();
    if (button == 0) {
        // Each flag follows its post, so currentMotion reports a drag while the button is down.
        mMouse1Clicked = down;
        mServices.injector->postButton(MouseButton::Left, down, at, clickCount);
    } else if (button == 1) {
        mMouse2Clicked = down;
        mServices.injector->postButton(MouseButton::Right, down, at, clickCount);
    } else {
        mMouse3Clicked = down;
        mServices.injector->postButton(MouseButton::Other, down, at, clickCount);
    }
}

QPointF RemoteController::getMousePointWithDeltaX(qint32 dx, qint32 dy)
{
    // Dereferences the injector unchecked; mouseMoveX checks it before calling.
    Platform::InputInjector &injector = *mServices.injector;
    const QPointF current = injector.pointerLocation();
    QPointF point = current;
    if (dx != 0 || dy != 0)
        point += QPointF(dx, dy);

    const QList<QRectF> displays = injector.displayBounds();
    const auto holds = [&](QPointF p) {
        return std::any_of(displays.cbegin(), displays.cend(), [&](const QRectF &d) { return displayHolds(d, p); });
    };
    // A moved point that lies on any display is used as it is.
    if (holds(point))
        return point;
    // Otherwise the point is clamped to the display holding the current pointer, or to the main
    // display if none holds it.
    QRectF bounds = injector.mainDisplayBounds();
    for (const QRectF &display : displays) {
        if (displayHolds(display, current)) {
            bounds = display;
            break;
        }
    }
    // With empty bounds there is nothing to clamp to, and the moved point is returned as it is.
    if (bounds.isEmpty())
        return point;
    const auto clamp = [](qreal v, qreal low, qreal high) { return std::max(low, std::min(v, high)); };
    // Example: bounds at left 0 with width 1920 turn x 2000 into 1919; with top 0, y -5 becomes 0.
    point.setX(clamp(point.x(), bounds.left(), bounds.left() + bounds.width() - 1));
    point.setY(clamp(point.y(), bounds.top(), bounds.top() + bounds.height() - 1));
    return point;
}

QPointF RemoteController::getMousePointWithPercentX(qint32 x, qint32 y)
{
    Platform::InputInjector &injector = *mServices.injector;
    // Both values 0 mean the pointer stays where it is.
    if (x == 0 && y == 0)
        return injector.pointerLocation();
    const QRectF main = injector.mainDisplayBounds();
    // Example: x 5500 gives a ratio of 0.5, so a main display at left 0 with width 1920 gives x
    // 960.
    const float xRatio = static_cast<float>(x) / kPercentScale;
    const float yRatio = static_cast<float>(y) / kPercentScale;
    return QPointF(main.left() + main.width() * xRatio, main.top() + main.height() * yRatio);
}

void RemoteController::mouseMoveX(qint32 dx, qint32 dy)
{
    if (!mServices.injector)
        return;
    mServices.injector->movePointer(getMousePointWithDeltaX(dx, dy), currentMotion());
}

void RemoteController::mouseMovePercentX(qint32 x, qint32 y)
{
    if (!mServices.injector)
        return;
    mServices.injector->movePointer(getMousePointWithPercentX(x, y), currentMotion());
}

void RemoteController::scrollWheelW(qint32 horizontal, qint32 vertical)
{
    // A record that scrolls by zero in both directions posts nothing.
    if (!mServices.injector || (horizontal == 0 && vertical == 0))
        return;
    // Vertical goes first and both are negated: vertical 3 with horizontal -1 posts (-3, 1).
    mServices.injector->postScroll(negated(vertical), negated(horizontal));
}

void RemoteController::scrollWheelZ(qint32 vertical)
{
    scrollWheelW(0, vertical);
}

void RemoteController::keyDown(qint32 value)
{
    const std::optional<quint16> key = keyCodeOf(value);
    if (!mServices.injector || !key)
        return;
    // A key counts as held only when its press was posted, so releaseHeldInput never releases one
    // that never went down.
    if (mServices.injector->postKey(*key, true, 0))
        mHeldKeys.insert(*key);
}

void RemoteController::keyUp(qint32 value)
{
    const std::optional<quint16> key = keyCodeOf(value);
    if (!mServices.injector || !key)
        return;
    // The release is posted even for a key not in the set; the removal then does nothing.
    mServices.injector->postKey(*key, false, 0);
    mHeldKeys.remove(*key);
}

void RemoteController::simulateKeyWithUnichar(qint32 unit)
{
    if (!mServices.injector)
        return;
    // Values that are not a UTF-16 code unit beep instead of typing.
    if (unit < 0 || unit > 0xFFFF) {
        mServices.injector->beep();
        return;
    }
    prepareTables();
    // With no current layout, characters are ignored silently.
    if (mCurrentKeyboardLayout == 0)
        return;
    const quint16 key = mCharToKey[static_cast<char16_t>(unit)];
    // Characters that the layout cannot produce are ignored.
    if (key == kNoKey)
        return;
    const quint32 state = mCharToMod[static_cast<char16_t>(unit)];
    // Only the Option and Shift bits of the table state become flags.
    quint32 flags = 0;
    if (state & Option)
        flags |= Option;
    if (state & Shift)
        flags |= Shift;
    // Press and release carry the same flags, so the modifier applies to the whole keystroke.
    mServices.injector->postKey(key, true, flags);
    mServices.injector->postKey(key, false, flags);
}

void RemoteController::prepareTables()
{
    Platform::KeyboardLayout *layout = mServices.keyboardLayout.get();
    const quint64 current = layout ? layout->currentLayout() : 0;
    // A layout of 0 means none, so simulateKeyWithUnichar types nothing until a layout appears.
    if (current == 0) {
        mCurrentKeyboardLayout = 0;
        return;
    }
    // The tables are rebuilt only when the layout changes.
    if (current == mCurrentKeyboardLayout)
        return;
    mCurrentKeyboardLayout = current;
    // One entry per UTF-16 code unit, so any char16_t index is in range.
    mCharToKey.assign(0x10000, kNoKey);
    mCharToMod.assign(0x10000, 0);
    // Plain keys first: a character reachable without modifiers keeps its plain key.
    for (const quint32 state : kTableStates) {
        for (quint16 key = 0; key < 128; ++key) {
            const QString text = layout->translateKey(key, state);
            // Key codes whose translation is not exactly one code unit are skipped.
            if (text.size() != 1)
                continue;
            const char16_t unit = text.at(0).unicode();
            if (mCharToKey[unit] == kNoKey) {
                mCharToKey[unit] = key;
                mCharToMod[unit] = state;
            }
        }
    }
    // Line feed falls back to kLineFeedKey when no key of the layout produces it.
    if (mCharToKey[u'\n'] == kNoKey)
        mCharToKey[u'\n'] = kLineFeedKey;
}

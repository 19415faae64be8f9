// Input injection on wlroots compositors. The compositor lends a virtual
// pointer (absolute moves over its output layout, evdev buttons, wheel
// clicks) and a virtual keyboard that types with the keymap its client hands
// over. That keymap is the user's: the one the seat announces, else the XKB
// defaults the compositor itself starts from. Every request is flushed
// without waiting; what the compositor sends back is read when it is there.

#include "WlrootsInput.h"

#include <QDebug>
#include <QList>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "XkbKeys.h"

namespace Platform::Linux {

namespace {

// For the whole set-up, however many exchanges it takes.
constexpr int kSetUpTimeoutMs = 3000;
// The linux/input-event-codes.h names.
constexpr uint32_t kButtonLeft = 0x110;
constexpr uint32_t kButtonRight = 0x111;
constexpr uint32_t kButtonMiddle = 0x112;
// XKB keycodes are evdev codes plus 8.
constexpr xkb_keycode_t kEvdevOffset = 8;
// libinput's angle of one wheel click, which clients take as one step.
constexpr double kWheelClickValue = 15.0;
// Bounds what a compositor's keymap may cost us.
constexpr uint32_t kMaxKeymapBytes = 1u << 20;

uint32_t milliseconds()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<std::chrono::milliseconds>(steady_clock::now().time_since_epoch()).count());
}

struct Output {
    wl_output *output = nullptr;
    uint32_t name = 0;
    int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
    int32_t scale = 1;
    QSize mode;

    QRectF logical() const
    {
        QSize size = mode / std::max(1, scale);
        if (transform % 2 == 1)
            size.transpose();
        return size.isEmpty() ? QRectF() : QRectF(QPointF(0, 0), QSizeF(size));
    }
};

class WlrootsInput final : public InputInjector, public KeyboardLayout {
public:
    explicit WlrootsInput(const InputBackendOptions &options);
    ~WlrootsInput() override;

    bool open(const QByteArray &display);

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

private:
    static void registryGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface,
                               uint32_t version);
    static void registryGlobalRemove(void *data, wl_registry *registry, uint32_t name);
    static void seatCapabilities(void *data, wl_seat *seat, uint32_t capabilities);
    static void seatName(void *, wl_seat *, const char *) {}
    static void outputGeometry(void *data, wl_output *output, int32_t, int32_t, int32_t, int32_t, int32_t, const char *,
                               const char *, int32_t transform);
    static void outputMode(void *data, wl_output *output, uint32_t flags, int32_t width, int32_t height, int32_t);
    static void outputDone(void *, wl_output *) {}
    static void outputScale(void *data, wl_output *output, int32_t factor);
    static void outputName(void *, wl_output *, const char *) {}
    static void outputDescription(void *, wl_output *, const char *) {}
    static void keyboardKeymap(void *data, wl_keyboard *keyboard, uint32_t format, int32_t fd, uint32_t size);
    static void keyboardEnter(void *, wl_keyboard *, uint32_t, wl_surface *, wl_array *) {}
    static void keyboardLeave(void *, wl_keyboard *, uint32_t, wl_surface *) {}
    static void keyboardKey(void *, wl_keyboard *, uint32_t, uint32_t, uint32_t, uint32_t) {}
    static void keyboardModifiers(void *data, wl_keyboard *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t group);
    static void keyboardRepeatInfo(void *, wl_keyboard *, int32_t, int32_t) {}

    static const wl_registry_listener kRegistryListener;
    static const wl_seat_listener kSeatListener;
    static const wl_output_listener kOutputListener;
    static const wl_keyboard_listener kKeyboardListener;

    Output *outputOf(wl_output *output);
    bool roundtrip();
    void readEvents();
    bool usable();
    void adoptKeymap(const QByteArray &text);
    bool sendKeymap();
    void sendModifiersIfChanged();
    QRectF layoutBounds() const;
    QList<QRectF> displays() const;

    std::recursive_mutex m_mutex;
    std::chrono::steady_clock::time_point m_setUpDeadline;
    wl_display *m_display = nullptr;
    wl_registry *m_registry = nullptr;
    wl_seat *m_seat = nullptr;
    wl_keyboard *m_seatKeyboard = nullptr;
    zwlr_virtual_pointer_manager_v1 *m_pointerManager = nullptr;
    zwp_virtual_keyboard_manager_v1 *m_keyboardManager = nullptr;
    zwlr_virtual_pointer_v1 *m_pointer = nullptr;
    zwp_virtual_keyboard_v1 *m_keyboard = nullptr;
    QList<Output> m_outputs;
    bool m_reportedLoss = false;
    bool m_reportedNoOutput = false;

    xkb_context *m_xkbContext = nullptr;
    XkbKeys m_keys;
    QByteArray m_keymapText;
    xkb_state *m_state = nullptr;
    xkb_layout_index_t m_group = 0;
    quint64 m_layoutId = 0;
    xkb_mod_mask_t m_sentDepressed = 0;
    xkb_mod_mask_t m_sentLatched = 0;
    xkb_mod_mask_t m_sentLocked = 0;
    xkb_layout_index_t m_sentGroup = 0;

    QPointF m_location;
    int m_scrollQuantum = 10;
    qint64 m_scrollVertical = 0;
    qint64 m_scrollHorizontal = 0;
};

const wl_registry_listener WlrootsInput::kRegistryListener = {registryGlobal, registryGlobalRemove};
const wl_seat_listener WlrootsInput::kSeatListener = {seatCapabilities, seatName};
const wl_output_listener WlrootsInput::kOutputListener = {outputGeometry, outputMode, outputDone,
                                                          outputScale,    outputName, outputDescription};
const wl_keyboard_listener WlrootsInput::kKeyboardListener = {keyboardKeymap, keyboardEnter,     keyboardLeave,
                                                              keyboardKey,    keyboardModifiers, keyboardRepeatInfo};

WlrootsInput::WlrootsInput(const InputBackendOptions &options)
    : m_scrollQuantum(std::max(1, options.scrollPixelsPerClick))
{
}

WlrootsInput::~WlrootsInput()
{
    if (m_state)
        xkb_state_unref(m_state);
    m_keys.setKeymap(nullptr, {});
    if (m_xkbContext)
        xkb_context_unref(m_xkbContext);
    if (!m_display)
        return;
    if (m_keyboard)
        zwp_virtual_keyboard_v1_destroy(m_keyboard);
    if (m_pointer)
        zwlr_virtual_pointer_v1_destroy(m_pointer);
    if (m_keyboardManager)
        zwp_virtual_keyboard_manager_v1_destroy(m_keyboardManager);
    if (m_pointerManager)
        zwlr_virtual_pointer_manager_v1_destroy(m_pointerManager);
    if (m_seatKeyboard)
        wl_keyboard_destroy(m_seatKeyboard);
    if (m_seat)
        wl_seat_destroy(m_seat);
    for (const Output &output : std::as_const(m_outputs))
        wl_output_destroy(output.output);
    if (m_registry)
        wl_registry_destroy(m_registry);
    wl_display_flush(m_display);
    wl_display_disconnect(m_display);
}

void WlrootsInput::registryGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface,
                                  uint32_t version)
{
    auto *self = static_cast<WlrootsInput *>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->m_seat) {
        self->m_seat =
            static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 4u)));
        wl_seat_add_listener(self->m_seat, &kSeatListener, self);
    } else if (std::strcmp(interface, wl_output_interface.name) == 0 && version >= 2) {
        Output output;
        output.name = name;
        output.output = static_cast<wl_output *>(wl_registry_bind(registry, name, &wl_output_interface, 2));
        wl_output_add_listener(output.output, &kOutputListener, self);
        self->m_outputs.append(output);
    } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        self->m_pointerManager = static_cast<zwlr_virtual_pointer_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
        self->m_keyboardManager = static_cast<zwp_virtual_keyboard_manager_v1 *>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    }
}

void WlrootsInput::registryGlobalRemove(void *data, wl_registry *, uint32_t name)
{
    auto *self = static_cast<WlrootsInput *>(data);
    for (qsizetype i = 0; i < self->m_outputs.size(); ++i) {
        if (self->m_outputs[i].name == name) {
            wl_output_destroy(self->m_outputs[i].output);
            self->m_outputs.removeAt(i);
            return;
        }
    }
}

void WlrootsInput::seatCapabilities(void *data, wl_seat *seat, uint32_t capabilities)
{
    // The seat's keyboard tells the keymap in use; it comes and goes with
    // the keyboards plugged in.
    auto *self = static_cast<WlrootsInput *>(data);
    const bool hasKeyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    if (hasKeyboard && !self->m_seatKeyboard) {
        self->m_seatKeyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(self->m_seatKeyboard, &kKeyboardListener, self);
    } else if (!hasKeyboard && self->m_seatKeyboard) {
        wl_keyboard_release(self->m_seatKeyboard);
        self->m_seatKeyboard = nullptr;
    }
}

Output *WlrootsInput::outputOf(wl_output *output)
{
    for (Output &known : m_outputs) {
        if (known.output == output)
            return &known;
    }
    return nullptr;
}

void WlrootsInput::outputGeometry(void *data, wl_output *output, int32_t, int32_t, int32_t, int32_t, int32_t,
                                  const char *, const char *, int32_t transform)
{
    if (Output *known = static_cast<WlrootsInput *>(data)->outputOf(output))
        known->transform = transform;
}

void WlrootsInput::outputMode(void *data, wl_output *output, uint32_t flags, int32_t width, int32_t height, int32_t)
{
    if (!(flags & WL_OUTPUT_MODE_CURRENT))
        return;
    if (Output *known = static_cast<WlrootsInput *>(data)->outputOf(output))
        known->mode = QSize(std::max(0, width), std::max(0, height));
}

void WlrootsInput::outputScale(void *data, wl_output *output, int32_t factor)
{
    if (Output *known = static_cast<WlrootsInput *>(data)->outputOf(output))
        known->scale = std::clamp(factor, 1, 16);
}

void WlrootsInput::keyboardKeymap(void *data, wl_keyboard *, uint32_t format, int32_t fd, uint32_t size)
{
    auto *self = static_cast<WlrootsInput *>(data);
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 1 && size <= kMaxKeymapBytes) {
        void *map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            const char *text = static_cast<const char *>(map);
            self->adoptKeymap(QByteArray(text, int(strnlen(text, size))));
            munmap(map, size);
        }
    }
    close(fd);
}

void WlrootsInput::keyboardModifiers(void *data, wl_keyboard *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t group)
{
    auto *self = static_cast<WlrootsInput *>(data);
    if (group != self->m_group) {
        self->m_group = group;
        ++self->m_layoutId;
    }
}

bool WlrootsInput::open(const QByteArray &display)
{
    m_xkbContext = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!m_xkbContext)
        return false;
    m_setUpDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSetUpTimeoutMs);
    m_display = wl_display_connect(display.constData());
    if (!m_display) {
        qWarning("remote input: cannot reach the Wayland compositor at %s", display.constData());
        return false;
    }
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &kRegistryListener, this);
    // The globals, then what the seat and the outputs tell, then the keymap
    // of the seat's keyboard.
    for (int i = 0; i < 3; ++i) {
        if (!roundtrip()) {
            qWarning("remote input: the Wayland compositor at %s does not answer", display.constData());
            return false;
        }
    }
    // Not a wlroots compositor: the caller tells what that means.
    if (!m_pointerManager || !m_keyboardManager || !m_seat)
        return false;

    if (m_keymapText.isEmpty()) {
        // No keyboard on the seat yet: the compositor gives its keyboards the
        // XKB defaults (XKB_DEFAULT_LAYOUT ...), and so do we.
        xkb_keymap *keymap = xkb_keymap_new_from_names(m_xkbContext, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (keymap) {
            char *text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
            xkb_keymap_unref(keymap);
            if (text) {
                adoptKeymap(QByteArray(text));
                std::free(text);
            }
        }
    }
    if (!m_keys.keymap()) {
        qWarning("remote input: no keyboard layout could be made for the Wayland compositor");
        return false;
    }

    m_pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(m_pointerManager, m_seat);
    m_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(m_keyboardManager, m_seat);
    if (!sendKeymap() || !roundtrip()) {
        qWarning("remote input: the Wayland compositor refused the virtual keyboard");
        return false;
    }
    const QRectF main = mainDisplayBounds();
    m_location = main.center();
    qInfo("remote input: through the Wayland compositor's virtual pointer and keyboard");
    return true;
}

bool WlrootsInput::roundtrip()
{
    bool done = false;
    static const wl_callback_listener listener = {[](void *data, wl_callback *callback, uint32_t) {
        *static_cast<bool *>(data) = true;
        wl_callback_destroy(callback);
    }};
    wl_callback *callback = wl_display_sync(m_display);
    wl_callback_add_listener(callback, &listener, &done);
    const auto deadline = m_setUpDeadline;
    const int fd = wl_display_get_fd(m_display);
    while (!done && wl_display_get_error(m_display) == 0) {
        if (wl_display_prepare_read(m_display) != 0) {
            wl_display_dispatch_pending(m_display);
            continue;
        }
        wl_display_flush(m_display);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&readable, 1, int(left.count())) <= 0) {
            wl_display_cancel_read(m_display);
            break;
        }
        wl_display_read_events(m_display);
        wl_display_dispatch_pending(m_display);
    }
    if (!done)
        wl_callback_destroy(callback);
    return done;
}

void WlrootsInput::readEvents()
{
    // What has arrived, without waiting for more.
    if (wl_display_get_error(m_display) != 0)
        return;
    while (wl_display_prepare_read(m_display) != 0)
        wl_display_dispatch_pending(m_display);
    pollfd readable{wl_display_get_fd(m_display), POLLIN, 0};
    if (poll(&readable, 1, 0) > 0 && (readable.revents & POLLIN))
        wl_display_read_events(m_display);
    else
        wl_display_cancel_read(m_display);
    wl_display_dispatch_pending(m_display);
}

bool WlrootsInput::usable()
{
    if (!m_keyboard || !m_pointer)
        return false;
    readEvents();
    // A full socket keeps the rest for the next flush: nothing waits here.
    wl_display_flush(m_display);
    if (wl_display_get_error(m_display) != 0) {
        if (!m_reportedLoss) {
            qWarning("remote input: the connection to the Wayland compositor was lost");
            m_reportedLoss = true;
        }
        return false;
    }
    return true;
}

void WlrootsInput::adoptKeymap(const QByteArray &text)
{
    if (text == m_keymapText || !m_xkbContext)
        return;
    xkb_keymap *keymap = xkb_keymap_new_from_buffer(m_xkbContext, text.constData(), size_t(text.size()),
                                                    XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        qWarning("remote input: the compositor's keymap cannot be read");
        return;
    }
    xkb_state *state = xkb_state_new(keymap);
    if (!state) {
        xkb_keymap_unref(keymap);
        return;
    }
    // Every keycode has an evdev code of its own.
    m_keys.setKeymap(keymap, [](xkb_keycode_t code) { return code >= kEvdevOffset; });
    if (m_state)
        xkb_state_unref(m_state);
    m_state = state;
    m_sentDepressed = m_sentLatched = m_sentLocked = 0;
    m_keymapText = text;
    ++m_layoutId;
    if (m_keyboard)
        sendKeymap();
}

bool WlrootsInput::sendKeymap()
{
    // The compositor maps the keymap from a file: an anonymous one in memory.
    const int fd = memfd_create("quavdesk-keymap", MFD_CLOEXEC);
    if (fd < 0)
        return false;
    const QByteArray &text = m_keymapText;
    const size_t size = size_t(text.size()) + 1;
    bool written = ftruncate(fd, off_t(size)) == 0;
    for (size_t done = 0; written && done < size;) {
        const ssize_t n = pwrite(fd, text.constData() + done, size - done, off_t(done));
        written = n > 0;
        done += written ? size_t(n) : 0;
    }
    if (written)
        zwp_virtual_keyboard_v1_keymap(m_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, uint32_t(size));
    // The request carries a duplicate of the descriptor.
    close(fd);
    return written;
}

void WlrootsInput::sendModifiersIfChanged()
{
    const xkb_mod_mask_t depressed = xkb_state_serialize_mods(m_state, XKB_STATE_MODS_DEPRESSED);
    const xkb_mod_mask_t latched = xkb_state_serialize_mods(m_state, XKB_STATE_MODS_LATCHED);
    const xkb_mod_mask_t locked = xkb_state_serialize_mods(m_state, XKB_STATE_MODS_LOCKED);
    if (depressed == m_sentDepressed && latched == m_sentLatched && locked == m_sentLocked && m_group == m_sentGroup)
        return;
    m_sentDepressed = depressed;
    m_sentLatched = latched;
    m_sentLocked = locked;
    m_sentGroup = m_group;
    zwp_virtual_keyboard_v1_modifiers(m_keyboard, depressed, latched, locked, m_group);
}

QList<QRectF> WlrootsInput::displays() const
{
    // Side by side from the left, as compositors lay out outputs by default.
    QList<QRectF> result;
    qreal x = 0;
    for (const Output &output : m_outputs) {
        QRectF bounds = output.logical();
        if (bounds.isEmpty())
            continue;
        bounds.moveLeft(x);
        x += bounds.width();
        result.append(bounds);
    }
    return result;
}

QRectF WlrootsInput::layoutBounds() const
{
    QRectF bounds;
    for (const QRectF &display : displays())
        bounds = bounds.united(display);
    return bounds;
}

bool WlrootsInput::isTrusted()
{
    std::lock_guard lock(m_mutex);
    return m_display && m_keyboard && m_pointer && wl_display_get_error(m_display) == 0;
}

QPointF WlrootsInput::pointerLocation()
{
    // Wayland tells no client where the pointer is: the last place we put it.
    std::lock_guard lock(m_mutex);
    return m_location;
}

QList<QRectF> WlrootsInput::displayBounds()
{
    std::lock_guard lock(m_mutex);
    if (m_display)
        readEvents();
    return displays();
}

QRectF WlrootsInput::mainDisplayBounds()
{
    const QList<QRectF> all = displayBounds();
    return all.isEmpty() ? QRectF() : all.first();
}

void WlrootsInput::movePointer(QPointF to, PointerMotion)
{
    // The compositor turns a move into a drag by itself while a button is down.
    std::lock_guard lock(m_mutex);
    if (!usable() || !std::isfinite(to.x()) || !std::isfinite(to.y()))
        return;
    const QRectF layout = layoutBounds();
    if (layout.isEmpty()) {
        if (!m_reportedNoOutput) {
            qWarning("remote input: the Wayland compositor names no output; the pointer cannot be placed");
            m_reportedNoOutput = true;
        }
        return;
    }
    const double x = std::clamp(std::floor(to.x() - layout.left()), 0.0, layout.width() - 1);
    const double y = std::clamp(std::floor(to.y() - layout.top()), 0.0, layout.height() - 1);
    zwlr_virtual_pointer_v1_motion_absolute(m_pointer, milliseconds(), uint32_t(x), uint32_t(y),
                                            uint32_t(layout.width()), uint32_t(layout.height()));
    zwlr_virtual_pointer_v1_frame(m_pointer);
    wl_display_flush(m_display);
    m_location = QPointF(x, y) + layout.topLeft();
}

void WlrootsInput::postButton(MouseButton button, bool down, QPointF, int)
{
    // Clients count double clicks from timing; the count has nowhere to go.
    std::lock_guard lock(m_mutex);
    if (!usable())
        return;
    const uint32_t code = button == MouseButton::Left    ? kButtonLeft
                          : button == MouseButton::Right ? kButtonRight
                                                         : kButtonMiddle;
    zwlr_virtual_pointer_v1_button(m_pointer, milliseconds(), code,
                                   down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(m_pointer);
    wl_display_flush(m_display);
}

void WlrootsInput::postScroll(qint32 vertical, qint32 horizontal)
{
    std::lock_guard lock(m_mutex);
    if (!usable())
        return;
    // Positive amounts scroll up and left; Wayland's axes grow down and right.
    const qint64 down = -takeWheelClicks(m_scrollVertical, vertical, m_scrollQuantum);
    const qint64 right = -takeWheelClicks(m_scrollHorizontal, horizontal, m_scrollQuantum);
    const auto axis = [this](uint32_t which, qint64 clicks) {
        if (clicks == 0)
            return;
        zwlr_virtual_pointer_v1_axis_source(m_pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
        zwlr_virtual_pointer_v1_axis_discrete(m_pointer, milliseconds(), which,
                                              wl_fixed_from_double(double(clicks) * kWheelClickValue), int32_t(clicks));
        zwlr_virtual_pointer_v1_frame(m_pointer);
    };
    axis(WL_POINTER_AXIS_VERTICAL_SCROLL, down);
    axis(WL_POINTER_AXIS_HORIZONTAL_SCROLL, right);
    wl_display_flush(m_display);
}

bool WlrootsInput::postKey(quint16 keyCode, bool down, quint32 modifiers)
{
    std::lock_guard lock(m_mutex);
    if (!usable() || !m_state)
        return false;
    const XkbKeys::Presses presses = m_keys.pressesFor(keyCode, down, modifiers);
    if (presses.count == 0)
        return false;
    // The compositor takes the modifier state from us, not from the keys.
    for (int i = 0; i < presses.count; ++i) {
        const XkbKeys::Press &press = presses.presses[i];
        xkb_state_update_key(m_state, press.keycode, press.down ? XKB_KEY_DOWN : XKB_KEY_UP);
        zwp_virtual_keyboard_v1_key(m_keyboard, milliseconds(), press.keycode - kEvdevOffset,
                                    press.down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        sendModifiersIfChanged();
    }
    wl_display_flush(m_display);
    return true;
}

void WlrootsInput::beep()
{
    // Wayland has no bell a client may ring for the desktop.
}

quint64 WlrootsInput::currentLayout()
{
    std::lock_guard lock(m_mutex);
    if (m_display)
        readEvents();
    return m_keys.keymap() ? m_layoutId : 0;
}

QString WlrootsInput::translateKey(quint16 keyCode, quint32 modifiers)
{
    std::lock_guard lock(m_mutex);
    return m_keys.translate(keyCode, modifiers, m_group);
}

} // namespace

std::optional<InputBackend> makeWlrootsInputBackend(const QByteArray &display, const InputBackendOptions &options)
{
    auto input = std::make_shared<WlrootsInput>(options);
    if (!input->open(display))
        return std::nullopt;
    return InputBackend{input, input};
}

} // namespace Platform::Linux

#pragma once

#include <QString>
#include <QtGlobal>
#include <array>
#include <functional>

#include <xkbcommon/xkbcommon.h>

namespace Platform::Linux {

// The user's XKB keymap seen through the system's virtual key codes: which
// keycode sits where a virtual key does, what a key types with Shift or
// Option held, and the presses that post a key with those modifiers. Shared
// by every road that speaks XKB keycodes (X11, the Wayland protocols).
class XkbKeys {
public:
    struct Press {
        xkb_keycode_t keycode;
        bool down;
    };
    // At most Shift, the third level's key and the key itself.
    struct Presses {
        std::array<Press, 3> presses{};
        int count = 0;
    };

    XkbKeys();
    ~XkbKeys();
    XkbKeys(const XkbKeys &) = delete;
    XkbKeys &operator=(const XkbKeys &) = delete;

    // Takes over `keymap` (may be null). `postable` says which keycodes the
    // road can post; the others count as missing.
    void setKeymap(xkb_keymap *keymap, const std::function<bool(xkb_keycode_t)> &postable);
    xkb_keymap *keymap() const { return m_keymap; }

    xkb_keycode_t keycodeFor(quint16 keyCode) const;
    // The keycodes to post, in order, for a key going down or up with the
    // KeyModifier bits held around it; none when the key has no keycode here.
    Presses pressesFor(quint16 keyCode, bool down, quint32 modifiers) const;
    // The text the key types in `group` with the KeyModifier bits held.
    QString translate(quint16 keyCode, quint32 modifiers, xkb_layout_index_t group) const;
    // The keysym the key gives in `group` with the KeyModifier bits held;
    // XKB_KEY_NoSymbol when it gives none.
    xkb_keysym_t keysym(quint16 keyCode, quint32 modifiers, xkb_layout_index_t group) const;

private:
    // A state with the modifiers held, or null when they cannot be.
    xkb_state *stateWith(quint32 modifiers, xkb_layout_index_t group) const;

    xkb_keymap *m_keymap = nullptr;
    std::array<xkb_keycode_t, 128> m_keycodes{};
    xkb_keycode_t m_level3Keycode = XKB_KEYCODE_INVALID;
    xkb_mod_mask_t m_shiftMask = 0;
    xkb_mod_mask_t m_level3Mask = 0;
};

// Wheel amounts arrive in pixels and leave in clicks: the whole clicks
// `amount` completes, the rest kept in `accumulated` for the next amount. A
// hostile amount yields at most a hundred clicks.
qint64 takeWheelClicks(qint64 &accumulated, qint32 amount, int pixelsPerClick);

} // namespace Platform::Linux

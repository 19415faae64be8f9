#include "XkbKeys.h"

#include <algorithm>

#include "MacKeyNames.h"
#include "Platform/InputInjector.h"

namespace Platform::Linux {

namespace {

constexpr quint16 kMacShiftKey = 56;
constexpr qint64 kMaxClicksPerScroll = 100;

} // namespace

XkbKeys::XkbKeys()
{
    m_keycodes.fill(XKB_KEYCODE_INVALID);
}

XkbKeys::~XkbKeys()
{
    if (m_keymap)
        xkb_keymap_unref(m_keymap);
}

void XkbKeys::setKeymap(xkb_keymap *keymap, const std::function<bool(xkb_keycode_t)> &postable)
{
    if (m_keymap)
        xkb_keymap_unref(m_keymap);
    m_keymap = keymap;
    m_keycodes.fill(XKB_KEYCODE_INVALID);
    m_level3Keycode = XKB_KEYCODE_INVALID;
    m_shiftMask = 0;
    m_level3Mask = 0;
    if (!m_keymap)
        return;

    const auto injectable = [&](xkb_keycode_t code) { return code != XKB_KEYCODE_INVALID && postable(code); };
    for (quint16 key = 0; key < m_keycodes.size(); ++key) {
        const char *name = xkbKeyNameForMacKeyCode(key);
        const xkb_keycode_t code = name ? xkb_keymap_key_by_name(m_keymap, name) : XKB_KEYCODE_INVALID;
        m_keycodes[key] = injectable(code) ? code : XKB_KEYCODE_INVALID;
    }

    const xkb_mod_index_t shift = xkb_keymap_mod_get_index(m_keymap, XKB_MOD_NAME_SHIFT);
    m_shiftMask = shift == XKB_MOD_INVALID ? 0 : (1u << shift);

    // The option states of the layout tables are the third shift level,
    // reached with whichever key carries ISO_Level3_Shift.
    for (xkb_keycode_t code = xkb_keymap_min_keycode(m_keymap); code <= xkb_keymap_max_keycode(m_keymap); ++code) {
        if (!injectable(code))
            continue;
        const xkb_keysym_t *syms = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(m_keymap, code, 0, 0, &syms);
        if (count == 1 && syms[0] == XKB_KEY_ISO_Level3_Shift) {
            m_level3Keycode = code;
            break;
        }
    }
    if (m_level3Keycode != XKB_KEYCODE_INVALID) {
        if (xkb_state *state = xkb_state_new(m_keymap)) {
            xkb_state_update_key(state, m_level3Keycode, XKB_KEY_DOWN);
            m_level3Mask = xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED);
            xkb_state_unref(state);
        }
        if (!m_level3Mask)
            m_level3Keycode = XKB_KEYCODE_INVALID;
    }
}

xkb_keycode_t XkbKeys::keycodeFor(quint16 keyCode) const
{
    return keyCode < m_keycodes.size() ? m_keycodes[keyCode] : XKB_KEYCODE_INVALID;
}

XkbKeys::Presses XkbKeys::pressesFor(quint16 keyCode, bool down, quint32 modifiers) const
{
    Presses result;
    const xkb_keycode_t code = keycodeFor(keyCode);
    if (code == XKB_KEYCODE_INVALID)
        return result;
    const xkb_keycode_t shift = (modifiers & KeyModifier::Shift) ? keycodeFor(kMacShiftKey) : XKB_KEYCODE_INVALID;
    const xkb_keycode_t level3 = (modifiers & KeyModifier::Option) ? m_level3Keycode : XKB_KEYCODE_INVALID;
    const auto add = [&](xkb_keycode_t keycode) {
        if (keycode != XKB_KEYCODE_INVALID)
            result.presses[result.count++] = {keycode, down};
    };
    // Modifiers go down before the key and come up after it.
    if (down) {
        add(shift);
        add(level3);
        add(code);
    } else {
        add(code);
        add(level3);
        add(shift);
    }
    return result;
}

xkb_state *XkbKeys::stateWith(quint32 modifiers, xkb_layout_index_t group) const
{
    if (!m_keymap)
        return nullptr;
    xkb_mod_mask_t mask = 0;
    if (modifiers & KeyModifier::Shift)
        mask |= m_shiftMask;
    if (modifiers & KeyModifier::Option) {
        if (!m_level3Mask)
            return nullptr;
        mask |= m_level3Mask;
    }
    xkb_state *state = xkb_state_new(m_keymap);
    if (state)
        xkb_state_update_mask(state, mask, 0, 0, 0, 0, group);
    return state;
}

QString XkbKeys::translate(quint16 keyCode, quint32 modifiers, xkb_layout_index_t group) const
{
    const xkb_keycode_t code = keycodeFor(keyCode);
    if (code == XKB_KEYCODE_INVALID)
        return {};
    xkb_state *state = stateWith(modifiers, group);
    if (!state)
        return {};
    const char32_t unit = xkb_state_key_get_utf32(state, code);
    xkb_state_unref(state);
    return unit ? QString::fromUcs4(&unit, 1) : QString();
}

xkb_keysym_t XkbKeys::keysym(quint16 keyCode, quint32 modifiers, xkb_layout_index_t group) const
{
    const xkb_keycode_t code = keycodeFor(keyCode);
    if (code == XKB_KEYCODE_INVALID)
        return XKB_KEY_NoSymbol;
    xkb_state *state = stateWith(modifiers, group);
    if (!state)
        return XKB_KEY_NoSymbol;
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(state, code);
    xkb_state_unref(state);
    return sym;
}

qint64 takeWheelClicks(qint64 &accumulated, qint32 amount, int pixelsPerClick)
{
    const int quantum = std::max(1, pixelsPerClick);
    accumulated += amount;
    qint64 clicks = accumulated / quantum;
    accumulated -= clicks * quantum;
    if (clicks > kMaxClicksPerScroll || clicks < -kMaxClicksPerScroll) {
        clicks = clicks > 0 ? kMaxClicksPerScroll : -kMaxClicksPerScroll;
        accumulated = 0;
    }
    return clicks;
}

} // namespace Platform::Linux

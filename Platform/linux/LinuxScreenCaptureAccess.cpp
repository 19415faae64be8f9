/*
 * Checks whether the X11 screen can be recorded by opening the display and reading one pixel of
 * its root window; the outcome sets refusal(). The connection is kept between calls and reopened
 * only after it has an error, and only the first failure is logged.
 */
#include "LinuxScreenCaptureAccess.h"

#include <cstdlib>
#include <xcb/xcb.h>

#include <QtGlobal>

#include "Platform/LinuxPlatform.h"
#include "XcbConnection.h"

namespace Platform::Linux {

X11ScreenCaptureAccess::X11ScreenCaptureAccess(QByteArray displayName)
    : m_displayName(std::move(displayName))
{
}

X11ScreenCaptureAccess::~X11ScreenCaptureAccess()
{
    dropConnection();
}

void X11ScreenCaptureAccess::dropConnection()
{
    if (m_connection)
        xcb_disconnect(m_connection);
    m_connection = nullptr;
}

bool X11ScreenCaptureAccess::connectDisplay()
{
    // A live connection is reused; a broken one is dropped before a new one is opened.
    if (m_connection && !xcb_connection_has_error(m_connection))
        return true;
    dropConnection();
    m_connection = openXcbConnection(m_displayName, &m_screenNumber);
    return m_connection != nullptr;
}

bool X11ScreenCaptureAccess::canRecordScreen()
{
    bool readable = false;
    const bool connected = connectDisplay();
    if (connected) {
        if (xcb_screen_t *screen = xcbScreenOf(m_connection, m_screenNumber)) {
            const xcb_get_image_cookie_t cookie =
                xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, 1, 1, ~0u);
            xcb_generic_error_t *error = nullptr;
            xcb_get_image_reply_t *image = xcb_get_image_reply(m_connection, cookie, &error);
            readable = image && !error;
            // xcb hands the reply and the error to the caller as malloc'd memory, and free accepts
            // null.
            std::free(image);
            std::free(error);
        }
    }
    m_refusal = readable    ? CaptureRefusal::None
                : connected ? CaptureRefusal::DisplayRefusesCapture
                            : CaptureRefusal::NoDisplay;
    if (!readable && !m_failureLogged) {
        m_failureLogged = true;
        if (connected)
            qWarning("screen capture unavailable: the X server does not let its screen be read");
        else
            qWarning("screen capture unavailable: no X display can be opened");
    }
    return readable;
}

std::shared_ptr<ScreenCaptureAccess> makeScreenCaptureAccess()
{
    return std::make_shared<X11ScreenCaptureAccess>();
}

} // namespace Platform::Linux

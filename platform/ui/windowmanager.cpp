/*
 * Asks the X server, through XCB, which window manager is running and answers whether it is
 * Openbox. The root window's _NET_SUPPORTING_WM_CHECK property gives the manager's check window,
 * and that window's _NET_WM_NAME, read as UTF8_STRING, gives its name. The answer is worked out on
 * the first call and kept. Builds without XCB, and sessions on other Qt platforms, always answer
 * false.
 */
#include "platform/ui/windowmanager.h"

#include <QGuiApplication>
#include <QString>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#ifdef KORVAN_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace korvan::ui {

namespace {

#ifdef KORVAN_HAVE_XCB
// The atom is created if the server does not know it yet (only_if_exists is 0). A failed request
// gives XCB_ATOM_NONE. XCB replies are malloc'd, so std::free releases them.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    const auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::char_traits<char>::length(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(xcb_intern_atom_reply(c, cookie, nullptr),
                                                                         &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The window property as raw bytes, or nothing.
std::optional<QByteArray> property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
    // The length is counted in 32-bit units, so at most 1024 bytes are read and a longer value
    // comes back cut short.
    const auto cookie = xcb_get_property(c, 0, w, name, type, 0, 256);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(xcb_get_property_reply(c, cookie, nullptr),
                                                                          &std::free);
    // A reply type of NONE means the window has no such property.
    if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
    const int length = xcb_get_property_value_length(reply.get());
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
}

// The name the running window manager gives itself (the EWMH check window's _NET_WM_NAME).
QString windowManagerName() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return {};
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen) return {};
    const xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
    const auto held = property(c, screen->root, check, XCB_ATOM_WINDOW);
    // A window id needs its full four bytes; anything shorter is treated as no window manager.
    if (!held || held->size() < int(sizeof(xcb_window_t))) return {};
    xcb_window_t wm = 0;
    std::memcpy(&wm, held->constData(), sizeof wm);
    const auto name = property(c, wm, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"));
    return name ? QString::fromUtf8(*name) : QString();
}
#endif

}  // namespace

bool windowManagerTakesButtonsFromType() {
#ifdef KORVAN_HAVE_XCB
    static const bool answer = [] {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
        // An empty name, for example when there is no check window, never matches, so the answer
        // is false.
        return windowManagerName().compare(QLatin1String("Openbox"), Qt::CaseInsensitive) == 0;
    }();
    return answer;
#else
    return false;
#endif
}

}  // namespace korvan::ui

/*
 * Opens its own connection to the default display and asks for the root window's children, which X
 * returns in stacking order. It keeps only viewable windows and appends one line per window to the
 * report. Each reply is handed to an XcbReply so that it is freed with std::free on every path,
 * including the early `continue`.
 */
#pragma once

// What the X server shows, for the message of a display test that failed:
// the mapped top-level windows from the bottom of the stack to the top, each
// with its title (or its client's, inside a window manager's frame) and its
// geometry. Link PkgConfig::XCB to use it.

#include <QString>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace orvantix::test {

namespace detail {

using XcbReply = std::unique_ptr<void, decltype(&std::free)>;

// Reads at most 64 four-byte units (256 bytes) of WM_NAME, whatever its property type, and decodes
// them as UTF-8. A failed request or an empty property both give an empty title.
inline QString windowTitle(xcb_connection_t* c, xcb_window_t window)
{
    auto* name = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
    // Takes ownership even when the reply is null, since free(nullptr) does nothing.
    const XcbReply owner(name, &std::free);
    if (!name || xcb_get_property_value_length(name) == 0)
        return {};
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(name)),
                             xcb_get_property_value_length(name));
}

} // namespace detail

inline QString visibleWindowsReport()
{
    using detail::XcbReply;
    // A null display name makes xcb use the DISPLAY environment variable.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        // The connection has to be released even when it failed.
        xcb_disconnect(c);
        return QStringLiteral("(no X display)");
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr);
    const XcbReply treeOwner(tree, &std::free);
    QString report;
    // With no tree reply the loop is skipped and only the heading is returned.
    const int count = tree ? xcb_query_tree_children_length(tree) : 0;
    const xcb_window_t* children = tree ? xcb_query_tree_children(tree) : nullptr;
    for (int i = 0; i < count; ++i) {
        const xcb_window_t window = children[i];
        auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        const XcbReply attributesOwner(attributes, &std::free);
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        const XcbReply geometryOwner(geometry, &std::free);
        QString title = detail::windowTitle(c, window);
        if (title.isEmpty()) {
            // A window-manager frame usually has no title of its own, so the first child that has
            // a non-empty title is used instead.
            auto* inner = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
            const XcbReply innerOwner(inner, &std::free);
            const int innerCount = inner ? xcb_query_tree_children_length(inner) : 0;
            for (int j = 0; j < innerCount && title.isEmpty(); ++j)
                title = detail::windowTitle(c, xcb_query_tree_children(inner)[j]);
        }
        // The window id is printed in hex, and the title stays empty when no title was found.
        report += QStringLiteral("\n  0x%1 \"%2\"").arg(window, 0, 16).arg(title);
        if (geometry)
            report += QStringLiteral(" %1x%2+%3+%4")
                          .arg(geometry->width)
                          .arg(geometry->height)
                          .arg(geometry->x)
                          .arg(geometry->y);
        if (attributes->override_redirect)
            report += QStringLiteral(" (override-redirect)");
    }
    xcb_disconnect(c);
    return QStringLiteral("windows on the screen, bottom to top:") + report;
}

} // namespace orvantix::test

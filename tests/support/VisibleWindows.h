#pragma once

// What the X server shows: the mapped top-level windows from the bottom of
// the stack to the top, each with its title (or its client's, inside a window
// manager's frame) and its geometry. Read with xcb, whose errors come back
// with the request that caused them, so a window that goes away meanwhile is
// only left out. Link PkgConfig::XCB to use it.

#include <QList>
#include <QRect>
#include <QString>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace orvantix::test {

struct VisibleWindow {
    xcb_window_t id = 0;
    QString title;
    QRect geometry;
    bool overrideRedirect = false;
};

namespace detail {

using XcbReply = std::unique_ptr<void, decltype(&std::free)>;

inline QString windowTitle(xcb_connection_t* c, xcb_window_t window)
{
    auto* name = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
    const XcbReply owner(name, &std::free);
    if (!name || xcb_get_property_value_length(name) == 0)
        return {};
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(name)),
                             xcb_get_property_value_length(name));
}

} // namespace detail

inline QList<VisibleWindow> visibleWindows()
{
    using detail::XcbReply;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return {};
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr);
    const XcbReply treeOwner(tree, &std::free);
    QList<VisibleWindow> windows;
    const int count = tree ? xcb_query_tree_children_length(tree) : 0;
    const xcb_window_t* children = tree ? xcb_query_tree_children(tree) : nullptr;
    for (int i = 0; i < count; ++i) {
        VisibleWindow window;
        window.id = children[i];
        auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window.id), nullptr);
        const XcbReply attributesOwner(attributes, &std::free);
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        window.overrideRedirect = attributes->override_redirect;
        auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window.id), nullptr);
        const XcbReply geometryOwner(geometry, &std::free);
        if (geometry)
            window.geometry = QRect(geometry->x, geometry->y, geometry->width, geometry->height);
        window.title = detail::windowTitle(c, window.id);
        if (window.title.isEmpty()) {
            auto* inner = xcb_query_tree_reply(c, xcb_query_tree(c, window.id), nullptr);
            const XcbReply innerOwner(inner, &std::free);
            const int innerCount = inner ? xcb_query_tree_children_length(inner) : 0;
            for (int j = 0; j < innerCount && window.title.isEmpty(); ++j)
                window.title = detail::windowTitle(c, xcb_query_tree_children(inner)[j]);
        }
        windows.append(window);
    }
    xcb_disconnect(c);
    return windows;
}

// The windows on the screen as a text, for the message of a display test
// that failed.
inline QString visibleWindowsReport()
{
    QString report = QStringLiteral("windows on the screen, bottom to top:");
    for (const VisibleWindow& window : visibleWindows()) {
        const QRect& g = window.geometry;
        report += QStringLiteral("\n  0x%1 \"%2\" %3x%4+%5+%6")
                      .arg(window.id, 0, 16)
                      .arg(window.title)
                      .arg(g.width())
                      .arg(g.height())
                      .arg(g.x())
                      .arg(g.y());
        if (window.overrideRedirect)
            report += QStringLiteral(" (override-redirect)");
    }
    return report;
}

} // namespace orvantix::test
